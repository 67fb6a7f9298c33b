#include "vision/slam/tracking/slam_descriptor_initializer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <future>
#include <cmath>
#include <limits>
#include <sstream>

#include <Eigen/LU>

#include "vision/base/thread_pool.h"
#include "vision/config/statistics/internal_stats.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/hamming/hamming_kernels.h"
#include "vision/slam/stereo_initializer.h"
#include "vision/slam/tracking/initializer_statistics.h"
#include "vision/slam/tracking/trail_building.h"
#include "vision/slam/tracking/two_view_geometry.h"

namespace ostrel {

namespace {

// Pool owner ids of initialisers start far above those of trackers, mappers and services, so that
// they meet no other owner's.
constexpr long kOwnerIdBase = 1L << 42;
std::atomic<long> g_nextOwnerId{0};

int descriptorDistance(const std::vector<unsigned char>& a, const unsigned char* b, std::size_t length) {
    if (a.size() != length) return std::numeric_limits<int>::max();
    int bits = 0;
    for (std::size_t i = 0; i < length; ++i) bits += std::popcount(static_cast<unsigned>(a[i] ^ b[i]));
    return bits;
}

// The interest points of a frame bucketed by square cells of a quarter of the search radius, in
// one array ordered by cell: a trail looks only at the cells that reach into its search circle
// (about a third of the points that cells of the whole radius would show it).
class PointGrid {
public:
    PointGrid(const std::vector<InterestPoint>& points, float radius) : cell_(radius / kCellsPerRadius) {
        float maxX = 0.0f, maxY = 0.0f;
        bool any = false;
        for (const auto& point : points) {
            const auto& p = point.coordsPixel;
            if (!usable(p[0], p[1])) continue;
            originX_ = any ? std::min(originX_, p[0]) : p[0];
            originY_ = any ? std::min(originY_, p[1]) : p[1];
            maxX = any ? std::max(maxX, p[0]) : p[0];
            maxY = any ? std::max(maxY, p[1]) : p[1];
            any = true;
        }
        columns_ = static_cast<int>((maxX - originX_) / cell_) + 1;
        rows_ = static_cast<int>((maxY - originY_) / cell_) + 1;
        std::vector<int> cellOf(points.size(), -1);
        starts_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_) + 1, 0);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto& p = points[i].coordsPixel;
            if (!usable(p[0], p[1])) continue;
            cellOf[i] = static_cast<int>((p[1] - originY_) / cell_) * columns_ + static_cast<int>((p[0] - originX_) / cell_);
            ++starts_[static_cast<std::size_t>(cellOf[i]) + 1];
        }
        for (std::size_t c = 1; c < starts_.size(); ++c) starts_[c] += starts_[c - 1];
        entries_.resize(static_cast<std::size_t>(starts_.back()));
        std::vector<int> next(starts_.begin(), starts_.end() - 1);
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (cellOf[i] < 0) continue;
            const auto& p = points[i].coordsPixel;
            entries_[static_cast<std::size_t>(next[static_cast<std::size_t>(cellOf[i])]++)] = {p[0], p[1], static_cast<int>(i)};
        }
    }

    // Visits, as visit(index), every point within `radius` of (x, y). Only the points of cells
    // that the circle's edge crosses are measured: a cell wholly inside gives all of its points.
    template <typename Visit>
    void around(float x, float y, float radius, Visit&& visit) const {
        if (!(std::isfinite(x) && std::isfinite(y))) return;
        const float gx = x - originX_, gy = y - originY_;
        const int x0 = std::max(0, cellIndex(gx - radius)), x1 = std::min(columns_ - 1, cellIndex(gx + radius));
        const int y0 = std::max(0, cellIndex(gy - radius)), y1 = std::min(rows_ - 1, cellIndex(gy + radius));
        const float radius2 = radius * radius;
        // The cells whose farthest corner is this much nearer than the radius hold only points
        // within it, whatever the rounding of the points' own distances.
        const float inner2 = (radius - 0.01f * cell_) * (radius - 0.01f * cell_);
        for (int cy = y0; cy <= y1; ++cy) {
            const float top = static_cast<float>(cy) * cell_;
            const float dy = gy < top ? top - gy : std::max(0.0f, gy - (top + cell_));
            const float farY = std::max(std::fabs(top - gy), std::fabs(top + cell_ - gy));
            // Along a row a cell's nearest and farthest distances fall and then rise, so the cells
            // that reach into the circle form one run, and those wholly inside one run within it:
            // only the cells at the runs' ends are tested.
            const auto reaches = [&](int cx) {
                const float left = static_cast<float>(cx) * cell_;
                const float dx = gx < left ? left - gx : std::max(0.0f, gx - (left + cell_));
                return !(dx * dx + dy * dy > radius2);
            };
            const auto whole = [&](int cx) {
                const float left = static_cast<float>(cx) * cell_;
                const float farX = std::max(std::fabs(left - gx), std::fabs(left + cell_ - gx));
                return farX * farX + farY * farY < inner2;
            };
            int a = x0, b = x1;
            while (a <= b && !reaches(a)) ++a;
            while (b >= a && !reaches(b)) --b;
            if (a > b) continue;
            int wa = a, wb = b;
            while (wa <= wb && !whole(wa)) ++wa;
            while (wb >= wa && !whole(wb)) --wb;
            const std::size_t row = static_cast<std::size_t>(cy) * static_cast<std::size_t>(columns_);
            const auto tested = [&](int from, int to) {  // cells from..to, each point measured
                for (int k = starts_[row + static_cast<std::size_t>(from)]; k < starts_[row + static_cast<std::size_t>(to) + 1]; ++k) {
                    const Entry& e = entries_[static_cast<std::size_t>(k)];
                    const float ex = e.x - x, ey = e.y - y;
                    if (ex * ex + ey * ey > radius2) continue;
                    visit(e.index);
                }
            };
            if (wa > wb) {
                tested(a, b);
                continue;
            }
            if (a < wa) tested(a, wa - 1);
            for (int k = starts_[row + static_cast<std::size_t>(wa)]; k < starts_[row + static_cast<std::size_t>(wb) + 1]; ++k)
                visit(entries_[static_cast<std::size_t>(k)].index);
            if (wb < b) tested(wb + 1, b);
        }
    }

