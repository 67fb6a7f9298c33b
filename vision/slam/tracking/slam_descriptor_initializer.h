#pragma once

// The descriptor initialiser of instant tracking from two views (track mode 10): it follows the
// interest points of a first frame through the frames after it by their descriptors (the
// trails) until the two views show enough parallax, then solves the relative pose and
// triangulates the trails. Its result (type 0) holds both key frames, the second one's pose and
// the trails, those that were triangulated with their world point; the world frame is the first
// camera's, scaled so that the median depth of the points in the first view is 1.
//
// The rule, frame by frame:
//   1. First frame: the first frame with at least kMinFirstFrameFeatures interest points starts
//      the trails (one per interest point); before it, process() reports kWaitingForFirstFrame.
//   2. Each following frame: every trail is searched among the frame's interest points within
//      kSearchRadius (level-0 pixels, times the frame's width / 640) of its latest position,
//      at a descriptor distance of at most kMaxMatchDistance and below kMatchRatio times the
//      second best; a frame's interest point goes to the trail it matches best. The frame limit:
//      after kMaxFrames frames without success process() returns kFailed (3).
//   3. The matched trails' positions are refined to sub-pixel precision against the first frame
//      (TrailRefiner, trail_refinement.h); a trail it refuses keeps its matched pixel.
//   4. On every frame with at least kMinActiveTrails active trails the two views are tried
//      (tryInitStereo): a homography (StereoInitializer::calculatePose on the packed trails,
//      kHomographyIterations samples, the camera's intrinsics as its metadata) and an essential
//      matrix (at most kRansacIterations eight-point hypotheses on the normalised coordinates,
//      fewer once the best one's inlier share makes a clean sample 99.9 % certain, scored by the
//      level-weighted transfer errors, see two_view_geometry.h), concurrently on the
//      compute engine's pool unless `sequential`.
//   5. Each hypothesis whose best candidate pose triangulates kMinTriangulated inliers in front of
//      both cameras, unambiguously (kAmbiguityRatio), with half the minimum parallax, is refined
//      (refineTwoView: the two-view adjustment over all its inliers, the inliers chosen again
//      under the adjusted pose, at most kRefinementRounds rounds of kRefinementIterations steps)
//      and then judged: kMinTriangulated triangulated trails with a median parallax of
//      kMinParallaxDegrees (a pure rotation never has it). The essential matrix's is taken when
//      its points stand off one plane by more than kPlaneThickness (planeThickness); otherwise
//      the homography's, whose decomposition is the right start on a plane; the essential
//      matrix's when the homography's fails. When the essential matrix's refined points stand
//      off a plane but fail the rule, the frame fails without refining the homography's: off a
//      plane its start is refined to the same free reconstruction.
// Work per frame is bounded: matching is local, RANSAC has kRansacIterations hypotheses.
//
// Statistics (updateInternalStats): a 3-D target record of the last frame - valid once
// initialised, with the second key frame's pose; the run time of the last process(); the key
// frames and triangulated trails of the result; per pyramid level the trails searched (by their
// latest level), those matched in the last frame and the inliers of the last attempt's chosen
// hypothesis (by match level). The live trails' first and latest positions become the shared
// start and end points, the status lines read "Initializing..   Parallax: <median parallax of
// the last attempt, degrees>, Inliers: <its inliers>" and "Alive: <active trails> Triang.:
// <triangulated> (<their share of the alive ones>%) FS: <frames since the first frame>".
//
// Threads. The engine calls every operation on the thread of its processing step, one at a
// time. The homography attempt runs as a pool task (high queue) under the initialiser's own
// owner id, a process-wide serial; process() waits for it before returning, reset() and the
// destructor stop the owner's tasks.

#include <TooN/se3.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sdk/foundation/camera_frame.h"
#include "vision/base/point2d.h"
#include "vision/imagetracking/target_state.h"
#include "vision/map/key_frame.h"
#include "vision/slam/init_result.h"
#include "vision/slam/initializer.h"
#include "vision/slam/pose_config.h"
#include "vision/slam/slam_trail.h"
#include "vision/slam/tracking/trail_refinement.h"
#include "vision/slam/tracking/two_view_geometry.h"

namespace ostrel {

class SlamDescriptorInitializer : public Initializer {
public:
    // The correspondences of the active trails for one two-view attempt; both attempts read it.
    struct StereoInitData {
        StereoInitData();
        // Index-aligned: entry i of each belongs to the same trail.
        std::vector<Point2d_<float>> firstPoints;
        std::vector<Point2d_<float>> currentPoints;
        // (w, w) with w = 1 / (matchLevel + 1).
        std::vector<std::pair<float, float>> pointWeights;
        std::vector<float> matchDistances;
        PoseConfig poseConfig;
        norvaso::sdk::ColorCameraFrameMetadata metadata;
    };

