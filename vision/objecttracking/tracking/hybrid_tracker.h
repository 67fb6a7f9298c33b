#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/error.h"
#include "sdk/foundation/value_types.h"
#include "vision/base/image.h"
#include "vision/base/interest_point.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/config/model_based_tracker_configuration.h"
#include "vision/imagetracking/motion_model.h"
#include "vision/imagetracking/target_state.h"
#include "vision/imagetracking/tracker_base.h"
#include "vision/map/container/map.h"
#include "vision/map/key_frame.h"
#include "vision/mapping/mappers/travimo.h"
#include "vision/mapping/scale_estimator.h"
#include "vision/objecttracking/edge_extractor.h"
#include "vision/objecttracking/gradient_match_image.h"
#include "vision/objecttracking/mesh.h"
#include "vision/objecttracking/tracking/joint_feature_edge_optimizer.h"
#include "vision/slam/points/sd_tracking_point_manager.h"
#include "vision/slam/points/sd_tracking_point_selector.h"

namespace ostrel {

// Tracks a known object whose map carries an edge model: every frame it follows the map's
// feature points (KLT from the last frame, descriptor matching for the rest), matches the model
// edges that the GPU pass shows at the predicted pose against the image gradients, and estimates
// the camera-from-object pose from points and edges together in a coarse and a fine pass. It
// keeps a key-frame mapper on the object's map, predicts the next pose with a motion model and
// reports the pose as its target state.
//
// Two ways to start (initTracking): from a relocalisation (result type 3), the tracker reports
// the object from its first tracked frame and deactivates itself on the first lost one; from any
// other type (the engine passes 4 for the alignment pose of a dataset that is not recognised
// visually) the start is external: the first kVerificationFrames tracked frames (more while
// fewer than 3 of the last 5 pass) are checked against the map's key-frame descriptors and not
// reported, and after a loss the tracker starts again from its start pose.
//
// Frames that carry a platform pose E (camera from platform world) teach the tracker the
// object's placement in that world and the map's metric scale; after kFallbackMinTrackedFrames
// tracked frames, up to kMaxFallbackFrames lost frames in a row are then reported at the pose
// that placement predicts. A map scale that is not a finite positive number counts as unknown:
// no prediction, no fallback and no placement comes from it.
//
// Calling order (the engine's; a test driver stands in for it): construction, init, initTracking
// (on the thread that builds the tracker), then per frame prepareForNextFrame and run, one call
// at a time, on the engine's step thread. Every GPU call happens inside prepareForNextFrame and
// run: the edge model's renderer makes its objects there, on that thread. The tracker draws with
// a copy of the map's edge model whose renderer holds a GL context of its own (made through the
// off-screen GPU layer), so trackers of one map may run on different threads; when init finds
// that renderer without a context, gpuStatus() holds the error and every run reports the object
// lost. The mapper runs its
// requests on the shared pool under its own owner id and is stopped by the destructor.
// updateInternalStats runs on the step thread between frames. Nothing throws to the caller.
class HybridTracker : public TrackerBase {
public:
    // The edge threshold of frames in full light; darker frames lower it as their light fails
    // (EdgeExtractor::thresholdInLight): on a cup whose light failed to a third the tracker lost
    // it with 400 feature inliers, as its edges no longer reached the threshold and the passes
    // failed on edge support (43 of 93 model edge points inliers, under half); with a threshold
    // of 40 three in four were, and the cup was followed down to an eighth of the light.
    static constexpr float kEdgeThreshold = 100.0f;
    // The KLT verification patch side (pixels) and the length of the verification phase.
    static constexpr int kPatchSize = 8;
    static constexpr int kVerificationFrames = 5;
    // Feature points drawn by the selector on a first run and on every other frame.
    static constexpr int kFirstRunSelectionFlags = 38;
    static constexpr int kSelectionFlags = 4;
    // Platform fallback: tracked frames needed before, lost frames covered at most.
    static constexpr int kFallbackMinTrackedFrames = 6;
    static constexpr int kMaxFallbackFrames = 5;
    // Alignment history length, and the deviation below which the alignment stays.
    static constexpr std::size_t kAlignmentHistory = 10;
    static constexpr float kAlignmentTolerance = 0.02f;
    // An estimated scale closer than this share to the map scale does not replace it.
    static constexpr double kScaleTolerance = 0.05;
    // Verification: fewer candidate points than this accept the pose.
    static constexpr std::size_t kVerificationMinPoints = 300;
    // Feature support of a tracked frame. Where the map expects texture (at least
    // kTexturedSelection feature points were looked for), edges alone are no proof: clutter in
    // front of the object (a hand, a board) offers edges everywhere, and the passes validate on
    // them. A pose is supported
    //  - by edges that fit strongly (at least kStrongEdgeInlierShare of at least
    //    kStrongEdgeMinimumPoints model edge points are inliers) with at least
    //    kStrongEdgeMinimumFeatureInliers feature inliers;
    //  - otherwise, with at least kMinimumFeatureInliers feature inliers, by a share of the
    //    selection as inliers (kMinimumFeatureInlierShare, or kFirstRunFeatureInlierShare on a
    //    first run, whose selection holds every candidate around the start pose, seen or not);
    //  - or, with as many, when the points found fit (kFoundInlierShare of them are inliers) and
    //    so do the edges, less strictly (kFittingEdgeInlierShare).
    // Why: a dark, finely textured object gives few of the frame's features even in full view
    // (the spider of the material tests: 5 to 20 % of the selection), and a board over part of it
    // leaves 4 to 9 inliers, but there the pose fits nearly all its model edges (86 to 97 %). A
    // share of the selection counts the points a board hides as missing, so a partly hidden
    // object fails it where the points found fit well: the spider with 42 % covered, 17 inliers
    // of 18 found and 85 % of its edges (0.1 % off), or in full view, 59 of 74 and 80 % (0.8 %
    // off). A board hiding the object lends the passes enough edges to validate, yet leaves about
    // a third of the model's edges unmatched (69 % fit on the box's hidden frame, 12 % off); the
    // wrong poses of the spider's fast swing fit 53 % of their edges (10 % off), or 83 % with only
    // 60 % of the points found (4 % off).
    static constexpr std::size_t kTexturedSelection = 20;
    static constexpr std::size_t kMinimumFeatureInliers = 10;
    static constexpr double kMinimumFeatureInlierShare = 0.2;
    static constexpr double kFirstRunFeatureInlierShare = 0.05;
    static constexpr std::size_t kStrongEdgeMinimumPoints = 20;
    static constexpr double kStrongEdgeInlierShare = 0.85;
    static constexpr std::size_t kStrongEdgeMinimumFeatureInliers = 3;
    static constexpr double kFoundInlierShare = 0.75;
    static constexpr double kFittingEdgeInlierShare = 0.75;
    // When the prediction is moved onto the points KLT followed (shiftPredictionByFoundPoints):
    // while the motion model has fewer than kShiftedPredictionHistory frames of history (after
    // one frame the damped model has learnt less than half of the motion), and later whenever
    // the points' median image motion against the prediction exceeds
    // kPredictionDisagreementPixels. The damped model lags where the motion turns (a hand-held
    // camera swinging back and forth, 30 px and more from frame to frame): a prediction 7 to 9 %
    // of the object's size off lets the coarse pass settle further away, and the fine pass does
    // not bring it back within 1 %; the followed points show where the object is. Below the
    // threshold the points' median is KLT noise (a fraction of a pixel on steady frames) and the
    // model's prediction is the better start: moving it by every such median cost accuracy on
    // the slow, far frames. Any threshold from 1.5 to 4 px gave the same poses on the material.
    static constexpr int kShiftedPredictionHistory = 2;
    static constexpr float kPredictionDisagreementPixels = 2.0f;
    // A refinement that moves the pose further than this (relative) is discarded.
    static constexpr float kRefinementMaxChange = 0.1f;
    // Where the pose rests on the feature inliers (featuresCarryThePose: the map expects texture
    // and the edges do not fit well), they must also determine it: the standard deviation, in
    // pixels, that the feature inliers alone leave the projection of the farthest-moving corner
    // of the mesh's bounding box (their normal equations at the pose, inverted and scaled by the
    // residuals' variance, carried to the corners) is at most kMaximumCornerUncertaintyPixels.
    // Why: when most of the object has left the picture in fast, blurred motion, the features
    // left on its visible part let the pose turn about them while the blurred edges fit it about
    // as well as they fit right poses: on the mug's path two such poses, 28 and 33 px off with 58
    // and 62 % of their edges fitting, left the corners uncertain by 30 and 32 px, where every
    // right frame stayed at 12 px or less (2 px in full, slow view). Edges that fit well (at
    // least kFittingEdgeInlierShare) share the pose's determination: the spider behind a board
    // has too few features to determine anything and is right there. The bound is the pixel
    // error beyond which a pose counts as wrong.
    static constexpr float kMaximumCornerUncertaintyPixels = 20.0f;
    // A pose the feature inliers determine on their own is supported whatever share of the
    // selection they are and however few of the edges fit: at least kDeterminingFeatureInliers
    // inliers, at least kDeterminingInlierShare of the points found, and a corner uncertainty
    // (featureCornerUncertainty) of at most kDeterminedCornerUncertaintyPixels. Why: as the light
    // fails the frame shows fewer features (a cup in a third of full light: 280 to 370 of the 512
    // it gives in full light), and a first run's share counts every candidate around the start,
    // seen or not: a cup started at its true pose there found 53 to 69 points, nearly all inliers,
    // that left its corners uncertain by 2 to 4 px, its pose within 1 %, yet below a first run's
    // 5 % of some 1,500 candidates, and was lost on its first frame. The wrong poses seen beside
    // them had fewer inliers or corners uncertain by 5 px and more.
    static constexpr std::size_t kDeterminingFeatureInliers = 40;
    static constexpr double kDeterminingInlierShare = 0.9;
    static constexpr float kDeterminedCornerUncertaintyPixels = 5.0f;