private:
    static constexpr float kCellsPerRadius = 4.0f;
    // Points beyond any sensible frame are not matched (they would make the grid huge).
    static bool usable(float x, float y) { return std::fabs(x) < 1e5f && std::fabs(y) < 1e5f; }
    int cellIndex(float v) const {
        const float c = std::floor(v / cell_);
        return c < -1.0f ? -1 : c > 1e6f ? 1000000 : static_cast<int>(c);
    }

    float cell_;
    float originX_ = 0.0f, originY_ = 0.0f;  // the cells' corner: the smallest coordinates
    int columns_ = 0, rows_ = 0;
    // A point's position beside its index: the search reads no interest point record.
    struct Entry {
        float x = 0.0f, y = 0.0f;
        int index = -1;
    };
    std::vector<int> starts_;     // per cell, its first entry in entries_; one more at the end
    std::vector<Entry> entries_;  // cell by cell
};

ThreadPool& pool() { return *cmp::ComputeEngine::get_instance()->getThreadPool(); }

// The camera's intrinsics as frame metadata, for the homography search's camera.
norvaso::sdk::ColorCameraFrameMetadata metadataOf(const CameraModel_<float>& camera, int width, int height) {
    const norvaso::sdk::IntrinsicsCalibration intrinsics(
        norvaso::sdk::DistortionMode::None, norvaso::sdk::Point<double>(camera.projCenter[0], camera.projCenter[1]),
        norvaso::sdk::Point<double>(camera.focalLength[0], camera.focalLength[1]), {});
    return {intrinsics, norvaso::sdk::Size<int>(width, height), norvaso::sdk::CameraPosition::Back,
            norvaso::sdk::ColorSpace::RGB, 1};
}

