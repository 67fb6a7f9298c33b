#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/correlation.h"
#include "vision/base/image.h"
#include "vision/base/image_pyramid.h"
#include "vision/base/layer.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/config/image_tracker_configuration.h"
#include "vision/imagetracking/motion_model.h"
#include "vision/imagetracking/patch/pose_smoothing.h"
#include "vision/imagetracking/target_state.h"
#include "vision/imagetracking/template_optimizer.h"
#include "vision/imagetracking/tracker_base.h"
#include "vision/imagetracking/tracking_point_manager.h"
#include "vision/map/key_frame.h"
#include "vision/map/tracking_point.h"
#include "vision/mapping/scale_estimator.h"
#include "vision/recognition/model2d.h"
#include "vision/slam/bundle_baal.h"
#include "vision/slam/estimator_interface.h"
#include "vision/slam/pose_result.h"
#include "vision/slam/tracking_point_estimation.h"

namespace ostrel {

// Follows one recognised image target, flat or wrapped around a cylinder, from key frame to key
// frame. Each run predicts the pose with the motion model (or from the platform's pose), finds a
// small coarse set and a larger fine set of the target's tracking points by normalised
// cross-correlation of patches cut from the target image at the predicted pose, estimates the
// pose robustly from each set, and for flat targets refines and smooths it by dense template
// alignment. The tracker stays active while either stage succeeds; a lost tracker reports
// isTrackerActive false and its last target state. A stage succeeds only when its inliers span a
// quarter of a flat target each way (inliersSpanTheTarget).
//
// Poses are the target in the camera, in target units: a flat target lies on the plane z = 1 of
// its frame, centred, its longer side 1. A flat target's reported pose (target state) is the
// tracked pose times flatTargetTransform().
//
// Working counts are kept within [0, MAX_NUM_PATCHES] and patch sizes within [1, 64] whatever a
// configuration text gives, since they size and index the patch buffers.
//
// Driven by the engine service on its processing thread, one call at a time; no lock.
class PatchTracker : public TrackerBase {
public:
    using HandOverCallback =
        std::function<void(std::int64_t datasetId, int serialNumber, Model2d& model, const TooN::SE3<float>& pose)>;

    // Keeps a copy of `camera` and `config`; `callback` may be empty.
    PatchTracker(const CameraModel_<float>& camera, const std::string& name, int serialNumber, std::int64_t datasetId,
                 const ImageTrackerConfiguration& config, HandOverCallback callback);
    ~PatchTracker() override;

    // --- The tracker interface.
    // Starts from a recognition result (its model and pose); the tracker is active at once,
    // unless the pose has an entry that is not a finite number (then it reports the target lost).
    void initTracking(InitResult& result) override;
    // Tracks one key frame (four pyramid levels, its camera model set; the previous frame's
    // gradient levels when optical flow is used) and returns isTrackerActive().
    bool run(KeyFrame& frame) override;
    // The next run starts over from its predicted pose; forgets motion and metric scale.
    void reset() override;
    void init(int width, int height, const norvaso::sdk::ColorCameraFrameMetadata& metadata) override;
    void stop() override;
    // Appends this tracker's record of the last frame to the newest frame entry of `stats`
    // (which must have one) and the target's reference entry once per target name.
    void updateInternalStats(InternalStats& stats) override;
    TargetState& getTargetState() override { return targetState; }
    const std::string& getUniqueTargetName() override { return uniqueTargetName; }
    void updateOrientation(float* orientation) override;
    void stopTracking() override;
    // The amounts of the power mode from the next frame on; the target keeps its own type's
    // values. Patch buffers and the pose estimator stay as built.
    void setLowPowerMode(bool lowPower) override;
    bool isTrackerActive() const override { return coarseTracked || fineTracked; }
    double getTrackerTime() const override { return static_cast<double>(trackerTime); }
    bool isExtended() override { return model->extended; }
    norvaso::sdk::Rectangle<int> getBoundingBox() override;
    bool isFirstRun() const override { return firstRun; }
    // Updates the points' tracking scores unless the target leaves the frame or its points fall
    // on another tracker's marks in `mask`.
    void prepareForNextFrame(const Layer<unsigned char>& mask) override;

    // --- Set-up and configuration.
    // (Re)starts tracking of `newModel` at `pose`.
    void setupTracking(Model2d& newModel, const TooN::SE3<float>& pose);
    // Adapts the coarse and fine amounts to the engine's smoothed patch-tracking time (ms):
    // slower than 20 ms lowers the effort toward the low-power amounts, faster raises it; fast
    // motion moves points from the fine to the coarse stage. Only with USE_DYNAMIC_CONFIG and
    // from the fifth frame after set-up.
    void setTrackingConfig(float frameTime);

