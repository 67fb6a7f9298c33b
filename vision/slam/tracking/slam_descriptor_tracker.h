#pragma once

// The descriptor SLAM tracker: follows the camera frame by frame against a SLAM map of key
// frames and 3-D points. Before each frame it selects the map's tracking points visible from the
// predicted pose; in the frame it follows the last inliers by KLT, finds the others by
// descriptor matching around their predictions, estimates the pose robustly in a coarse stage
// (pyramid levels 2 and 3) and a fine stage (levels 0 and 1), and decides whether tracking
// goes on. When it extends the map (instant tracking, extended stored maps) it hands key frames
// to its own mapper (Travimo), which grows the map on the compute engine's pool.
//
// Track modes: 2 and 10 instant maps, 11 stored object maps, 15 stored maps with a fixed model
// offset. Result types of initTracking: 0 two-view, 2 target-based, 3 and 4 a stored map found
// again, 5 generic, other values instant.
//
// The engine drives it: init, initTracking, registerMapInfoCallback, then per frame
// prepareForNextFrame (which does nothing before the first run) and run. Failures are reported
// by isTrackerActive and the target state (state code -1 when lost); nothing throws to the
// caller. A frame the tracker cannot use (empty, smaller than a tracking patch, or not the size
// of its camera's picture) is skipped: it neither moves nor loses the tracker. A lost tracker
// stays lost until initTracking is called again (the engine does so when the relocaliser finds
// the map again) or, on a map it grows, resumeWhereLost takes it up again from the last frame it
// tracked (the engine tries that on every frame while the map is lost). A grown map found again is judged on the picture it was found on (the start's
// foundOn, which the relocaliser's result carries) before the first frame: when the tracker's
// own fine stage there moves the camera away from the found pose (findBorneOut), the find is
// dropped and the tracker is lost again. The first frame itself may be a later picture: the
// camera's motion since the find says nothing about the find.
//
// Threads. run, reset and stopTracking hold trackerMutex; every other operation runs on the
// thread that drives the tracker and takes no lock of the tracker's. KLT tracking keeps
// function-local scratch (LKTracker): trackers that run at once must run on one thread. The
// mapper's tasks run on the pool and touch only the map, the tracking-point manager's cache and
// the mapper's own state: the working set's refresh runs on the tracker's thread, and a key
// frame goes to the mapper with a snapshot of the points the tracker kept for mapping; stopTracking, reset (when extending) and the destructor stop them by the
// mapper's own pool owner id, so one tracker never stops another's tasks, whatever ids the
// trackers report. The map-information callback runs on a pool worker (or the caller when the
// mapper is synchronous); it is disarmed before any stop waits for the mapper's tasks, so a
// callback that takes a lock held by the thread destroying the tracker cannot hold the stop up
// (a callback already running when the stop starts is waited for).

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/value_types.h"
#include "vision/base/image.h"
#include "vision/base/layer.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/config/slam_descriptor_tracker_configuration.h"
#include "vision/imagetracking/motion_model.h"
#include "vision/imagetracking/sav_gol_filter.h"
#include "vision/imagetracking/tracker_base.h"
#include "vision/map/container/map.h"
#include "vision/map/key_frame.h"
#include "vision/map/map_scales.h"
#include "vision/map/sd_tracking_point.h"
#include "vision/mapping/cached_map_info.h"
#include "vision/mapping/mappers/travimo.h"
#include "vision/mapping/scale_estimator.h"
#include "vision/slam/bundle_baal.h"
#include "vision/slam/points/sd_tracking_point_manager.h"
#include "vision/slam/points/sd_tracking_point_selector.h"
#include "vision/slam/tracking_point_estimation.h"

namespace ostrel {

class SlamDescriptorTracker : public TrackerBase {
public:
    using Points = std::vector<std::shared_ptr<SDTrackingPoint>>;