Eigen::Matrix3d intrinsicMatrix(const CameraModel_<float>& camera) {
    Eigen::Matrix3d K = Eigen::Matrix3d::Identity();
    K(0, 0) = camera.focalLength[0];
    K(1, 1) = camera.focalLength[1];
    K(0, 2) = camera.projCenter[0];
    K(1, 2) = camera.projCenter[1];
    return K;
}

// The homography attempt: the robust homography of the packed pixels, moved to normalised
// coordinates and scored.
TwoViewHypothesis homographyAttempt(const SlamDescriptorInitializer::StereoInitData& data,
                                    const CameraModel_<float>& firstCamera, const CameraModel_<float>& currentCamera,
                                    const std::vector<TwoViewMatch>& matches, const TwoViewSettings& settings) {
    std::vector<TooN::Vector<2, float>> reference, frame;
    reference.reserve(data.firstPoints.size());
    frame.reserve(data.currentPoints.size());
    for (std::size_t i = 0; i < data.firstPoints.size(); ++i) {
        reference.push_back(TooN::makeVector(data.firstPoints[i].x, data.firstPoints[i].y));
        frame.push_back(TooN::makeVector(data.currentPoints[i].x, data.currentPoints[i].y));
    }
    StereoInitializer solver;
    PoseConfig config = data.poseConfig;
    std::vector<int> inlierFlags;
    TooN::SE3<float> pose;
    if (!solver.calculatePose(reference, frame, data.matchDistances, inlierFlags, pose, false, config)) return {};
    Eigen::Matrix3d pixels;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) pixels(r, c) = solver.homography()(r, c);
    const Eigen::Matrix3d H = intrinsicMatrix(currentCamera).inverse() * pixels * intrinsicMatrix(firstCamera);
    return scoreHomography(H / H.norm(), matches, settings);
}

int frameWidth(const KeyFrameData& frame) { return frame.levels.empty() ? 0 : frame.levels[0].im.width; }
int frameHeight(const KeyFrameData& frame) { return frame.levels.empty() ? 0 : frame.levels[0].im.height; }

}  // namespace

SlamDescriptorInitializer::StereoInitData::StereoInitData()
    : metadata(-1.0f, norvaso::sdk::Size<int>(0, 0), norvaso::sdk::CameraPosition::Back, norvaso::sdk::ColorSpace::RGB,
               1) {
    poseConfig.maxIterations = 20;
    poseConfig.referenceWidth = 320;
    poseConfig.referenceHeight = 320;
    poseConfig.cameraWidth = 640;
    poseConfig.cameraHeight = 480;
    poseConfig.accuracy = 5.0;
    poseConfig.outlierWindow = 50.0;
    poseConfig.prosac = false;
    poseConfig.frontFacingOnly = false;
}

SlamDescriptorInitializer::SlamDescriptorInitializer(std::string targetName, bool sequential)
    : uniqueTargetName(std::move(targetName)),
      sequential_(sequential),
      ownerId_(kOwnerIdBase + g_nextOwnerId.fetch_add(1, std::memory_order_relaxed)),
      // A task kind of its own, so that taking its task back from the queue takes no other's.
      taskType_(static_cast<std::int32_t>(0x51000000L + (ownerId_ & 0xffffffL))) {
    targetState.targetName = uniqueTargetName;
    result.type = 0;
}

SlamDescriptorInitializer::~SlamDescriptorInitializer() {
    if (!sequential_) cmp::ComputeEngine::get_instance()->getThreadPool()->stopForId(ownerId_);
}

void SlamDescriptorInitializer::initialize() {}

