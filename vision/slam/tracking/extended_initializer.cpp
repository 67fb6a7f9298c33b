#include "vision/slam/tracking/extended_initializer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "vision/slam/tracking/initializer_statistics.h"
#include "vision/slam/tracking/trail_building.h"

namespace ostrel {

namespace {

// Farthest a point on the target can be from the camera: the target is a unit in size, so a
// grazing ray that meets its plane further away missed it anyway.
constexpr float kMaxDistance = 100.0f;

}  // namespace

ExtendedInitializer::ExtendedInitializer(std::string name, const TooN::SE3<float>& pose, std::int32_t targetIndex)
    : uniqueTargetName(std::move(name)), pose_(pose) {
    targetState.targetName = uniqueTargetName;
    result.type = 2;
    result.targetIndex = targetIndex;
    result.pose = pose;
}

int ExtendedInitializer::process(KeyFrame& keyFrame, std::int64_t frameId) {
    if (state == kInitialized) return kSucceeded;
    if (keyFrame.get() == nullptr || keyFrame->levels.empty()) return kWaiting;
    const StepTimer timer(runtimeMs_);

    // Half the target's extent along x and y, its longer side 1.
    float halfX = 0.5f, halfY = 0.5f;
    if (result.targetWidth > 0 && result.targetHeight > 0) {
        const float longer = static_cast<float>(std::max(result.targetWidth, result.targetHeight));
        halfX = 0.5f * static_cast<float>(result.targetWidth) / longer;
        halfY = 0.5f * static_cast<float>(result.targetHeight) / longer;
    }
    auto trails = placeOnPlane(*keyFrame, pose_, 1.0f, kMaxDistance,
                               [&](float x, float y) { return std::fabs(x) <= halfX && std::fabs(y) <= halfY; });
    countPerLevel(*keyFrame, trails, attempted_, placed_);
    if (static_cast<int>(trails.size()) < kMinPoints) return kWaiting;

    auto first = ownKeyFrame(keyFrame);
    first->setCamFromWorld(pose_);
    (*first)->frameId = static_cast<std::int32_t>(frameId);
    result.keyFrame = std::move(first);
    result.secondKeyFrame.reset();
    result.pose = pose_;
    result.type = 2;
    result.trails = std::move(trails);
    state = kInitialized;
    return kSucceeded;
}

void ExtendedInitializer::reset() {
    result.keyFrame.reset();
    result.secondKeyFrame.reset();
    result.trails.clear();
    result.pose = pose_;
    state = kWaiting;
}

void ExtendedInitializer::updateOrientation(float*) {}

void ExtendedInitializer::updateInternalStats(InternalStats& stats) {
    InitializerFigures figures;
    figures.name = uniqueTargetName;
    figures.index = result.targetIndex;
    figures.succeeded = state == kInitialized;
    figures.quality = figures.succeeded ? 2 : 0;
    if (figures.succeeded) figures.pose = result.pose;
    figures.runtimeMs = runtimeMs_;
    figures.keyFrames = result.keyFrame ? 1 : 0;
    figures.points = static_cast<int>(result.trails.size());
    figures.attempted = attempted_;
    figures.found = placed_;
    appendInitializerRecord(stats, figures);
}

}  // namespace ostrel