    // --- Frame tracking.
    void prepareTracking(KeyFrame& frame, TooN::SE3<float>& pose);
    // Predicts where the target's points lie in the frame (which needs its levels) at `pose`.
    void predictPoints(KeyFrame& frame, const TooN::SE3<float>& pose);
    // The stages of one frame; true when coarseTracked or fineTracked.
    bool trackPoints(KeyFrame& frame, TooN::SE3<float> pose);
    // The first pose after recognition from up to NUM_INIT_POINTS fine points (a flat target's
    // predicted first from its coarse points, which trackPoints searches first).
    bool trackInitialPoints(TooN::SE3<float>& pose, const CameraModel_<float>& frameCamera);
    bool trackPointsCoarse();
    bool trackPointsFine();
    // Searches patch i of buffer set `bufferSet` for point i around its predicted position on
    // its own level (at most 3). On the first run true when more than a fifth of the points with
    // a valid search window matched, otherwise when at least MIN_INLIERS matched. meanScore: the
    // mean score of the matched points (0 when none).
    bool calcFlowWithPatches(std::vector<TrackingPoint*>& points, int patchSize, int searchRadius, double& meanScore,
                             int bufferSet, bool useOpticalFlow, bool coarseStage);
    // Lucas-Kanade refinement on level 0 from the point's position in the previous frame.
    bool trackPatchWithOptFlow(TrackingPoint* point);
    // The mirror ambiguity of a flat target's pose: takes the reflected candidate on the second
    // consecutive frame in which it explains the points clearly better. A candidate not taken
    // leaves every point's found and inlier flags as the fine pose set them; a fine pose not
    // tilted about both axes is kept without estimating the candidate.
    void calculateSecondPose(std::vector<TrackingPoint*>& points, const PoseResult& first, bool& updateMotionModel);

    // --- Patch extraction (patch i of the buffer set for point i of the list).
    // Flat targets: the target image warped by the pose's homography, at each point's level.
    void extractPatches(std::vector<TrackingPoint*>& points, bool bilinear, int a, std::vector<unsigned char>& buffers,
                        bool skipFound);
    // Cylinder targets: the visible target rendered into the frame's level-1 geometry at the
    // current pose, with its coverage mask; level 0 empty, levels 2 to 4 by halving.
    void createWarpPyramidAndMask(std::vector<Image<unsigned char>>& pyramid, std::vector<Image<unsigned char>>& maskPyramid,
                                  const CameraModel_<float>& frameCamera);
    // Cylinder targets: cuts the patches from the warp pyramid and removes points whose window
    // leaves it or carries too little target content (fewer than 48 mask pixels, or an intensity
    // range below 50). level -1: every point at its own level.
    void extractCylinderPatchesFromPyramid(std::vector<TrackingPoint*>& points, int a, std::vector<unsigned char>& buffers,
                                           const std::vector<Image<unsigned char>>& pyramid,
                                           const std::vector<Image<unsigned char>>& maskPyramid, int level,
                                           bool skipFound);

    // --- Pose, scale and target state.
    void estimatePoseTemplateAndSmoothing(const KeyFrame& frame);
    // What follows the template alignment: ok its outcome, `optimized` the pose it left, S its
    // change against the reference pose (poseChange). Marks disagreeing or failed refinements
    // unstable; otherwise blends the optimized pose in and smooths the recent poses, each carried
    // forward to this frame by the motion model's velocity first.
    void applyTemplateRefinement(bool ok, TooN::SE3<float> optimized, double S);
    // Shifts the coarse points' predictions by the whole target's measured level-3 motion when
    // it is more than 2 level-3 pixels.
    void calculateTargetOffset();
    void updateActiveFrameRegion();
    void getActiveFrameRegion(std::vector<TooN::Vector<2, float>>& out);
    float getTargetSizeInFrame();
    void updateTargetState(KeyFrame& frame);
    void updateScaleAndTargetPose(KeyFrame& frame, const TooN::SE3<float>& reported);
    // Marks the target's outline and its found points into the engine's tracking mask.
    void drawTrackingMask(Layer<unsigned char>& mask, unsigned char id);
    void updateTrackingScores(std::vector<TrackingPoint*>& points);
    // currentPose times F for a flat target, currentPose for a cylinder.
    TooN::SE3<float> reportedPose() const;

    bool cylinder() const { return model->targetType == 1; }

