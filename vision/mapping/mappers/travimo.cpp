#include "vision/mapping/mappers/travimo.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "vision/base/thread_pool.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/config/statistics/frame_data_entry.h"
#include "vision/config/statistics/internal_stats.h"
#include "vision/map/container/map_access.h"
#include "vision/map/sd_tracking_point.h"
#include "vision/mapping/mappers/local_bundle_adjustment.h"
#include "vision/mapping/mappers/map_records.h"
#include "vision/mapping/mappers/mapping_task_count.h"
#include "vision/recognition/spatial/spatial_knn_matcher.h"
#include "vision/slam/init_result.h"
#include "vision/slam/points/sd_tracking_point_manager.h"

namespace ostrel {

namespace {

// The fixed robustness factors of the Jacobian criterion.
constexpr double kRotationPointFactor = 0.8;
constexpr double kStartUpFactor = 0.85;

// Position key of a feature: the matcher reports a match by the feature's exact position.

// Whether `pixel` lies within `radius` of a position already taken; a grid of cells of the
// radius's size keeps the test local.
class TakenPositions {
public:
    explicit TakenPositions(float radius) : radius_(std::max(radius, 1e-3f)) {}
    bool near(const TooN::Vector<2, float>& p) const {
        const long cx = cell(p[0]), cy = cell(p[1]);
        for (long dy = -1; dy <= 1; ++dy) {
            for (long dx = -1; dx <= 1; ++dx) {
                const auto it = cells_.find(key(cx + dx, cy + dy));
                if (it == cells_.end()) continue;
                for (const auto& q : it->second) {
                    const float ex = q[0] - p[0], ey = q[1] - p[1];
                    if (ex * ex + ey * ey < radius_ * radius_) return true;
                }
            }
        }
        return false;
    }
    void add(const TooN::Vector<2, float>& p) { cells_[key(cell(p[0]), cell(p[1]))].push_back(p); }

private:
    long cell(float v) const { return static_cast<long>(std::floor(v / radius_)); }
    static long long key(long x, long y) { return (static_cast<long long>(x) << 32) ^ (y & 0xffffffffLL); }
    float radius_;
    std::unordered_map<long long, std::vector<TooN::Vector<2, float>>> cells_;
};

}  // namespace

Travimo::Travimo(Map& map, SDTrackingPointManager* manager, bool synchronous, long ownerId)
    : map_(map),
      manager_(manager),
      synchronous_(synchronous),
      trackerId_(ownerId),
      avoidPointsRadius_(static_cast<float>(config_.MAPPING_AVOID_POINTS_RADIUS)),
      tasks_(synchronous) {}

Travimo::~Travimo() { tasks_.close(); }

int Travimo::measurementSearchRadius(const TravimoConfiguration& config, const TooN::Vector<2, float>& scaleFactors) {
    const float s = 0.5f * (scaleFactors[0] + scaleFactors[1]);
    const float range = static_cast<float>(config.MEAS_MATCHING_RANGE);
    return static_cast<int>(config.MEAS_MATCHING_FIXED ? s + range : s * range);
}

// ---- requests ----

void Travimo::enqueue(const char* name, std::function<void()> work) { tasks_.enqueue(name, std::move(work)); }

bool Travimo::acceptAddKeyframe() const { return MappingTaskTicket::outstanding() == 0; }

bool Travimo::requestAddKeyFrame(KeyFrame& keyFrame) {
    if (keyFrame.get() == nullptr || keyFrame->levels.empty()) return false;
    if (!acceptAddKeyframe()) return false;
    if (synchronous_) {
        addKeyFrame(keyFrame, keptForMapping());
        return true;
    }
    // The ticket lives with the callable, so the count covers the task until it has run or
    // was dropped unrun.
    auto ticket = std::make_shared<MappingTaskTicket>();
    KeyFrame held = keyFrame;
    enqueue("ADD KEYFRAME", [this, held, ticket, kept = keptForMapping()]() mutable {
        // The worker keeps its last task until it takes the next one: the ticket goes with the
        // run, not with the callable.
        const auto running = std::move(ticket);
        addKeyFrame(held, kept);
    });
    return true;
}

Travimo::KeptPoints Travimo::keptForMapping() const {
    KeptPoints kept;
    if (manager_ == nullptr) return kept;
    for (const auto& point : manager_->copyLocalTrackingPoints()) {
        if (!point || !point->keepForMapping) continue;
        if (const std::shared_ptr<MapPointData> record = point->mapPointData.lock()) kept.insert(record.get());
    }
    return kept;
}

void Travimo::requestUpdateSlidingWindow(const TooN::SE3<float>& pose) {
    if (manager_ == nullptr) return;
    // On the tracker's thread, never as a task: the refresh rewrites the tracking points that the
    // tracker estimates its poses with (positions, measured descriptors, flags), and a refresh
    // running beside the tracker's next frame left it matching points whose descriptors were
    // being rebuilt.
    manager_->updateLocalTrackingPoints(pose);
}

void Travimo::requestForestUpdate() {
    if (synchronous_) {
        updateForest();
        return;
    }
    enqueue("UPDATE FOREST", [this] { updateForest(); });
}

bool Travimo::updateForest() {
    // Only mapping steps change the points, and they hold this mutex: the list read here is the
    // one the forest is installed for, unless the map was changed from outside the mapper.
    const std::lock_guard<std::mutex> lock(mappingMutex_);
    std::vector<MapPoint> points;
    {
        const MapReader reader(map_);
        if (reader.getPoints() == forestPoints_) return false;
        points = reader.getPoints();
    }
    // Built outside the guard: the trackers and the relocaliser read the map meanwhile.
    const RandomForest forest = Map::forestOver(points, Map::kRelocalisationForestTrees);
    MapWriter writer(map_);
    if (writer.getPoints() != points) return false;
    writer.setForest(forest);
    forestPoints_ = std::move(points);
    return true;
}

// ---- map information ----

void Travimo::initActiveMap(InitResult& result) {
    {
        const std::lock_guard<std::mutex> lock(mappingMutex_);
        placeInitResult(map_, result);
    }
    if (result.type == 0 || result.type == 5) initialized_.store(true, std::memory_order_release);
    initMapInfo();
}

void Travimo::initMapInfo() {
    initialized_.store(true, std::memory_order_release);
    refreshMapInfo();
    mapInfoInitialized.store(true, std::memory_order_release);
}

void Travimo::refreshMapInfo() {
    CachedMapInfo fresh = snapshotMapInfo(map_);
    cachedKeyFrameCount.store(fresh.keyFrameCount, std::memory_order_release);
    {
        const std::lock_guard<std::mutex> lock(infoMutex_);
        info_ = fresh;
    }
    if (mapInfoCallback) mapInfoCallback(fresh);
}

void Travimo::fixMapPoints() {
    MapWriter writer(map_);
    for (MapPoint& p : writer.getPoints()) {
        if (p.get() != nullptr) p->isFixed = true;
    }
    for (KeyFrame& k : writer.getKeyFrames()) {
        if (k.get() != nullptr) k.setFixed(true);
    }
}

void Travimo::stopMapping() { tasks_.stop(); }

void Travimo::resetAndStopMapping() {
    stopMapping();
    const std::lock_guard<std::mutex> lock(mappingMutex_);
    {
        const std::lock_guard<std::mutex> infoLock(infoMutex_);
        info_ = CachedMapInfo{};
    }
    initialized_.store(false, std::memory_order_release);
    mapInfoInitialized.store(false, std::memory_order_release);
    forestPoints_.clear();
    cachedKeyFrameCount.store(0, std::memory_order_release);
    keyFramesAdded_.store(0);
    keyFramesRefused_.store(0);
}

MapScales Travimo::getMapScales() const {
    const std::lock_guard<std::mutex> lock(infoMutex_);
    return info_.mapScales ? *info_.mapScales : MapScales{};
}

void Travimo::getPointCloud(std::vector<PointXYZ>& out) const {
    const std::lock_guard<std::mutex> lock(infoMutex_);
    out = info_.pointCloud;
}

void Travimo::getMapInfo(CachedMapInfo& out) const {
    const std::lock_guard<std::mutex> lock(infoMutex_);
    out = info_;
}

std::string Travimo::statisticsLine() const {
    std::ostringstream line;
    int points = 0;
    {
        const std::lock_guard<std::mutex> lock(infoMutex_);
        points = info_.pointCount;
    }
    line << " keyframes: " << cachedKeyFrameCount.load() << " points: " << points
         << " initialized: " << (isInitialized() ? 1 : 0) << " added: " << keyFramesAdded_.load()
         << " refused: " << keyFramesRefused_.load();
    return line.str();
}

void Travimo::updateInternalStats(InternalStats& /*stats*/) { stats::FrameDataEntry::_userMessage += statisticsLine(); }

// ---- key-frame addition ----

Travimo::AddOutcome Travimo::addKeyFrame(KeyFrame keyFrame, const KeptPoints& keptForMapping) {
    if (keyFrame.get() == nullptr || keyFrame->levels.empty()) return AddOutcome::RefusedInvalid;
    const std::lock_guard<std::mutex> lock(mappingMutex_);
    if (checkForCloseKeyFrame(keyFrame)) {
        keyFramesRefused_.fetch_add(1);
        return AddOutcome::RefusedClose;
    }
    std::vector<MeasurementTuple> found = findMeasurements(keyFrame, keptForMapping);
    std::vector<KeyFrame> neighbours;
    {
        MapWriter writer(map_);
        const double lastDepth =
            writer.getKeyFrames().empty() ? 1.0 : writer.getKeyFrames().back().getSceneDepthMean();
        writer.addKeyFrame(keyFrame);
        writer.addMeasurements(found);
        if (!found.empty()) keyFrame.refreshSceneDepth(found);
        if (found.empty() || !(keyFrame.getSceneDepthMean() > 0.0)) keyFrame->sceneDepthMean = lastDepth;

        // Uninitialized points found again: triangulate anew against their first key frame.
        const TooN::SE3<float>& pose = keyFrame.getCamFromWorld();
        for (const MeasurementTuple& t : found) {
            const MapPoint& point = std::get<1>(t);
            if (point->isInitialized || point->isFixed) continue;
            const auto measurements = writer.getMeasurements(point);
            const auto first = measurements.begin();
            if (first == measurements.end() || first->first == keyFrame) continue;
            const KeyFrame& other = first->first;
            if (baselineRatio(pose, other.getCamFromWorld(), other.getSceneDepthMean()) <
                config_.MAPPING_MIN_BASELINE_RATIO)
                continue;
            const auto X = triangulateMidpoint(other->cameraModel, other.getCamFromWorld(), first->second.rootPos,
                                               keyFrame->cameraModel, pose, std::get<2>(t).rootPos);
            if (!X || parallaxDegrees(other.getCamFromWorld(), pose, *X) < kRetriangulationParallaxDegrees) continue;
            if (!passesJacobianCriterion(other->cameraModel, other.getCamFromWorld(), first->second.rootPos,
                                         keyFrame->cameraModel, pose, std::get<2>(t).rootPos, *X,
                                         criterionFor(false, 1.0)))
                continue;
            point->worldPos = TooN::makeVector(static_cast<float>((*X)[0]), static_cast<float>((*X)[1]),
                                               static_cast<float>((*X)[2]));
            point->isInitialized = true;
        }
        writer.incrementUpdateCounter();
    }
    {
        MapReader reader(map_);
        for (const KeyFrame& k : reader.getClosestKeyFrames(keyFrame.getCamFromWorld(), kNeighbourCount + 1)) {
            if (!(k == keyFrame)) neighbours.push_back(k);
        }
    }
    if (neighbours.size() > static_cast<std::size_t>(kNeighbourCount)) neighbours.resize(kNeighbourCount);
    for (const KeyFrame& neighbour : neighbours) createNewPoints(keyFrame, neighbour);
    keyFramesAdded_.fetch_add(1);

    if (synchronous_) {
        localBundleAdjustment(keyFrame);
        refreshMapInfo();
    } else {
        auto ticket = std::make_shared<MappingTaskTicket>();
        enqueue("LOCAL BA", [this, keyFrame, ticket]() mutable {
            const auto running = std::move(ticket);
            const std::lock_guard<std::mutex> baLock(mappingMutex_);
            localBundleAdjustment(keyFrame);
            refreshMapInfo();
        });
    }
    return AddOutcome::Added;
}

bool Travimo::checkForCloseKeyFrame(const KeyFrame& keyFrame) const {
    MapReader reader(map_);
    const auto& frames = reader.getKeyFrames();
    if (frames.empty()) return false;
    const TooN::SE3<float>& pose = keyFrame.getCamFromWorld();
    const KeyFrame& last = frames.back();
    if (baselineRatio(pose, last.getCamFromWorld(), last.getSceneDepthMean()) < kLastKeyFrameMinBaselineRatio) {
        return true;
    }
    const double closeCosine = std::cos(kCloseViewAngleDegrees * M_PI / 180.0);
    const TooN::Vector<3, float> axis = opticalAxis(pose);
    for (const KeyFrame& k : frames) {
        if (baselineRatio(pose, k.getCamFromWorld(), k.getSceneDepthMean()) >=
            config_.MAPPING_CHECK_KF_MIN_BASELINE_RATIO)
            continue;
        if (axis * opticalAxis(k.getCamFromWorld()) >= closeCosine) return true;
    }
    return false;
}

std::vector<MeasurementTuple> Travimo::findMeasurements(const KeyFrame& keyFrame,
                                                       const KeptPoints& keptForMapping) const {
    std::vector<MeasurementTuple> out;
    std::vector<std::shared_ptr<SDTrackingPoint>> queries;
    std::vector<MapPoint> queried;
    const TooN::SE3<float>& pose = keyFrame.getCamFromWorld();
    const CameraModel_<float>& camera = keyFrame->cameraModel;
    {
        MapReader reader(map_);
        std::set<const MapPointData*> seen;
        for (const KeyFrame& k : reader.getClosestKeyFrames(pose, kNeighbourCount)) {
            if (!reader.hasKeyFrame(k)) continue;
            for (const auto& [point, measurement] : reader.getMeasurements(k)) {
                if (point.get() == nullptr || point->bad || !seen.insert(point.get()).second) continue;
                auto query = std::make_shared<SDTrackingPoint>(point);
                query->worldPos = point.getWorldPos();
                if (!query->projectPoint(pose, camera)) continue;
                query->sceneLevel = point.getSourceLevel();
                query->matchDescriptor = point->descriptor;
                query->mapPointInitialized = point->isInitialized;
                for (const auto& [frame, m] : reader.getMeasurements(point)) {
                    DescriptorWithWorldPos d;
                    d.descriptor = m.desc;
                    const TooN::SO3<float> worldFromCam = frame.getCamFromWorld().get_rotation().inverse();
                    d.worldPos = cameraCentre(frame.getCamFromWorld());
                    d.rotation = worldFromCam.ln();
                    d.level = m.level;
                    d.angle = m.orientation;
                    query->measDescriptors.push_back(std::move(d));
                }
                query->keepForMapping = keptForMapping.count(point.get()) != 0;
                queries.push_back(std::move(query));
                queried.push_back(point);
            }
        }
    }
    if (queries.empty()) return out;

    // The radius is given for scale 1 and the matcher applies each point's level scale by the
    // same rule as measurementSearchRadius.
    SpatialKNNMatcher matcher;
    matcher.matchSpatially(nullptr, keyFrame, queries, true, config_.MEAS_MATCHING_RANGE,
                           config_.MEAS_MATCHING_THRESHOLD, config_.MEAS_MATCHING_RATIO, config_.MEAS_MATCHING_FIXED,
                           false, nullptr);

    std::map<std::pair<float, float>, const FeaturePoint*> byPosition;
    for (const auto& f : keyFrame->featurePoints) {
        if (f) byPosition.emplace(positionKey(f->coordsPixel), f.get());
    }
    std::set<const FeaturePoint*> taken;  // one map point per feature: the first match keeps it
    for (std::size_t i = 0; i < queries.size(); ++i) {
        if (!queries[i]->found) continue;
        const auto it = byPosition.find(positionKey(queries[i]->pixFound));
        if (it == byPosition.end() || !taken.insert(it->second).second) continue;
        out.emplace_back(keyFrame, queried[i], featureMeasurement(*it->second));
    }
    return out;
}

JacobianCriterion Travimo::criterionFor(bool rotationPoint, double distanceRatio) const {
    JacobianCriterion c;
    if (rotationPoint) {
        c.threshold = config_.JACOBIAN_THRESHOLD_ROTPT;
        c.robustnessFactor = kRotationPointFactor;
        c.poseInformation = std::pow(10.0, config_.JACOBIAN_POSE_INFO_ROTPT_EXP) / std::max(distanceRatio, 1e-6);
        c.pointInformation = std::pow(10.0, config_.JACOBIAN_POINT_INFO_ROTPT_EXP);
    } else {
        c.threshold = config_.JACOBIAN_THRESHOLD_INITPT;
        c.robustnessFactor = isInitialized() ? config_.JACOBIAN_ROBUSTNESS_FACTOR_INITIALIZED : kStartUpFactor;
        c.poseInformation = std::pow(10.0, config_.JACOBIAN_POSE_INFO_INITPT_EXP);
        c.pointInformation = std::pow(10.0, config_.JACOBIAN_POINT_INFO_INITPT_EXP);
    }
    return c;
}

int Travimo::createNewPoints(const KeyFrame& keyFrame, const KeyFrame& neighbour) {
    const TooN::SE3<float>& pose = keyFrame.getCamFromWorld();
    const TooN::SE3<float>& neighbourPose = neighbour.getCamFromWorld();
    const double ratio = baselineRatio(pose, neighbourPose, neighbour.getSceneDepthMean());
    if (!(ratio >= config_.MAPPING_MIN_BASELINE_RATIO)) return 0;
    const bool smallBaseline = ratio < config_.MAPPING_MIN_BASELINE_RATIO + config_.MAPPING_ROTPT_DECISION_BASELINE_DIST;

    // The unmeasured features of both key frames, and the positions the new one measures.
    TakenPositions taken(avoidPointsRadius_);
    std::vector<const FeaturePoint*> mine, theirs;
    {
        MapReader reader(map_);
        std::set<std::pair<float, float>> measuredHere, measuredThere;
        if (reader.hasKeyFrame(keyFrame)) {
            for (const auto& [point, m] : reader.getMeasurements(keyFrame)) {
                measuredHere.insert(positionKey(m.rootPos));
                taken.add(m.rootPos);
            }
        }
        if (reader.hasKeyFrame(neighbour)) {
            for (const auto& [point, m] : reader.getMeasurements(neighbour)) measuredThere.insert(positionKey(m.rootPos));
        }
        for (const auto& f : keyFrame->featurePoints) {
            if (f && !f->descriptor.empty() && !measuredHere.count(positionKey(f->coordsPixel))) mine.push_back(f.get());
        }
        for (const auto& f : neighbour->featurePoints) {
            if (f && !f->descriptor.empty() && !measuredThere.count(positionKey(f->coordsPixel))) theirs.push_back(f.get());
        }
    }
    if (mine.empty() || theirs.empty()) return 0;
    const int bytes = static_cast<int>(mine.front()->descriptor.size());
    std::vector<Match> matches;
    SpatialKNNMatcher().candidateMatch(descriptorRows(mine, bytes), descriptorRows(theirs, bytes), matches,
                                       static_cast<float>(config_.MAPPING_MATCHING_THRESHOLD),
                                       config_.MAPPING_MATCHING_RATIO, {});
    std::stable_sort(matches.begin(), matches.end(),
                     [](const Match& a, const Match& b) { return a.distance < b.distance; });

    std::vector<MapPoint> created;
    std::vector<MeasurementTuple> measurements;
    const CameraModel_<float>& camera = keyFrame->cameraModel;
    const CameraModel_<float>& neighbourCamera = neighbour->cameraModel;
    const bool initialized = isInitialized();
    for (const Match& match : matches) {
        const FeaturePoint& a = *mine[match.queryIdx];
        const FeaturePoint& b = *theirs[match.trainIdx];
        if (taken.near(a.coordsPixel)) continue;
        const auto X = triangulateMidpoint(camera, pose, a.coordsPixel, neighbourCamera, neighbourPose, b.coordsPixel);
        if (!X) continue;
        const double error = std::max(squaredReprojectionError(camera, pose, *X, a.coordsPixel),
                                      squaredReprojectionError(neighbourCamera, neighbourPose, *X, b.coordsPixel));
        if (!(error <= config_.MAPPING_TRIANG_REPROJ_THRESHOLD)) continue;
        const double parallax = parallaxDegrees(pose, neighbourPose, *X);
        const bool rotationPoint =
            smallBaseline || (initialized && parallax < config_.MAPPING_ROTPT_DECISION_PARALLAX);
        const TooN::Vector<3, double> toPoint = *X - TooN::makeVector(double{cameraCentre(pose)[0]},
                                                                      double{cameraCentre(pose)[1]},
                                                                      double{cameraCentre(pose)[2]});
        const double depth = keyFrame.getSceneDepthMean();
        const double distanceRatio = depth > 0.0 ? std::sqrt(toPoint * toPoint) / depth : 1.0;
        MapPoint point;
        point->worldPos = TooN::makeVector(static_cast<float>((*X)[0]), static_cast<float>((*X)[1]),
                                           static_cast<float>((*X)[2]));
        point->isInitialized = passesJacobianCriterion(camera, pose, a.coordsPixel, neighbourCamera, neighbourPose,
                                                       b.coordsPixel, *X, criterionFor(rotationPoint, distanceRatio));
        point.initialize(a.level, static_cast<float>(a.response));
        point->descriptor = a.descriptor;
        point->orientation = static_cast<float>(a.angle);
        point->maxParallax = static_cast<float>(parallax);
        taken.add(a.coordsPixel);
        created.push_back(point);
        measurements.emplace_back(keyFrame, point, featureMeasurement(a));
        measurements.emplace_back(neighbour, point, featureMeasurement(b));
    }
    if (created.empty()) return 0;
    MapWriter writer(map_);
    writer.addPoints(created);
    writer.addMeasurements(measurements);
    writer.updateMapScale();
    return static_cast<int>(created.size());
}

// ---- bundle adjustment and bad points ----

void Travimo::localBundleAdjustment(const KeyFrame& keyFrame) {
    BundleProblem problem;
    std::vector<KeyFrame> frames;
    std::vector<MapPoint> points;
    {
        MapReader reader(map_);
        if (!reader.hasKeyFrame(keyFrame)) return;
        const auto& all = reader.getKeyFrames();
        // The first two key frames (the initialisation's pair) fix the map's frame and scale.
        const auto isGauge = [&all](const KeyFrame& k) {
            return (!all.empty() && k == all[0]) || (all.size() > 1 && k == all[1]);
        };
        std::map<const KeyFrameData*, int> frameIndex;
        const auto addFrame = [&](const KeyFrame& k, bool fixed) {
            const auto it = frameIndex.find(k.get());
            if (it != frameIndex.end()) return it->second;
            const int index = static_cast<int>(frames.size());
            frameIndex.emplace(k.get(), index);
            frames.push_back(k);
            problem.poses.push_back(k.getCamFromWorld());
            problem.cameras.push_back(k->cameraModel);
            problem.poseFixed.push_back(fixed || k.isFixed() || isGauge(k));
            return index;
        };
        for (const KeyFrame& k : reader.getCoVisibleKeyFrames(keyFrame, kCovisibleCount, true)) addFrame(k, false);
        addFrame(keyFrame, false);
        const std::size_t localCount = frames.size();
        std::map<const MapPointData*, int> pointIndex;
        for (std::size_t f = 0; f < localCount; ++f) {
            if (!reader.hasKeyFrame(frames[f])) continue;
            for (const auto& [point, m] : reader.getMeasurements(frames[f])) {
                if (point.get() == nullptr || point->bad || pointIndex.count(point.get())) continue;
                pointIndex.emplace(point.get(), static_cast<int>(points.size()));
                points.push_back(point);
                problem.points.push_back(point.getWorldPos());
                problem.pointFixed.push_back(point->isFixed);
            }
        }
        for (std::size_t p = 0; p < points.size(); ++p) {
            for (const auto& [frame, m] : reader.getMeasurements(points[p])) {
                BundleObservation o;
                o.pose = addFrame(frame, true);
                o.point = static_cast<int>(p);
                o.pixel = m.rootPos;
                o.scaleFactors = levelScaleFactors(frame, m.level);
                problem.observations.push_back(o);
            }
        }
    }
    if (problem.observations.empty()) return;

    // Pass 1: initialized points with the poses; pass 2: the others, poses held.
    const std::vector<bool> fixedPoints = problem.pointFixed;
    const std::vector<bool> fixedPoses = problem.poseFixed;
    const auto runPass = [&](bool initializedPass, EstimatorType type, double sigma, double threshold) {
        for (std::size_t p = 0; p < points.size(); ++p) {
            problem.pointFixed[p] = fixedPoints[p] || (points[p]->isInitialized != initializedPass);
        }
        for (std::size_t f = 0; f < frames.size(); ++f) problem.poseFixed[f] = fixedPoses[f] || !initializedPass;
        BundleProblem pass = problem;
        pass.observations.clear();
        std::vector<std::size_t> kept;
        for (std::size_t i = 0; i < problem.observations.size(); ++i) {
            if (points[problem.observations[i].point]->isInitialized != initializedPass) continue;
            pass.observations.push_back(problem.observations[i]);
            kept.push_back(i);
        }
        BundleLoss loss{type, static_cast<float>(sigma), static_cast<float>(threshold * threshold)};
        const BundleOutcome outcome = adjustBundle(pass, loss, kBundleIterations);
        problem.poses = pass.poses;
        problem.points = pass.points;
        std::vector<std::pair<KeyFrame, MapPoint>> failed;
        for (std::size_t j = 0; j < kept.size(); ++j) {
            if (!outcome.outliers[j]) continue;
            const BundleObservation& o = problem.observations[kept[j]];
            failed.emplace_back(frames[o.pose], points[o.point]);
        }
        return failed;
    };
    auto failed = runPass(true, static_cast<EstimatorType>(config_.INITIALIZED_BA_LOSS_FUNC),
                          config_.INITIALIZED_BA_LOSS_SIGMA, config_.INITIALIZED_BA_OUTLIER_THRESHOLD);
    auto failedSecond = runPass(false, static_cast<EstimatorType>(config_.UNINITIALIZED_BA_LOSS_FUNC),
                                config_.UNINITIALIZED_BA_LOSS_SIGMA, config_.UNINITIALIZED_BA_OUTLIER_THRESHOLD);
    failed.insert(failed.end(), failedSecond.begin(), failedSecond.end());

    {
        MapWriter writer(map_);
        for (std::size_t f = 0; f < frames.size(); ++f) {
            if (!fixedPoses[f]) frames[f].setCamFromWorld(problem.poses[f]);
        }
        for (std::size_t p = 0; p < points.size(); ++p) {
            if (!fixedPoints[p]) points[p].setWorldPos(problem.points[p]);
        }
        for (const auto& [frame, point] : failed) writer.addFailure(frame, point);
        writer.updateMapScale();
        // The trackers' working sets copy the positions: they take the adjusted ones.
        writer.incrementUpdateCounter();
    }
    removeBadPoints();
    if (mapPassesInitializationRule()) initialized_.store(true, std::memory_order_release);
}

void Travimo::removeBadPoints() {
    MapWriter writer(map_);
    std::map<const MapPointData*, int> failures;
    std::vector<MapPoint> bad;
    for (const auto& [frame, point] : writer.getFailures()) ++failures[point.get()];
    for (MapPoint& point : writer.getPoints()) {
        if (point.get() == nullptr) continue;
        bool isBad = point->bad;
        const auto it = failures.find(point.get());
        if (!isBad && it != failures.end() && !point->isFixed) {
            const int measured = writer.hasMapPoint(point) ? static_cast<int>(writer.getMeasurements(point).size()) : 0;
            isBad = measured - it->second < 2;
        }
        if (isBad) {
            point->bad = true;
            bad.push_back(point);
        }
    }
    if (bad.empty() && writer.getFailures().empty()) return;
    writer.removeBadPoints(bad);
    if (manager_ != nullptr) manager_->cleanupCachedMapPoints();
}

bool Travimo::mapPassesInitializationRule() const {
    MapReader reader(map_);
    int count = 0, coarse = 0, fine = 0;
    for (const MapPoint& point : reader.getPoints()) {
        if (point.get() == nullptr || point->bad || !point->isInitialized) continue;
        if (!reader.hasMapPoint(point) || reader.getMeasurements(point).size() < 2) continue;
        ++count;
        if (point.getSourceLevel() >= 2) ++coarse; else ++fine;
    }
    return count > kInitializedPointCount && coarse >= kInitializedLevelCount && fine >= kInitializedLevelCount;
}

}  // namespace ostrel