    // What getState() reports.
    enum State : int {
        kWaitingForFirstFrame = 0,
        kTracking = 1,
        kInitialized = 2,
        kGaveUp = 3,
    };

    static constexpr int kMinFirstFrameFeatures = 100;
    static constexpr int kMaxFrames = 30;
    static constexpr float kSearchRadius = 80.0f;
    static constexpr int kMaxMatchDistance = 64;
    static constexpr float kMatchRatio = 0.8f;
    static constexpr int kMinActiveTrails = 50;
    static constexpr int kRansacIterations = 200;
    static constexpr float kAmbiguityRatio = 0.75f;
    static constexpr int kMinTriangulated = 40;
    static constexpr float kMinParallaxDegrees = 4.0f;
    static constexpr double kPlaneThickness = 0.15;
    static constexpr int kRefinementIterations = 30;
    static constexpr int kRefinementRounds = 4;
    // The first of PoseConfig's integers: the homography search's bound on its samples.
    static constexpr int kHomographyIterations = 200;

    // `targetName` becomes the unique target name. `sequential` runs the two attempts one after
    // the other on the calling thread.
    SlamDescriptorInitializer(std::string targetName, bool sequential);
    // Stops the owner's pool tasks, then destroys the result with its trails.
    ~SlamDescriptorInitializer() override;

    void initialize() override;
    int process(KeyFrame& keyFrame, std::int64_t frameId) override;
    InitResult& getResult() override { return result; }
    // Forgets the trails and waits for a new first frame.
    void reset() override;
    // Two views need no orientation: ignored.
    void updateOrientation(float* orientation) override;
    int getState() override { return state; }
    void updateInternalStats(InternalStats& stats) override;
    TargetState& getTargetState() override { return targetState; }
    const std::string& getUniqueTargetName() override { return uniqueTargetName; }

    // ---- the steps (public for tests) ----

    // Starts the trails at `keyFrame`; false (nothing changed) when it has too few interest
    // points or no camera.
    bool trackFirstFrame(KeyFrame& keyFrame);
    // Matches the trails into `keyFrame`; returns the number of active trails.
    int trackSuccessorFrame(KeyFrame& keyFrame);
    // The sub-pixel positions in `keyFrame` of the active trails' first positions (TrailRefiner),
    // for the next packTrails; returns how many were refined.
    int refineTrails(const KeyFrame& keyFrame);
    // The active trails, packed for the frame size `width` x `height`: each trail's first pixel and
    // its current position, sub-pixel where the last refineTrails refined it, else its pixel.
    StereoInitData packTrails(int width, int height) const;
    // Solves the two views of the first key frame and `current`; on success the result is
    // complete and true is returned.
    bool tryInitStereo(const StereoInitData& data, KeyFrame& current);

    long ownerId() const { return ownerId_; }
    // Which hypothesis the last success took.
    bool usedHomography() const { return usedHomography_; }
    int attempts() const { return attempts_; }

private:
    // The homography attempt, on the pool unless sequential, while `essential` runs here.
    TwoViewHypothesis runHomographyAttempt(const StereoInitData& data, const CameraModel_<float>& currentCamera,
                                           const std::vector<TwoViewMatch>& matches, const TwoViewSettings& settings,
                                           const std::function<TwoViewHypothesis()>& essential,
                                           TwoViewHypothesis& essentialOut);

    // Keeps the count of `inliers` (per match) per match level for the statistics.
    void noteInliers(const std::vector<char>& inliers, std::size_t matchCount, const std::vector<std::size_t>& trailOf);

    InitResult result;
    // Per trail, in order, the index of its interest point in the first frame.
    std::vector<int> firstFrameIndices;
    TrailRefiner refiner_;
    // Per trail, its sub-pixel position in the latest frame; empty before the first refineTrails.
    std::vector<std::optional<Point2d_<float>>> refinedCurrent_;
    std::string uniqueTargetName;
    TargetState targetState;

    const bool sequential_;
    const long ownerId_;
    const std::int32_t taskType_;
    bool usedHomography_ = false;
    int state = kWaitingForFirstFrame;
    int framesTracked_ = 0;
    int activeTrails_ = 0;
    int attempts_ = 0;
    // For the statistics: the last process()'s run time and the last attempt's figures.
    double runtimeMs_ = 0.0;
    double attemptParallaxDegrees_ = 0.0;
    int attemptInliers_ = 0;
    std::array<int, 4> attemptInlierLevels_{};
};

}  // namespace ostrel