void SlamDescriptorInitializer::reset() {
    if (!sequential_) cmp::ComputeEngine::get_instance()->getThreadPool()->stopForId(ownerId_);
    result = InitResult();
    result.type = 0;
    firstFrameIndices.clear();
    refiner_.clear();
    refinedCurrent_.clear();
    state = kWaitingForFirstFrame;
    framesTracked_ = 0;
    activeTrails_ = 0;
    attempts_ = 0;
    runtimeMs_ = 0.0;
    attemptParallaxDegrees_ = 0.0;
    attemptInliers_ = 0;
    attemptInlierLevels_ = {};
}

void SlamDescriptorInitializer::updateOrientation(float*) {}

void SlamDescriptorInitializer::updateInternalStats(InternalStats& stats) {
    InitializerFigures figures;
    figures.name = uniqueTargetName;
    figures.succeeded = state == kInitialized;
    figures.quality = state == kInitialized ? 2 : (state == kTracking ? 1 : 0);
    if (figures.succeeded) figures.pose = result.pose;
    figures.runtimeMs = runtimeMs_;
    figures.keyFrames = (result.keyFrame ? 1 : 0) + (result.secondKeyFrame ? 1 : 0);
    figures.inliers = attemptInlierLevels_;
    std::vector<stats::Point_2d> starts, ends;
    for (const auto& trail : result.trails) {
        if (trail->worldPoint) ++figures.points;
        ++figures.attempted[static_cast<std::size_t>(
            statisticsLevel(trail->currentIndex >= 0 ? trail->currentLevel : trail->firstLevel))];
        if (!trail->active) continue;
        ++figures.found[static_cast<std::size_t>(statisticsLevel(trail->currentLevel))];
        starts.emplace_back(static_cast<float>(trail->firstPixel.x), static_cast<float>(trail->firstPixel.y),
                            trail->firstLevel);
        ends.emplace_back(static_cast<float>(trail->currentPixel.x), static_cast<float>(trail->currentPixel.y),
                          trail->currentLevel);
    }
    appendInitializerRecord(stats, figures);
    stats::TargetStats_3d::_initStartPoints = std::move(starts);
    stats::TargetStats_3d::_initEndPoints = std::move(ends);

    std::ostringstream user;
    user << "Initializing..   Parallax: " << attemptParallaxDegrees_ << ", Inliers: " << attemptInliers_;
    stats::FrameDataEntry::_userMessage = user.str();
    std::ostringstream localizer;
    localizer << "Alive: " << activeTrails_ << " Triang.: " << figures.points << " ("
              << (activeTrails_ > 0 ? 100 * figures.points / activeTrails_ : 0) << "%) FS: " << framesTracked_;
    stats::FrameDataEntry::_localizerMessage = localizer.str();
}

int SlamDescriptorInitializer::process(KeyFrame& keyFrame, std::int64_t frameId) {
    const StepTimer timer(runtimeMs_);
    if (state == kInitialized) return kSucceeded;
    if (state == kGaveUp) return kFailed;
    if (keyFrame.get() == nullptr || keyFrame->levels.empty()) return state;
    if (state == kWaitingForFirstFrame) {
        if (trackFirstFrame(keyFrame)) (*result.keyFrame)->frameId = static_cast<std::int32_t>(frameId);
        return state;
    }
    ++framesTracked_;
    trackSuccessorFrame(keyFrame);
    refineTrails(keyFrame);
    // A camera that turns to follow the scene moves its picture little while the parallax grows:
    // the two views are tried on every frame with enough trails, the parallax test decides.
    if (activeTrails_ >= kMinActiveTrails) {
        const StereoInitData data = packTrails(frameWidth(*keyFrame), frameHeight(*keyFrame));
        if (tryInitStereo(data, keyFrame)) {
            (*result.secondKeyFrame)->frameId = static_cast<std::int32_t>(frameId);
            state = kInitialized;
            return kSucceeded;
        }
    }
    if (framesTracked_ >= kMaxFrames) {
        state = kGaveUp;
        return kFailed;
    }
    return state;
}