    // Members in the order of their construction.
    TooN::SE3<float> currentPose, filteredPose, coarsePose, finePose, previousPose;
    std::vector<TooN::Vector<2, float>> activeFrameRegion;
    float targetAreaInFrame = 0.0f;
    // The frame's camera, which pointManager reads through its reference.
    CameraModel_<float> camera;
    TrackingPointManager pointManager;
    std::vector<TrackingPoint*> coarsePoints, finePoints;
    // Set 0: the fine stage; set 1: the coarse stage and the first pose. patchSize^2 bytes per
    // patch, maxPatches patches per set.
    std::array<std::vector<unsigned char>, 2> patchBuffers;
    int patchSize = 8;
    int maxPatches = 0;
    KeyFrame currentFrame, previousFrame;
    ImagePyramid targetPyramid, targetMaskPyramid;
    std::vector<Image<unsigned char>> warpPyramid, warpMaskPyramid;
    std::unique_ptr<EstimatorInterface> poseEstimator;
    // The estimator of the first pose after recognition; one per tracker.
    BundleBaal initialPoseEstimator;
    Model2d model;
    MotionModel motionModel{false};
    bool firstRun = false, warmingUp = false, needsSetup = false;
    unsigned char maskId = 0;
    bool regionConflict = false;
    int frameCount = 0;
    float effort = 1.0f;
    float motionShift = 0.0f;
    float rgbdScale = -1.0f;
    bool coarseTracked = false, fineTracked = false;
    float templateCost = 0.0f;
    int templateSteps = 0;
    int coarsePointCount = 0, finePointCount = 0, coarseRadius = 0, fineRadius = 0;
    TargetState targetState;
    std::string uniqueTargetName;
    int serialNumber = 0;
    std::int64_t datasetId = 0;
    HandOverCallback handOverCallback;
    int trackerTime = 0;         // whole milliseconds of the last run
    double lastRunTime = 0.0;    // milliseconds of the last run, as measured
    TemplateOptimizer templateOptimizer;
    ImageTrackerConfiguration config;
    std::vector<PoseVector> poseHistory;
    std::vector<double> changeHistory;
    int secondPoseCount = 0;
    bool poseUnstable = false;
    int stableCount = 0;
    TooN::SE3<float> targetInWorld;
    bool targetInWorldKnown = false;
    std::vector<TooN::Vector<3, float>> worldPositionHistory;
    ScaleEstimator scaleEstimator{200};
    double metricScale = -1.0;
    int externalPoseFrames = 0;
    float lastOccludedFraction = 0.0f;

private:
    // Sets the working amounts from `config`, within [0, maxPatches].
    void takeAmountsFromConfig();
    // Refines `pose` with `estimator` from the found points of `points` seen through the current
    // frame's camera; copies each point's inlier flag back.
    PoseResult estimateFromFoundPoints(EstimatorInterface& estimator, const std::vector<TrackingPoint*>& points,
                                       TooN::SE3<float>& pose);
    // The predicted pose from the platform's pose and the target's place in its world.
    TooN::SE3<float> poseFromExternal(const KeyFrame& frame) const;
    // Whether the frame carries a platform pose of finite numbers; any other is ignored.
    bool hasUsableExternalPose(const KeyFrame& frame) const;
    // Whether the inliers among `points` span kMinInlierSpan of a flat target's width and of its
    // height (always for a cylinder): the pose of a target almost out of the frame, known from a
    // strip of it, swings far off while its few points still agree with it.
    bool inliersSpanTheTarget(const std::vector<TrackingPoint*>& points) const;
    static constexpr float kMinInlierSpan = 0.25f;
    const Level& searchLevel(int level) const;

    // Scratch reused from frame to frame.
    TrackingPointEstimation estimation_;
    std::vector<bool> foundFlags_, inlierFlags_;
    TrackingPoint projectionScratch_;
    std::shared_ptr<norvaso::sdk::Rectangle<int>> kltRegion_;
    std::vector<coord2di> offsetSamples_;
    std::vector<TooN::Vector<2, float>> maskOutline_;
    std::vector<TrackingPoint*> handedScratch_;
    std::vector<PoseVector> blendScratch_, carriedScratch_;
    // The key of this tracker's points in the shared statistics (empty before the first pass).
    std::string statsKey_;
};

// The grid step of the level-3 offset search for a target covering `area` frame pixels^2: 1 up
// to 2560, then R - 1 for the smallest R >= 2 with area / 8 / (R (R - 1)) <= 320 (1 while that
// is below 2).
int targetOffsetGridStep(float area);

}  // namespace ostrel