    static constexpr TrackMode kInstantMode = 2;
    static constexpr TrackMode kInstantExtendedMode = 10;
    static constexpr TrackMode kObjectMapMode = 11;
    static constexpr TrackMode kFixedOffsetMode = 15;
    static constexpr int kCounterCount = 28;
    // Smallest inlier count (exclusive) and inlier ratio (exclusive) of a successful pose stage.
    static constexpr int kMinPoseInliers = 16;
    static constexpr double kMinPoseInlierRatio = 0.5;
    // Mean recent motion (motion model) below which a coarse-only frame counts as still.
    static constexpr double kStillMotion = 0.007;
    // The fifth still coarse-only frame in a row loses a fixed map.
    static constexpr int kSnapBackFrames = 4;
    // Frames carried by the external pose after which tracking is lost.
    static constexpr int kExternalPoseFrames = 3;
    // Fine frames with an external pose before the alignment to it is taken.
    static constexpr int kAlignmentFrames = 9;
    // Cells along the longer image side of the coverage grid.
    static constexpr int kCoverageCells = 12;
    // A grown map's fine pose whose flow-tracked inliers mostly disagree with their patches is
    // not trusted: fewer than this share of them match at the pose, out of at least the count.
    static constexpr double kFlowPatchShare = 1.0 / 3.0;
    static constexpr int kFlowPatchMinimum = 20;
    // After a refused frame, this many fine frames in a row whose flow agrees with its patches
    // (out of at least kFlowPatchMinimum points) before the map is reported tracked again.
    static constexpr int kFlowHoldFrames = 5;
    // Share of its found points a grown map's fine stage keeps as inliers below which it is tried
    // again from the searched pose (retryFineFromSearchedPose); right poses keep 0.9 and more.
    static constexpr double kFineKeptShare = 0.75;
    // Farthest the fine stage on a found map's own picture may put the camera from the found
    // pose, as a share of the median depth of its fine inliers (findBorneOut).
    static constexpr double kFoundPoseAgreement = 0.01;

    // The pose is camera from world. `maskImage` and `regionOfInterest` (either may be empty) go
    // to the selector. The map must outlive the tracker.
    SlamDescriptorTracker(Map& map, const CameraModel_<float>& camera, bool synchronousMapping, bool extendMap,
                          bool lowPowerMode, TrackMode trackMode, int trackerId,
                          std::shared_ptr<Image<unsigned char>> maskImage,
                          std::shared_ptr<norvaso::sdk::Rectangle<int>> regionOfInterest, bool hdTracking);
    // Stops the mapper's pool tasks (and waits for a running one), then destroys the members.
    ~SlamDescriptorTracker() override;

    // ---- TrackerBase ----
    void initTracking(InitResult& result) override;
    bool run(KeyFrame& frame) override;
    void reset() override;
    // Camera set-up and the coverage grid (none for an empty size).
    void init(int width, int height, const norvaso::sdk::ColorCameraFrameMetadata& metadata) override;
    void stop() override {}
    void updateInternalStats(InternalStats& stats) override;
    TargetState& getTargetState() override { return targetState; }
    const std::string& getUniqueTargetName() override { return uniqueTargetName; }
    // A row-major 3 x 4 orientation from the host, shown before tracking starts (modes 2, 10).
    void updateOrientation(float* m) override;
    void stopTracking() override;
    void setLowPowerMode(bool lowPower) override;
    bool isTrackerActive() const override { return trackingActive; }
    void stopExtendedTracking() override { reset(); }
    double getTrackerTime() const override { return trackerTime; }
    bool isExtended() override { return extendMap; }
    void registerMapInfoCallback(MapInfoCallback callback) override;
    norvaso::sdk::Rectangle<int> getBoundingBox() override;
    bool isFirstRun() const override { return firstRun; }
    // Key-frame decision, mapper window update and the selection for the next frame; the mask
    // is not used.
    void prepareForNextFrame(const Layer<unsigned char>& trackingMask) override;
    void getPointCloud(std::vector<PointXYZ>& cloud) override { mapper.getPointCloud(cloud); }
    void getMapInfo(CachedMapInfo& info) const { mapper.getMapInfo(info); }

    // ---- the steps (public for tests; called from run and prepareForNextFrame) ----

    // Parameters of descriptor matching for this frame (image scale s).
    struct DescriptorMatching {
        int threshold = 0;
        float ratio = 0.0f;
        int radius = 0;
        bool fixedRange = false;
        bool withMask = false;        // the selector's point mask limits the search
        bool outlierRemoval = false;  // matchSpatiallyWithOutlierRemoval, with currentPose set
        bool operator==(const DescriptorMatching&) const = default;
    };
    DescriptorMatching descriptorMatching(float imageScale) const;
    // Selection flags of initTracking for result type `type`.
    int initialSelectionFlags(int type) const;
    // Selection flags of prepareForNextFrame.
    int nextSelectionFlags() const;