bool SlamDescriptorInitializer::trackFirstFrame(KeyFrame& keyFrame) {
    const KeyFrameData& frame = *keyFrame;
    const int count = static_cast<int>(frame.interestPoints.size());
    if (count < kMinFirstFrameFeatures || frame.descriptors.data == nullptr || frame.descriptors.height < count)
        return false;
    result.trails.clear();
    result.trails.reserve(static_cast<std::size_t>(count));
    firstFrameIndices.clear();
    for (int i = 0; i < count; ++i) {
        result.trails.push_back(std::make_shared<SlamTrail>(startTrail(frame, i)));
        firstFrameIndices.push_back(i);
    }
    result.keyFrame = ownKeyFrame(keyFrame);
    result.keyFrame->setCamFromWorld(TooN::SE3<float>());
    // Without its levels the trails keep their matched pixels.
    refiner_.setFirstFrame(frame);
    refinedCurrent_.clear();
    result.secondKeyFrame.reset();
    state = kTracking;
    framesTracked_ = 0;
    activeTrails_ = 0;
    return true;
}

int SlamDescriptorInitializer::trackSuccessorFrame(KeyFrame& keyFrame) {
    const KeyFrameData& frame = *keyFrame;
    for (auto& trail : result.trails) trail->active = false;
    activeTrails_ = 0;
    const Layer<unsigned char>& descriptors = frame.descriptors;
    const int count = static_cast<int>(frame.interestPoints.size());
    if (descriptors.data == nullptr || descriptors.height < count || descriptors.width <= 0) return 0;
    const std::size_t length = static_cast<std::size_t>(descriptors.width);
    const std::ptrdiff_t stride = std::ptrdiff_t{descriptors.stride} * descriptors.channels;
    const float radius = kSearchRadius * std::max(1.0f, static_cast<float>(frameWidth(frame)) / 640.0f);
    const PointGrid grid(frame.interestPoints, radius);

    // Per frame point, the trail that matched it best.
    std::vector<int> owner(static_cast<std::size_t>(count), -1);
    std::vector<int> ownerDistance(static_cast<std::size_t>(count), std::numeric_limits<int>::max());
    const cmp::kernels::HammingPath& hamming = cmp::kernels::bestHammingPath256();
    // Sized once for the most candidates a trail can have (every point of the frame): the search
    // writes them without a capacity check per point.
    std::vector<int> candidates(static_cast<std::size_t>(count));
    std::vector<const unsigned char*> rows(static_cast<std::size_t>(count));
    std::vector<std::uint32_t> distances(static_cast<std::size_t>(count));
    for (std::size_t t = 0; t < result.trails.size(); ++t) {
        const SlamTrail& trail = *result.trails[t];
        const Point2d_<int>& at = trail.currentIndex >= 0 ? trail.currentPixel : trail.firstPixel;
        if (trail.descriptor.size() != length) continue;
        // The candidates within the radius, then their distances in one kernel call (the order
        // does not matter: a tie for the best fails the ratio test whichever comes first).
        std::size_t found = 0;
        int* const candidate = candidates.data();
        const unsigned char** const row = rows.data();
        grid.around(static_cast<float>(at.x), static_cast<float>(at.y), radius, [&](int i) {
            candidate[found] = i;
            row[found] = descriptors.data + stride * i;
            ++found;
        });
        if (length == 32) {
            hamming.gathered(trail.descriptor.data(), rows.data(), static_cast<int>(found), distances.data());
        } else {
            for (std::size_t k = 0; k < found; ++k)
                distances[k] = static_cast<std::uint32_t>(descriptorDistance(trail.descriptor, rows[k], length));
        }
        int best = -1, bestDistance = std::numeric_limits<int>::max(), second = std::numeric_limits<int>::max();
        for (std::size_t k = 0; k < found; ++k) {
            const int d = static_cast<int>(std::min<std::uint32_t>(distances[k], std::numeric_limits<int>::max()));
            if (d < bestDistance) {
                second = bestDistance;
                bestDistance = d;
                best = candidates[k];
            } else if (d < second) {
                second = d;
            }
        }
        if (best < 0 || bestDistance > kMaxMatchDistance) continue;
        if (second != std::numeric_limits<int>::max() && static_cast<float>(bestDistance) >= kMatchRatio * static_cast<float>(second))
            continue;
        if (bestDistance < ownerDistance[static_cast<std::size_t>(best)]) {
            owner[static_cast<std::size_t>(best)] = static_cast<int>(t);
            ownerDistance[static_cast<std::size_t>(best)] = bestDistance;
        }
    }
    for (int i = 0; i < count; ++i) {
        const int t = owner[static_cast<std::size_t>(i)];
        if (t < 0) continue;
        matchTrail(*result.trails[static_cast<std::size_t>(t)], frame, i, ownerDistance[static_cast<std::size_t>(i)]);
        ++activeTrails_;
    }
    return activeTrails_;
}

