#pragma once

// The initialiser of instant tracking from one frame (track modes 2 and 7): the frame's interest
// points are placed on a plane one unit in front of the camera, and the map starts from that
// frame (result type 1).
//
// The plane is the world plane z = 0. Its orientation comes from the device orientation of the
// last updateOrientation (a camera-from-plane rotation, the plane orientation angle already
// applied by the engine): the camera pose is that rotation with the translation (0, 0, 1), so
// the optical axis meets the plane's origin at distance 1. Without an orientation the plane
// faces the camera (identity rotation). An interest point whose viewing ray meets the plane
// behind the camera, or further than kMaxDistance away, is left out; the first frame that
// places at least kMinPoints points succeeds (process() returns 2), earlier frames report that
// it is still working.
//
// Statistics (updateInternalStats): a 3-D target record of the last frame - valid once
// initialised, with the key frame's pose and its placed points; the run time of the last
// process(); per pyramid level the frame's interest points (attempted) and those placed (found).
//
// Threads: the engine calls every operation on the thread of its processing step, one at a
// time.

#include <TooN/se3.h>

#include <array>
#include <cstdint>
#include <string>

#include "vision/imagetracking/target_state.h"
#include "vision/slam/init_result.h"
#include "vision/slam/initializer.h"

namespace ostrel {

class InstantInitializer : public Initializer {
public:
    static constexpr int kMinPoints = 100;
    static constexpr float kMaxDistance = 20.0f;

    enum State : int { kWaiting = 0, kInitialized = 2 };

    // An empty `targetName` takes INSTANT_TARGET_NAME.
    explicit InstantInitializer(std::string targetName);

    void initialize() override {}
    int process(KeyFrame& keyFrame, std::int64_t frameId) override;
    InitResult& getResult() override { return result; }
    // Forgets the result; the orientation stays.
    void reset() override;
    // 16 floats row by row: a camera-from-plane transform, of which the rotation is taken. An
    // array whose first value is 0 (no orientation) or that holds a value that is not finite is
    // ignored.
    void updateOrientation(float* orientation) override;
    int getState() override { return state; }
    void updateInternalStats(InternalStats& stats) override;
    TargetState& getTargetState() override { return targetState; }
    const std::string& getUniqueTargetName() override { return uniqueTargetName; }

    // The camera pose the next success gives: camera from world.
    TooN::SE3<float> startPose() const;

private:
    InitResult result;
    std::string uniqueTargetName;
    TargetState targetState;
    TooN::SO3<float> planeRotation_;
    int state = kWaiting;
    // For the statistics, of the last process().
    double runtimeMs_ = 0.0;
    std::array<int, 4> attempted_{};
    std::array<int, 4> placed_{};
};

}  // namespace ostrel