    bool trackPoints(KeyFrame& frame, TooN::SE3<float> pose, const Points& points);
    void trackPointsByDescriptor(Points& points, KeyFrame& frame);
    // True when the stage succeeds (more than 16 inliers, ratio above 0.5); then `pose` holds the
    // estimate. `residualScale`, when given, receives the estimate's loss scale.
    bool calculatePose(Points& points, KeyFrame& frame, TooN::SE3<float>& pose, bool coarse,
                       float* residualScale = nullptr);
    void coarseAndFinePoseEstimation(Points& coarse, Points& fine, KeyFrame& frame);
    // The per-frame flags of tracking points that a pose stage rewrites.
    struct PointFlags {
        bool found, isInlier, keepForMapping, trackedByKLT;
    };
    static std::vector<PointFlags> savePointFlags(const Points& points);
    static void restorePointFlags(const Points& points, const std::vector<PointFlags>& flags);
    // A grown map's fine stage that, started from the coarse stage's pose, failed or kept fewer
    // than kFineKeptShare of its found points (`before`: their flags before it) runs once more
    // from `searched`, the pose its matches were searched around; the attempt with more
    // inliers sets fineTracked, `pose`, `scale`, the points' flags and the counters.
    void retryFineFromSearchedPose(Points& fine, KeyFrame& frame, const TooN::SE3<float>& searched,
                                   TooN::SE3<float>& pose, float& scale, const std::vector<PointFlags>& before,
                                   const std::array<int, kCounterCount>& countersBefore);
    // Whether the fine pose of a grown map is borne out by the pictures: of the flow-tracked
    // inliers with a patch, at least kFlowPatchShare match their patches warped to `pose`
    // (kAgrees), fewer (kRefused), or there are fewer than kFlowPatchMinimum of them (kTooFew).
    // kAgrees where the flow's points are checked before the pose already
    // (EXTEND_MAP_VERIFY_KLT_POINTS, object maps) or not at all (low power). Leaves the points'
    // flags as they were.
    enum class FlowCheck { kAgrees, kRefused, kTooFew };
    FlowCheck flowAgreesWithPatches(const Points& fine, KeyFrame& frame, const TooN::SE3<float>& pose);
    static void saveFoundFlags(const Points& points, std::vector<bool>& flags);
    void reEvaluatePts(float threshold, const Points& points, const TooN::SE3<float>& pose,
                       std::vector<bool>& flags, KeyFrame& frame);
    void evaluatePoseEstimation(KeyFrame& frame);
    void filterTrackingPose();
    bool trackWithEPPPose(KeyFrame& frame);
    void updateScaleAndTargetPose(KeyFrame& frame);
    void applyMotionFromMotionModel(KeyFrame& frame, TooN::SE3<float>& pose);
    // Whether a fine stage (fineTracked, currentPose, `fine` with its inliers) bears out the
    // found pose `found`: it left the camera within kFoundPoseAgreement of its inliers' median
    // depth from it, turned or not. False without a fine pose or inliers in front of it.
    bool findBorneOut(const Points& fine, const TooN::SE3<float>& found) const;
    // Whether the find this tracker starts from (a grown map found again, currentPose the found
    // pose, its points selected) holds on the picture it was found on: the tracker's point
    // tracking and pose stages run on `picture` (a key frame of the camera and size of `frame`,
    // the step's key frame) from the found pose, and findBorneOut judges the fine stage. The
    // points' flags, the counters, the pose and the stages' state are as before afterwards.
    bool findHoldsOnPicture(KeyFrame& picture);
    // The picture the pose this tracker starts from was found on (foundPicture, dropped here),
    // made a key frame like `frame` (its camera, scale and pyramid, with features detected as
    // the engine detects them); a placeholder when there is none or it is not of `frame`'s size.
    KeyFrame foundPictureLike(const KeyFrame& frame);
    // On a loss: what the relocaliser needs to find the map again (the forest of a grown map).
    void prepareRelocalisation();
    // A map this tracker grows, lost where it was tracked last (lostAt): the tracker goes on
    // from the last frame it tracked, as if the frames in between had not come (its points
    // followed by flow from that frame, the others found by descriptor around the pose it had
    // there), and holds `frame` only when its fine stage does. Then it settles as a start where
    // the map was found again (reported tracked from its fourth frame, no key frame before).
    // Otherwise it stays lost, with lostAt, for the next frame. False at once while tracking,
    // without lostAt, or for a map it does not grow.
    bool resumeWhereLost(KeyFrame& frame);
    // Whether resumeWhereLost would try: lost, with lostAt, on a map it grows.
    bool canResume() const { return !trackingActive && lostAt.has_value() && extendMap; }
    void selectTrackingPoints(const TooN::SE3<float>& pose, bool firstFrame);

    void checkAddKeyFrame(KeyFrame& frame);
    // Fraction of grid cells holding frame features that the found points do not cover (at most
    // one count); 0 without a grid.
    float checkPointCoverage2(const KeyFrame& frame) const;
    // Adds the found points to the coverage grid: the 3 x 3 block around each point's cell
    // (within the grid) and the cell itself once more. A point outside the image adds nothing.
    void fillCoverageMap(const Points& points);
    // An alternative coverage test the tracker does not use; prints two lines.
    bool checkPointCoverage(const KeyFrame& frame) const;
    void updateTargetState(KeyFrame& frame);