    // `map` must outlive the tracker and carry an edge model. `mapperFlag`: the mapper runs its
    // requests inline. `mask` and `region` go to the selector and may be empty.
    HybridTracker(Map& map, bool mapperFlag, int index, std::shared_ptr<Image<unsigned char>> mask,
                  std::shared_ptr<norvaso::sdk::Rectangle<int>> region);
    ~HybridTracker() override;

    // ---- TrackerBase ----
    void initTracking(InitResult& result) override;
    bool run(KeyFrame& frame) override;
    void reset() override;
    void init(int width, int height, const norvaso::sdk::ColorCameraFrameMetadata& metadata) override;
    void stop() override {}
    void updateInternalStats(InternalStats& stats) override;
    TargetState& getTargetState() override { return targetState; }
    const std::string& getUniqueTargetName() override { return uniqueTargetName; }
    void updateOrientation(float*) override {}
    void stopTracking() override {}
    void setLowPowerMode(bool) override {}
    bool isTrackerActive() const override { return active; }
    double getTrackerTime() const override { return trackerTime; }
    bool isExtended() override { return false; }
    void updateAlignmentPose(const TooN::SE3<float>& pose) override { startPose = pose; }
    norvaso::sdk::Rectangle<int> getBoundingBox() override { return selector.boundingBox; }
    bool isFirstRun() const override { return firstRun; }
    void prepareForNextFrame(const Layer<unsigned char>& trackingMask) override;
    void pauseRender() override;
    void resumeRender() override;
    void getPointCloud(std::vector<PointXYZ>& cloud) override { mapper.getPointCloud(cloud); }

