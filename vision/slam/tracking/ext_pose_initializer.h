#pragma once

// The initialiser of platform-pose tracking (track mode 5): every frame brings the platform's
// camera pose as its external pose, so the first map is triangulated from two frames at those
// poses, at the platform's scale, and needs no two-view pose estimate. Its result (type 0) holds
// both key frames at their external poses (camera from world), the second one's pose, and one
// trail per triangulated point (indices into the key frames' interest points, the world point).
//
// The rule, frame by frame:
//   1. A frame without record, pyramid or finite external pose is passed over: without the platform's
//      pose it cannot give points at the platform's scale. process() reports the state.
//   2. The first frame with at least kMinFeatures features becomes the first key frame
//      (kWaitingForFirstFrame until then, kWaitingForBaseline after).
//   3. Each later frame whose camera centre lies at least kMinBaseline from the first's is
//      tried with two hypotheses: the pair (first frame, this frame), and the pair (half-way
//      frame, this frame), the half-way frame being the held frame whose camera centre lies
//      closest to the middle of the two (a shorter baseline that sees more of the same view).
//      Each matches the pair (matchPosedPair, both poses known) and triangulates the matches
//      (triangulatePosedMatch). A hypothesis holds with at least kMinPoints points whose median
//      parallax reaches kMinMedianParallaxDegrees: enough baseline for the view's depth.
//   4. The hypothesis that holds with more points wins (the first frame's on a tie); with none,
//      the frame is held (the last kHeldFrames frames) and the initialiser goes on waiting.
// There is no frame limit: the initialiser waits until the user has moved the camera far enough,
// which only the platform's poses can tell. It never reports kFailed.
//
// Threads. The engine calls every operation on the thread of its processing step, one at a
// time. Unless `sequential`, the half-way hypothesis runs as a pool task (high queue) under the
// initialiser's own owner id (a process-wide serial) while the calling thread runs the other;
// process() returns once both have run (runPairOnPool). Both read the frames only.

#include <TooN/se3.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "vision/imagetracking/target_state.h"
#include "vision/map/key_frame.h"
#include "vision/slam/init_result.h"
#include "vision/slam/initializer.h"
#include "vision/slam/slam_trail.h"

namespace ostrel {

class ExtPoseInitializer : public Initializer {
public:
    enum State : int { kWaitingForFirstFrame = 0, kWaitingForBaseline = 1, kInitialized = 2 };

    static constexpr int kMinFeatures = 100;
    static constexpr int kMinPoints = 50;
    static constexpr double kMinMedianParallaxDegrees = 2.0;
    static constexpr float kMinBaseline = 1e-3f;  // platform units
    static constexpr int kHeldFrames = 30;

    // One pair of frames, triangulated.
    struct Hypothesis {
        KeyFrame reference;
        std::vector<std::shared_ptr<SlamTrail>> trails;  // each with its world point
        double medianParallax = 0.0;
        bool holds() const;
    };

    // `name` becomes the unique target name; `sequential` runs both hypotheses on the calling
    // thread.
    ExtPoseInitializer(std::string name, bool sequential);
    ~ExtPoseInitializer() override;

    void initialize() override {}
    int process(KeyFrame& keyFrame, std::int64_t frameId) override;
    InitResult& getResult() override { return result; }
    // Forgets the first and held frames and the result.
    void reset() override;
    // The platform's poses carry the orientation: ignored.
    void updateOrientation(float* /*orientation*/) override {}
    int getState() override { return state; }
    void updateInternalStats(InternalStats& /*stats*/) override {}
    TargetState& getTargetState() override { return targetState; }
    const std::string& getUniqueTargetName() override { return uniqueTargetName; }

    // ---- the steps (public for tests) ----
    // Matches and triangulates `reference` and `current` at their camera-from-world poses.
    static Hypothesis triangulatePair(const KeyFrame& reference, const KeyFrame& current);
    long ownerId() const { return ownerId_; }
    // Which hypothesis the last success took: 0 the first frame's, 1 the half-way frame's.
    int chosenHypothesis() const { return chosen_; }

private:
    // Empty when no held frame lies between the first and `current`.
    std::shared_ptr<KeyFrame> halfWayFrame(const KeyFrame& current) const;

    InitResult result;
    std::string uniqueTargetName;
    TargetState targetState;
    const bool sequential_;
    const long ownerId_;
    std::shared_ptr<KeyFrame> first_;  // empty until the first frame
    std::deque<KeyFrame> held_;
    int state = kWaitingForFirstFrame;
    int chosen_ = -1;
};

}  // namespace ostrel
