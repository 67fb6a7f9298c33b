#include "vision/slam/tracking/ext_pose_initializer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <utility>

#include "vision/base/thread_pool.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/mapping/mappers/map_records.h"
#include "vision/mapping/mappers/point_triangulation.h"
#include "vision/mapping/mappers/posed_pair_matching.h"
#include "vision/slam/tracking/pool_pair.h"

namespace ostrel {

namespace {

// Owner ids of these initialisers: apart from the mappers' and the descriptor initialisers'.
constexpr long kOwnerIdBase = 1L << 43;
std::atomic<long> g_nextOwnerId{0};

float centreDistance(const KeyFrame& a, const KeyFrame& b) {
    const TooN::Vector<3, float> d = cameraCentre(a.getCamFromWorld()) - cameraCentre(b.getCamFromWorld());
    return std::sqrt(d * d);
}

// Interest-point index by position: the feature points are rebuilt from the interest points.
std::map<std::pair<float, float>, int> interestPointIndex(const KeyFrame& keyFrame) {
    std::map<std::pair<float, float>, int> index;
    const auto& points = keyFrame->interestPoints;
    for (std::size_t i = 0; i < points.size(); ++i) {
        index.emplace(std::make_pair(points[i].coordsPixel[0], points[i].coordsPixel[1]), static_cast<int>(i));
    }
    return index;
}

}  // namespace

bool ExtPoseInitializer::Hypothesis::holds() const {
    return static_cast<int>(trails.size()) >= kMinPoints && medianParallax >= kMinMedianParallaxDegrees;
}

ExtPoseInitializer::ExtPoseInitializer(std::string name, bool sequential)
    : uniqueTargetName(std::move(name)),
      sequential_(sequential),
      ownerId_(kOwnerIdBase + g_nextOwnerId.fetch_add(1, std::memory_order_relaxed)) {
    targetState.targetName = uniqueTargetName;
    result.type = 0;
}

ExtPoseInitializer::~ExtPoseInitializer() {
    if (!sequential_) cmp::ComputeEngine::get_instance()->getThreadPool()->stopForId(ownerId_);
}

void ExtPoseInitializer::reset() {
    result = InitResult();
    first_.reset();
    held_.clear();
    state = kWaitingForFirstFrame;
    chosen_ = -1;
}

ExtPoseInitializer::Hypothesis ExtPoseInitializer::triangulatePair(const KeyFrame& reference, const KeyFrame& current) {
    Hypothesis hypothesis;
    hypothesis.reference = reference;
    const PosedMatchSettings settings;
    const auto referenceIndex = interestPointIndex(reference);
    const auto currentIndex = interestPointIndex(current);
    std::vector<double> parallaxes;
    for (const PosedMatch& match : matchPosedPair(reference, current, settings)) {
        double parallax = 0.0;
        const auto X = triangulatePosedMatch(reference, current, match, settings, &parallax);
        if (!X) continue;
        const FeaturePoint& a = *reference->featurePoints[static_cast<std::size_t>(match.first)];
        const FeaturePoint& b = *current->featurePoints[static_cast<std::size_t>(match.second)];
        const auto ia = referenceIndex.find({a.coordsPixel[0], a.coordsPixel[1]});
        const auto ib = currentIndex.find({b.coordsPixel[0], b.coordsPixel[1]});
        if (ia == referenceIndex.end() || ib == currentIndex.end()) continue;
        auto trail = std::make_shared<SlamTrail>();
        trail->firstPixel = {static_cast<int>(a.coordsPixel[0]), static_cast<int>(a.coordsPixel[1])};
        trail->currentPixel = {static_cast<int>(b.coordsPixel[0]), static_cast<int>(b.coordsPixel[1])};
        trail->worldPoint = TooN::makeVector(static_cast<float>((*X)[0]), static_cast<float>((*X)[1]),
                                             static_cast<float>((*X)[2]));
        trail->descriptor = b.descriptor;
        trail->matchLevel = b.level;
        trail->firstLevel = a.level;
        trail->firstIndex = ia->second;
        trail->currentLevel = b.level;
        trail->currentIndex = ib->second;
        trail->matchDistance = static_cast<std::int32_t>(match.distance);
        trail->angle = b.angle;
        trail->response = b.response;
        trail->active = true;
        hypothesis.trails.push_back(std::move(trail));
        parallaxes.push_back(parallax);
    }
    if (!parallaxes.empty()) {
        auto middle = parallaxes.begin() + static_cast<std::ptrdiff_t>(parallaxes.size() / 2);
        std::nth_element(parallaxes.begin(), middle, parallaxes.end());
        hypothesis.medianParallax = *middle;
    }
    return hypothesis;
}

std::shared_ptr<KeyFrame> ExtPoseInitializer::halfWayFrame(const KeyFrame& current) const {
    if (!first_) return nullptr;
    const TooN::Vector<3, float> middle =
        0.5f * (cameraCentre(first_->getCamFromWorld()) + cameraCentre(current.getCamFromWorld()));
    std::shared_ptr<KeyFrame> best;
    float bestDistance = 0.0f;
    for (const KeyFrame& k : held_) {
        if (centreDistance(k, current) < kMinBaseline || centreDistance(k, *first_) < kMinBaseline) continue;
        const TooN::Vector<3, float> d = cameraCentre(k.getCamFromWorld()) - middle;
        const float distance = std::sqrt(d * d);
        if (!best || distance < bestDistance) {
            best = std::make_shared<KeyFrame>(k);
            bestDistance = distance;
        }
    }
    return best;
}

int ExtPoseInitializer::process(KeyFrame& keyFrame, std::int64_t /*frameId*/) {
    if (state == kInitialized) return state;
    if (keyFrame.get() == nullptr || keyFrame->levels.empty() || !hasUsableExternalPose(keyFrame)) return state;
    keyFrame.setCamFromWorld(keyFrame.getExternalPose());
    if (!first_) {
        if (static_cast<int>(keyFrame->featurePoints.size()) < kMinFeatures) return state;
        first_ = std::make_shared<KeyFrame>(keyFrame);
        state = kWaitingForBaseline;
        return state;
    }
    if (centreDistance(keyFrame, *first_) < kMinBaseline) return state;

    Hypothesis fromFirst, fromHalfWay;
    const std::shared_ptr<KeyFrame> halfWay = halfWayFrame(keyFrame);
    const auto firstAttempt = [&] { fromFirst = triangulatePair(*first_, keyFrame); };
    const auto halfWayAttempt = [&] {
        if (halfWay) fromHalfWay = triangulatePair(*halfWay, keyFrame);
    };
    if (sequential_ || !halfWay) {
        firstAttempt();
        halfWayAttempt();
    } else {
        runPairOnPool(ownerId_, initialiserTaskType(ownerId_), "EXT POSE INIT HYPOTHESIS", halfWayAttempt,
                      firstAttempt);
    }

    const bool firstHolds = fromFirst.holds(), halfWayHolds = fromHalfWay.holds();
    if (!firstHolds && !halfWayHolds) {
        held_.push_back(keyFrame);
        if (static_cast<int>(held_.size()) > kHeldFrames) held_.pop_front();
        return state;
    }
    const bool takeHalfWay = halfWayHolds && (!firstHolds || fromHalfWay.trails.size() > fromFirst.trails.size());
    Hypothesis& chosen = takeHalfWay ? fromHalfWay : fromFirst;
    chosen_ = takeHalfWay ? 1 : 0;
    result.type = 0;
    result.keyFrame = std::make_shared<KeyFrame>(chosen.reference);
    result.secondKeyFrame = std::make_shared<KeyFrame>(keyFrame);
    result.pose = keyFrame.getCamFromWorld();
    result.trails = std::move(chosen.trails);
    state = kInitialized;
    held_.clear();
    return state;
}

}  // namespace ostrel