    // Success, or why the tracker cannot draw its model edges (see the class comment).
    const norvaso::sdk::CallStatus& gpuStatus() const { return gpuStatus_; }

    // ---- the steps of run ----
    // KLT from the last frame for the previous inliers (when the last frame was tracked), then
    // patch verification, then descriptor matching for the points still not found.
    virtual void trackFeaturePoints(std::vector<std::shared_ptr<SDTrackingPoint>>& points, KeyFrame& frame,
                                    KeyFrame& lastFrame);
    // One pass of the joint pose estimate (two optimisations on the coarse pass, one and the
    // refinement on the fine pass) from currentPose. True when the pass succeeded; currentPose
    // then holds its result. Virtual so that a test can script outcomes.
    virtual bool calculatePose(std::vector<std::shared_ptr<SDTrackingPoint>>& points,
                               std::vector<std::shared_ptr<EdgeTrackingPoint>>& edges, GradientMatchImage& image,
                               CameraModel_<float>& camera, bool coarse);
    // After KLT followed the last frame's inliers: currentPose (the prediction) turned about the
    // camera's centre so that the object's centre moves by the median image motion between the
    // found points and their projections, when predictionShiftWanted says so. A prediction about
    // 30 px off (the first frame after a start has no motion history, the second one a velocity
    // of less than half the motion, a swing that turns) lets the edge passes settle, on blurred
    // frames, on a pose that fits the one face the points lie on, turned and shifted against the
    // true one; from the moved start they find the true pose. A turn, not a sideways move: a
    // hand-held camera mostly turns, and a turn moves the object's image without changing the
    // side it is seen from (a move at the object's depth changed that angle by shift / focal
    // length and cost accuracy). Unchanged with fewer than kMinimumFeatureInliers found points.
    void shiftPredictionByFoundPoints(const CameraModel_<float>& camera);
    // Whether a prediction is moved onto the followed points (see kShiftedPredictionHistory):
    // `historyCount` frames of motion history, `disagreementPixels` the length of the points'
    // median image motion against the prediction. False for a NaN disagreement after the start.
    static bool predictionShiftWanted(int historyCount, float disagreementPixels);
    // A last optimisation on the inliers at the robust scale reached; kept only when it
    // succeeded and moved the pose by at most kRefinementMaxChange.
    void refinePose(std::vector<std::shared_ptr<SDTrackingPoint>>& points,
                    std::vector<std::shared_ptr<EdgeTrackingPoint>>& edges, GradientMatchImage& image,
                    CameraModel_<float>& camera);
    // Whether the frame's descriptors confirm `pose`: the map points measured by the key frames
    // that saw the object from about here, matched near their projections. True with fewer than
    // kVerificationMinPoints such points. Virtual so that a test can script outcomes.
    virtual bool verifyPoseWithFeatures(KeyFrame& frame, const TooN::SE3<float>& pose) const;
    // Learns the map's metric scale and the object's placement in the platform world from the
    // frame's external pose (the frame must have one).
    void updateScaleAndTargetPose(KeyFrame& frame);
    // Zeroes the statistics of one frame.
    void resetTrackStats();
    // The target state from the current pose; `frame` (may be null, or without a record) brings
    // the external pose.
    void updateTargetState(const KeyFrame* frame);

