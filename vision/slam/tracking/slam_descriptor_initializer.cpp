#include "vision/slam/tracking/slam_descriptor_initializer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "vision/base/thread_pool.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/hamming/hamming_distance.h"
#include "vision/slam/tracking/trail_building.h"

namespace ostrel {

namespace {

// Pool owner ids of initialisers start far above those of trackers, mappers and services, so that
// they meet no other owner's.
constexpr long kOwnerIdBase = 1L << 42;
std::atomic<long> g_nextOwnerId{0};

int descriptorDistance(const std::vector<unsigned char>& a, const unsigned char* b, std::size_t length) {
    if (a.size() != length) return std::numeric_limits<int>::max();
    if (length == 32) return static_cast<int>(cmp::hamming_distance_256(a.data(), b));
    int bits = 0;
    for (std::size_t i = 0; i < length; ++i) bits += std::popcount(static_cast<unsigned>(a[i] ^ b[i]));
    return bits;
}

// The interest points of a frame bucketed by cells of the search radius, so that a trail looks at
// the nine cells around its position only.
class PointGrid {
public:
    PointGrid(const std::vector<InterestPoint>& points, float cell) : cell_(cell) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto& p = points[i].coordsPixel;
            if (!std::isfinite(p[0]) || !std::isfinite(p[1])) continue;
            cells_[key(cellOf(p[0]), cellOf(p[1]))].push_back(static_cast<int>(i));
        }
    }

    template <typename Visit>
    void around(float x, float y, Visit&& visit) const {
        const long cx = cellOf(x), cy = cellOf(y);
        for (long dy = -1; dy <= 1; ++dy)
            for (long dx = -1; dx <= 1; ++dx) {
                const auto it = cells_.find(key(cx + dx, cy + dy));
                if (it == cells_.end()) continue;
                for (const int i : it->second) visit(i);
            }
    }

private:
    long cellOf(float v) const { return static_cast<long>(std::floor(v / cell_)); }
    static long long key(long x, long y) { return (static_cast<long long>(x) << 32) ^ static_cast<long long>(y & 0xffffffffL); }

    float cell_;
    std::unordered_map<long long, std::vector<int>> cells_;
};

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
      ownerId_(kOwnerIdBase + g_nextOwnerId.fetch_add(1, std::memory_order_relaxed)) {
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
    state = kWaitingForFirstFrame;
    framesTracked_ = 0;
    activeTrails_ = 0;
    attempts_ = 0;
}

void SlamDescriptorInitializer::updateOrientation(float*) {}

void SlamDescriptorInitializer::updateInternalStats(InternalStats&) {}

int SlamDescriptorInitializer::process(KeyFrame& keyFrame, std::int64_t frameId) {
    if (state == kInitialized) return kSucceeded;
    if (state == kGaveUp) return kFailed;
    if (keyFrame.get() == nullptr || keyFrame->levels.empty()) return state;
    if (state == kWaitingForFirstFrame) {
        if (trackFirstFrame(keyFrame)) (*result.keyFrame)->frameId = static_cast<std::int32_t>(frameId);
        return state;
    }
    ++framesTracked_;
    trackSuccessorFrame(keyFrame);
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
    for (std::size_t t = 0; t < result.trails.size(); ++t) {
        const SlamTrail& trail = *result.trails[t];
        const Point2d_<int>& at = trail.currentIndex >= 0 ? trail.currentPixel : trail.firstPixel;
        int best = -1, bestDistance = std::numeric_limits<int>::max(), second = std::numeric_limits<int>::max();
        grid.around(static_cast<float>(at.x), static_cast<float>(at.y), [&](int i) {
            const auto& p = frame.interestPoints[static_cast<std::size_t>(i)].coordsPixel;
            const float dx = p[0] - static_cast<float>(at.x), dy = p[1] - static_cast<float>(at.y);
            if (dx * dx + dy * dy > radius * radius) return;
            const int d = descriptorDistance(trail.descriptor, descriptors.data + stride * i, length);
            if (d < bestDistance) {
                second = bestDistance;
                bestDistance = d;
                best = i;
            } else if (d < second) {
                second = d;
            }
        });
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

SlamDescriptorInitializer::StereoInitData SlamDescriptorInitializer::packTrails(int width, int height) const {
    StereoInitData data;
    for (const auto& trail : result.trails) {
        if (!trail->active) continue;
        data.firstPoints.emplace_back(static_cast<float>(trail->firstPixel.x), static_cast<float>(trail->firstPixel.y));
        data.currentPoints.emplace_back(static_cast<float>(trail->currentPixel.x),
                                        static_cast<float>(trail->currentPixel.y));
        const float w = 1.0f / static_cast<float>(trail->matchLevel + 1);
        data.pointWeights.emplace_back(w, w);
        data.matchDistances.push_back(static_cast<float>(trail->matchDistance));
    }
    data.poseConfig.maxIterations = kHomographyIterations;
    data.poseConfig.referenceWidth = data.poseConfig.cameraWidth = width;
    data.poseConfig.referenceHeight = data.poseConfig.cameraHeight = height;
    return data;
}

bool SlamDescriptorInitializer::tryInitStereo(const StereoInitData&, KeyFrame&) { return false; }

}  // namespace ostrel