int SlamDescriptorInitializer::refineTrails(const KeyFrame& keyFrame) {
    refinedCurrent_.assign(result.trails.size(), std::nullopt);
    if (keyFrame.get() == nullptr) return 0;
    int refined = 0;
    for (std::size_t t = 0; t < result.trails.size(); ++t) {
        if (!result.trails[t]->active) continue;
        refinedCurrent_[t] = refiner_.refine(*result.trails[t], *keyFrame);
        if (refinedCurrent_[t]) ++refined;
    }
    return refined;
}

SlamDescriptorInitializer::StereoInitData SlamDescriptorInitializer::packTrails(int width, int height) const {
    StereoInitData data;
    const bool refined = refinedCurrent_.size() == result.trails.size();
    for (std::size_t t = 0; t < result.trails.size(); ++t) {
        const SlamTrail* trail = result.trails[t].get();
        if (!trail->active) continue;
        data.firstPoints.emplace_back(static_cast<float>(trail->firstPixel.x), static_cast<float>(trail->firstPixel.y));
        if (refined && refinedCurrent_[t])
            data.currentPoints.push_back(*refinedCurrent_[t]);
        else
            data.currentPoints.emplace_back(static_cast<float>(trail->currentPixel.x),
                                            static_cast<float>(trail->currentPixel.y));
        const float w = 1.0f / static_cast<float>(trail->matchLevel + 1);
        data.pointWeights.emplace_back(w, w);
        data.matchDistances.push_back(static_cast<float>(trail->matchDistance));
    }
    data.poseConfig.maxIterations = kHomographyIterations;
    data.poseConfig.referenceWidth = data.poseConfig.cameraWidth = width;
    data.poseConfig.referenceHeight = data.poseConfig.cameraHeight = height;
    if (result.keyFrame && result.keyFrame->get() != nullptr)
        data.metadata = data.poseConfig.metadata = metadataOf((*result.keyFrame)->cameraModel, width, height);
    return data;
}