    // ---- rules of the steps, visible for their tests ----
    // The options of the first (coarse) optimisation of a pass. `levelRatio` is the width of the
    // match image's level 0 over that of its level 1.
    JointFeatureEdgeOptimizer::OptimizerOptions firstOptimizationOptions(bool coarse, float levelRatio) const;
    // Width of the match image's level 0 over that of its level 1 (0 without a level 1).
    static float levelRatioOf(const GradientMatchImage& image);
    // The robust scale a joint optimisation hands to the next ones (sigma limit) from the one it
    // reached: never below REFINE_SIGMA, where the refinement ends. The scale is estimated from
    // the smaller of the feature and the edge scales; on a frame taken from a map view's own
    // pose the feature residuals are exact, that scale falls to nothing, and as the next pass's
    // inlier distance it would leave no edge an inlier and lose the object.
    float carriedSigma(float reached) const;
    // The refinement's options, with the robust scale reached so far.
    JointFeatureEdgeOptimizer::OptimizerOptions refinementOptions() const;
    // Whether a refinement from `current` to `refined` moved the pose little enough to keep it.
    static bool refinementAccepted(const TooN::SE3<float>& current, const TooN::SE3<float>& refined);
    // After a tracked frame of the verification phase: records `verified` and decides whether
    // the phase continues (it does until kVerificationFrames frames were verified and at least
    // 55 % of the last five passed).
    void recordVerification(bool verified);
    // Whether the frame's feature inliers support the pose (see kTexturedSelection).
    bool featureSupported() const;
    // Whether the pose rests on the feature inliers: the map expects texture (kTexturedSelection)
    // and fewer than kFittingEdgeInlierShare of at least kStrongEdgeMinimumPoints edges fit.
    bool featuresCarryThePose() const;
    // Whether the feature inliers are enough to determine the pose on their own: at least
    // kDeterminingFeatureInliers, and at least kDeterminingInlierShare of the points found (the
    // corner uncertainty is judged by run).
    bool featuresDetermineThePose() const;
    // The corners' uncertainty that the feature inliers alone leave at currentPose (see
    // kMaximumCornerUncertaintyPixels); infinity when they leave the pose undetermined. The
    // points' found and inlier flags are kept.
    float featureCornerUncertainty(const CameraModel_<float>& camera);
    // Whether the map scale is a usable length.
    bool mapScaleKnown() const;
    // The pose of the object in the frame's camera from the external pose and the alignment.
    TooN::SE3<float> calcTargetFromExternalPose(const KeyFrame& frame) const;
    // The key of this tracker's per-point statistics.
    std::string statisticsKey() const;