    // The external (platform) pose of `frame` carried into the map's frame by the alignment;
    // false, `pose` untouched, when there is no usable alignment, scale or external pose.
    bool alignedExternalPose(const KeyFrame& frame, TooN::SE3<float>& pose) const;

    // ---- state, in the order of the design ----
    bool extendMap;
    bool lowPowerMode;
    bool firstRun = false;
    TargetState targetState;
    bool fineTracked = false;
    bool coarseTracked = false;
    // Agreeing fine frames still wanted after a refused one (kFlowHoldFrames): while any are,
    // the map is not reported tracked and gets no key frame.
    int flowHold = 0;
    // Started where the relocaliser found a map it grows (result types 3 and 4): until the
    // start has settled, the found pose is not yet borne out by the frames after it, and no key
    // frame is taken.
    bool foundAgain = false;
    // The picture a found grown map's pose was found on, from initTracking until the first run
    // judges the find on it (foundPictureLike); empty otherwise.
    std::shared_ptr<const Image<unsigned char>> foundPicture;
    // Where a map this tracker grows was tracked last before tracking was lost (the last fine
    // pose of that run), until reset or stopTracking: the camera comes back to the view it lost
    // the map in (a covered lens, a hand in front of it) before a relocaliser can find a young
    // map, whose few key frames saw other views.
    std::optional<TooN::SE3<float>> lostAt;
    bool trackingActive = false;
    int snapBackCount = 0;
    MotionModel motionModel{false};
    TooN::SE3<float> currentPose;
    TooN::SE3<float> predictedPose;
    Map& map;
    SDTrackingPointManager trackingPointManager;
    SDTrackingPointSelector trackingPointSelector;
    Travimo mapper;
    Points trackingPoints;
    KeyFrame lastFrame;
    std::mutex trackerMutex;
    TrackMode trackMode;
    MapScales mapScales;
    Layer<int> coverageMap;
    float coverageScaleX = 0.0f;
    float coverageScaleY = 0.0f;
    KeyFrame referenceKeyFrame;
    int keyFrameDelay = 0;
    int trackingState = -1;
    std::array<int, kCounterCount> counters{};
    double trackerTime = 0.0;
    double mappingRuntime = 0.0;
    std::string debugMessage;
    std::string mapName;
    int trackerId;
    std::string uniqueTargetName;
    std::array<int, 2> targetSize{-1, -1};
    int settleCount = 4;
    std::unique_ptr<BundleBaal> poseEstimator;
    const SlamDescriptorTrackerConfiguration configuration;
    std::vector<TooN::Vector<6, float>> poseHistory;
    SavGolFilter poseFilter;
    bool poseFilterOn = false;
    TooN::Matrix<3, 3, float> alignmentRotation = TooN::Identity;
    TooN::Vector<3, float> alignmentTranslation = TooN::Zeros;
    bool alignmentValid = false;
    int alignmentFrames = 0;
    ScaleEstimator scaleEstimator{200};
    double metricScale = -1.0;
    int externalPoseFrames = 0;
    bool hdTracking;

    // The matcher parameters of the last descriptor matching (for tests and diagnostics).
    DescriptorMatching lastMatching;

private:
    // Stops the mapper's pool tasks by its own owner id, the callback disarmed first.
    void stopMapperTasks();
    // Whether the mapper's information reaches the registered callback.
    void setCallbackArmed(bool armed);
    // The last pose stage's tracking points bound to the estimator.
    TrackingPointEstimation estimation_;
    // The last fine pose since the last start (lostAt on a loss).
    std::optional<TooN::SE3<float>> lastFinePose_;
    // What a frame of a map this tracker grows started from: the last tracked frame and the
    // points selected for this one, with what flow follows them by. Kept over a loss for
    // resumeWhereLost.
    struct PointStart {
        PointFlags flags;
        TooN::Vector<2, float> pixFound;
        std::int32_t sceneLevel;
    };
    struct FrameStart {
        KeyFrame lastFrame{nullptr};
        Points points;
        std::vector<PointStart> starts;
    };
    void keepFrameStart();
    void restoreFrameStart();
    FrameStart frameStart_;
    // The engine's callback, reached through a forwarder that a stop disarms.
    struct CallbackSlot {
        std::mutex mutex;
        MapInfoCallback callback;
        bool armed = true;
    };
    std::shared_ptr<CallbackSlot> callbackSlot_ = std::make_shared<CallbackSlot>();
};

}  // namespace ostrel