TwoViewHypothesis SlamDescriptorInitializer::runHomographyAttempt(const StereoInitData& data,
                                                                   const CameraModel_<float>& currentCamera,
                                                                   const std::vector<TwoViewMatch>& matches,
                                                                   const TwoViewSettings& settings,
                                                                   const std::function<TwoViewHypothesis()>& essential,
                                                                   TwoViewHypothesis& essentialOut) {
    const CameraModel_<float>& firstCamera = (*result.keyFrame)->cameraModel;
    TwoViewHypothesis homography;
    const auto attempt = [&] { homography = homographyAttempt(data, firstCamera, currentCamera, matches, settings); };
    if (sequential_) {
        attempt();
        essentialOut = essential();
        return homography;
    }
    // The homography runs on the pool while this thread finds the essential matrix. Every
    // capture lives on this frame: the task is either waited for or taken back and run here.
    auto task = std::make_shared<PoolTaskData>(attempt);
    task->name = "SLAM INIT HOMOGRAPHY";
    task->type = taskType_;
    task->ownerId = ownerId_;
    task->state = PoolTaskData::kQueued;
    task->waitTimer.start();
    bool queued = true;
    try {
        pool().enqueue(task, TaskPriorityHigh);
    } catch (const std::exception&) {
        queued = false;  // no pool to run it: it runs here
    }
    essentialOut = essential();
    if (!queued || !task->completion.valid()) {
        attempt();
        return homography;
    }
    // Still waiting in the queue: it runs here instead.
    for (PoolTask& taken : pool().removeQueued(TaskPriorityHigh, taskType_)) runPoolTask(*taken);
    while (task->completion.wait_for(std::chrono::milliseconds(20)) == std::future_status::timeout) {
        // A pool stopped meanwhile dropped the task without running it.
        if (task->state.load() == PoolTaskData::kQueued && pool().isStopped()) {
            attempt();
            break;
        }
    }
    return homography;
}

void SlamDescriptorInitializer::noteInliers(const std::vector<char>& inliers, std::size_t matchCount,
                                            const std::vector<std::size_t>& trailOf) {
    attemptInliers_ = 0;
    attemptInlierLevels_ = {};
    for (std::size_t i = 0; i < matchCount && i < inliers.size(); ++i) {
        if (!inliers[i]) continue;
        ++attemptInliers_;
        ++attemptInlierLevels_[static_cast<std::size_t>(statisticsLevel(result.trails[trailOf[i]]->matchLevel))];
    }
}

