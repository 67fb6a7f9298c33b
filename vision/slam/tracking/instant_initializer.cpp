#include "vision/slam/tracking/instant_initializer.h"

#include <cmath>
#include <memory>

#include "vision/config/instant_target_name.h"
#include "vision/slam/tracking/initializer_statistics.h"
#include "vision/slam/tracking/trail_building.h"

namespace ostrel {

InstantInitializer::InstantInitializer(std::string targetName)
    : uniqueTargetName(targetName.empty() ? INSTANT_TARGET_NAME : std::move(targetName)) {
    targetState.targetName = uniqueTargetName;
    result.type = 1;
}

TooN::SE3<float> InstantInitializer::startPose() const {
    return TooN::SE3<float>(planeRotation_, TooN::makeVector(0.0f, 0.0f, 1.0f));
}

int InstantInitializer::process(KeyFrame& keyFrame, std::int64_t frameId) {
    if (state == kInitialized) return kSucceeded;
    if (keyFrame.get() == nullptr || keyFrame->levels.empty()) return kWaiting;
    const StepTimer timer(runtimeMs_);
    const TooN::SE3<float> pose = startPose();
    auto trails = placeOnPlane(*keyFrame, pose, 0.0f, kMaxDistance, nullptr);
    countPerLevel(*keyFrame, trails, attempted_, placed_);
    if (static_cast<int>(trails.size()) < kMinPoints) return kWaiting;

    auto first = ownKeyFrame(keyFrame);
    first->setCamFromWorld(pose);
    (*first)->frameId = static_cast<std::int32_t>(frameId);
    result.keyFrame = std::move(first);
    result.secondKeyFrame.reset();
    result.pose = pose;
    result.type = 1;
    result.trails = std::move(trails);
    state = kInitialized;
    return kSucceeded;
}

void InstantInitializer::reset() {
    result = InitResult();
    result.type = 1;
    state = kWaiting;
}

void InstantInitializer::updateOrientation(float* m) {
    if (m == nullptr || m[0] == 0.0f) return;
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m[i])) return;
    TooN::Matrix<3, 3, float> R;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) R(r, c) = m[4 * r + c];
    planeRotation_ = TooN::SO3<float>(R);  // made orthonormal
}

void InstantInitializer::updateInternalStats(InternalStats& stats) {
    InitializerFigures figures;
    figures.name = uniqueTargetName;
    figures.index = -1;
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
