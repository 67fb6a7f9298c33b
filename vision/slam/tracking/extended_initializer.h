#pragma once

// The initialiser of extended tracking of an image target: from the target's pose in a frame
// the interest points that lie on the target become points of a map whose world frame is the
// target's (result type 2 with the target index), so that tracking goes on when the target
// leaves the view.
//
// The pose is camera from target; the target lies on the plane z = 1 of its frame, centred on
// (0, 0, 1), its longer side 1 long. Its extent is that of the result's target size when the
// engine set one (targetWidth, targetHeight above 0), else the square of side 1. An interest
// point whose viewing ray meets the target plane in front of the camera within the extent
// becomes a point; the first frame that places at least kMinPoints points succeeds (process()
// returns 2), earlier frames report that it is still working. The frame is taken at the pose
// given at construction: the engine creates the initialiser for the frame the pose belongs to.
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

class ExtendedInitializer : public Initializer {
public:
    static constexpr int kMinPoints = 30;

    enum State : int { kWaiting = 0, kInitialized = 2 };

    ExtendedInitializer(std::string name, const TooN::SE3<float>& pose, std::int32_t targetIndex);

    void initialize() override {}
    int process(KeyFrame& keyFrame, std::int64_t frameId) override;
    InitResult& getResult() override { return result; }
    // Forgets the placed points; the pose and target index stay.
    void reset() override;
    // The target's pose gives the plane: ignored.
    void updateOrientation(float* orientation) override;
    int getState() override { return state; }
    void updateInternalStats(InternalStats& stats) override;
    TargetState& getTargetState() override { return targetState; }
    const std::string& getUniqueTargetName() override { return uniqueTargetName; }

private:
    InitResult result;
    std::string uniqueTargetName;
    TargetState targetState;
    TooN::SE3<float> pose_;
    int state = kWaiting;
    // For the statistics, of the last process().
    double runtimeMs_ = 0.0;
    std::array<int, 4> attempted_{};
    std::array<int, 4> placed_{};
};

}  // namespace ostrel