    // ---- members ----
    ModelBasedTrackerConfiguration configuration;
    Map& map;
    std::string name;
    int index;
    std::string uniqueTargetName;
    // The mesh's bounding box and sphere, copied at initTracking (computed from the vertices when
    // the stored ones are unusable).
    MeshScale objectScale;
    // A copy of the map's edge model, made at construction (none: the tracker tracks feature
    // points only).
    std::shared_ptr<EdgeModel> edgeModel;
    SDTrackingPointManager manager;
    SDTrackingPointSelector selector;
    Travimo mapper;
    JointFeatureEdgeOptimizer optimizer;
    std::vector<std::shared_ptr<SDTrackingPoint>> frameFeaturePoints;
    std::vector<std::shared_ptr<EdgeTrackingPoint>> frameEdgePoints;
    // The inliers the refinement optimises (the optimiser keeps references to its lists).
    std::vector<std::shared_ptr<SDTrackingPoint>> refinementFeaturePoints;
    std::vector<std::shared_ptr<EdgeTrackingPoint>> refinementEdgePoints;
    // The linearisation at the final pose that featureCornerUncertainty reads, its inliers, an
    // empty edge list and the flags it keeps.
    JointFeatureEdgeOptimizer uncertaintyOptimizer;
    std::vector<std::shared_ptr<SDTrackingPoint>> uncertaintyFeaturePoints;
    const std::vector<std::shared_ptr<EdgeTrackingPoint>> noEdgePoints;
    std::vector<std::uint8_t> keptPointFlags;
    // The image motions of shiftPredictionByFoundPoints, kept so that a frame allocates nothing.
    std::vector<float> shiftScratchX, shiftScratchY;
    // The frame's features not marked used before trackFeaturePoints matched (whose marks it takes
    // back).
    std::vector<FeaturePoint*> unmarkedFeatures;
    TargetState targetState;
    EdgeExtractor edgeExtractor{kEdgeThreshold};
    GradientMatchImage gradientMatchImage;
    bool started = false;
    bool prepared = false;
    bool firstRun = true;
    bool active = false;
    MotionModel motionModel{false};
    TooN::SE3<float> predictedPose;
    TooN::SE3<float> currentPose;
    bool tracked = false;
    // A pose was found in the last frame (tracked, or verified without being reported): its
    // inliers are followed by KLT.
    bool poseFoundLastFrame = false;
    KeyFrame lastFrame;
    ScaleEstimator scaleEstimator{200};
    double mapScale = -1.0;
    double estimatedScale = -1.0;
    int fallbackCounter = 0;
    TooN::SE3<float> alignment;
    bool alignmentValid = false;
    std::vector<TooN::Vector<6, float>> alignmentHistory;
    bool bothPassesTracked = false;
    int trackedFrameCount = 0;
    TooN::SE3<float> startPose;
    bool externalInitialization = false;
    int verificationCount = 0;
    std::vector<bool> verificationHistory;
    // Per pyramid level: descriptor matches and KLT tracks of the frame.
    std::array<int, 4> matchCounts{};
    std::array<int, 4> kltCounts{};
    // Statistics of the frame.
    int totalIterations = 0;
    float initialCost = 0.0f;
    float finalCost = 0.0f;
    float initialSigma = 0.0f;
    float sigmaLimit = 100000.0f;
    float averageInlierCost = 0.0f;
    double trackerTime = 0.0;

private:
    norvaso::sdk::CallStatus gpuStatus_ = norvaso::sdk::CallStatus::Success();
    // Steps of run: the match image of the frame and the model edges the pass shows at
    // currentPose.
    void findModelEdges(KeyFrame& frame);
    // Forgets the alignment and the scales.
    void resetPlatformSupport();
    // After a loss of an externally started tracker: a new verification phase from the start.
    void restartVerification();
};

}  // namespace ostrel