bool SlamDescriptorInitializer::tryInitStereo(const StereoInitData& data, KeyFrame& current) {
    if (!result.keyFrame || result.keyFrame->get() == nullptr || current.get() == nullptr) return false;
    ++attempts_;
    const CameraModel_<float>& firstCamera = (*result.keyFrame)->cameraModel;
    const CameraModel_<float>& currentCamera = current->cameraModel;

    // The correspondences in normalised coordinates, and the trail each belongs to.
    std::vector<TwoViewMatch> matches;
    std::vector<std::size_t> trailOf;
    std::size_t packed = 0;
    for (std::size_t t = 0; t < result.trails.size() && packed < data.firstPoints.size(); ++t) {
        if (!result.trails[t]->active) continue;
        TooN::Vector<2, float> a, b;
        const bool ok = firstCamera.unprojectPt(TooN::makeVector(data.firstPoints[packed].x, data.firstPoints[packed].y), a) &&
                        currentCamera.unprojectPt(
                            TooN::makeVector(data.currentPoints[packed].x, data.currentPoints[packed].y), b);
        const float weight = data.pointWeights[packed].first;
        ++packed;
        if (!ok || !(weight > 0.0f)) continue;
        TwoViewMatch m;
        m.first = Eigen::Vector2d(a[0], a[1]);
        m.current = Eigen::Vector2d(b[0], b[1]);
        m.sigma = 1.0 / weight;
        if (!m.first.allFinite() || !m.current.allFinite()) continue;
        matches.push_back(m);
        trailOf.push_back(t);
    }
    if (static_cast<int>(matches.size()) < kMinActiveTrails) return false;

    TwoViewSettings settings;
    settings.focal = 0.5 * (currentCamera.focalLength[0] + currentCamera.focalLength[1]);
    settings.ransacIterations = kRansacIterations;
    settings.minTriangulated = kMinTriangulated;
    settings.minParallaxDegrees = kMinParallaxDegrees;
    settings.ambiguityRatio = kAmbiguityRatio;

    TwoViewHypothesis essential;
    TwoViewHypothesis homography = runHomographyAttempt(
        data, currentCamera, matches, settings, [&] { return findEssential(matches, settings); }, essential);

    // Each hypothesis's reconstruction is refined (its inliers chosen again under the adjusted
    // pose) before the parallax rule judges it: the pose of a few correspondences' model can be
    // off by more than the rule's margin. Candidates below half the rule are not refined.
    TwoViewSettings candidate = settings;
    candidate.minParallaxDegrees = 0.5 * settings.minParallaxDegrees;
    const auto solve = [&](const std::vector<std::pair<Eigen::Matrix3d, Eigen::Vector3d>>& poses,
                           std::vector<char>& inliers, TwoViewReconstruction& out, double* parallax,
                           bool* refined) {
        if (!reconstruct(poses, matches, inliers, candidate, out, parallax)) return false;
        refineTwoView(out, matches, inliers, settings, kRefinementIterations, kRefinementRounds);
        if (refined != nullptr) *refined = true;
        if (parallax != nullptr) *parallax = out.medianParallaxDegrees;
        return out.triangulatedCount >= kMinTriangulated && out.medianParallaxDegrees >= settings.minParallaxDegrees;
    };

    // The better of the two hypotheses: the essential matrix's reconstruction unless its points
    // lie on one plane, whose homography's decomposition is the better start.
    TwoViewReconstruction fromEssential, solved;
    attemptParallaxDegrees_ = 0.0;
    bool essentialRefined = false;
    const bool essentialSolved = essential.valid && solve(essentialPoses(essential.model), essential.inliers,
                                                          fromEssential, &attemptParallaxDegrees_, &essentialRefined);
    // Off a plane the essential matrix's refined reconstruction is the free one: the homography's
    // start would be refined to it as well, so when it fails the rule the frame fails.
    const bool offPlane = essentialRefined && planeThickness(fromEssential) > kPlaneThickness;
    bool planar = false;
    if (offPlane) {
        if (essentialSolved) solved = std::move(fromEssential);
    } else if (homography.valid && solve(homographyPoses(homography.model), homography.inliers, solved, nullptr, nullptr)) {
        planar = true;
    } else if (essentialSolved) {
        solved = std::move(fromEssential);
    }
    // The inliers of the hypothesis taken, or of the better scored one when neither solved.
    const bool homographyTaken = planar || (!essentialSolved && homography.valid && homography.score > essential.score);
    noteInliers((homographyTaken ? homography : essential).inliers, matches.size(), trailOf);
    if (!planar && !essentialSolved) return false;

    // Scale: the median depth in the first view becomes 1.
    std::vector<double> depths;
    for (std::size_t i = 0; i < matches.size(); ++i)
        if (solved.triangulated[i]) depths.push_back(solved.points[i].z());
    auto middle = depths.begin() + static_cast<std::ptrdiff_t>(depths.size() / 2);
    std::nth_element(depths.begin(), middle, depths.end());
    if (!(*middle > 0.0)) return false;
    const double scale = 1.0 / *middle;

    TooN::Matrix<3, 3, float> rotation;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rotation(r, c) = static_cast<float>(solved.R(r, c));
    const Eigen::Vector3d translation = solved.t * scale;
    const TooN::SE3<float> secondPose(
        TooN::SO3<float>(rotation), TooN::makeVector(static_cast<float>(translation.x()), static_cast<float>(translation.y()),
                                                     static_cast<float>(translation.z())));
    for (auto& trail : result.trails) trail->worldPoint.reset();
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (!solved.triangulated[i]) continue;
        const Eigen::Vector3d X = solved.points[i] * scale;
        result.trails[trailOf[i]]->worldPoint =
            TooN::makeVector(static_cast<float>(X.x()), static_cast<float>(X.y()), static_cast<float>(X.z()));
    }
    result.secondKeyFrame = ownKeyFrame(current);
    result.secondKeyFrame->setCamFromWorld(secondPose);
    result.pose = secondPose;
    result.type = 0;
    usedHomography_ = planar;
    return true;
}

}  // namespace ostrel
