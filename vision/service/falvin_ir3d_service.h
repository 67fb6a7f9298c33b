#pragma once

#include <TooN/se3.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/foundation/value_types.h"
#include "vision/base/image.h"
#include "vision/base/layer.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/config/image_tracker_configuration.h"
#include "vision/imagetracking/patch/patch_tracker.h"
#include "vision/map/datasets/collection_manager.h"
#include "vision/mapping/reconstruction_interface.h"
#include "vision/recognition/service/recognizer_service.h"
#include "vision/recognition/service/recognizer_service_interface.h"
#include "vision/service/command_queue.h"
#include "vision/service/falvin_ir3d_interface.h"
#include "vision/service/fv_command_factory.h"
#include "vision/service/orb_points_choice.h"
#include "vision/service/threaded_class.h"
#include "vision/service/track_mode.h"
#include "vision/slam/init_result.h"

namespace ostrel {

class HybridTracker;
class Initializer;
class KeyFrame;
class Map;
class SlamDescriptorTracker;
class TrackerBase;

namespace testing {
struct FalvinIr3dServiceAccess;
}

// What the engine tracks, by dataset id: the running trackers, at most one map initializer,
// and how each dataset is tracked.
struct TrackingTables {
    std::map<long, std::vector<std::shared_ptr<TrackerBase>>> trackers;
    std::map<long, std::shared_ptr<Initializer>> initializers;
    std::map<long, TrackMode> trackModes;
};

// The vision engine's front object. It owns the dataset manager, the recognizer and the
// plane-detection service, keeps the trackers and map initializers of every dataset, takes
// camera frames and commands, and publishes one State per step to its update callback.
//
// A step (processSync, or a pass of the own thread): the frame-dependent set-up (scale factor,
// camera model, tracking mask), the queued commands (once a real frame has set the camera up),
// the adoption of the trackers that recognition created since the last step, the low-power
// skip, a key frame of the latest frame, every tracker and map initializer on it (finished
// initializations become trackers, lost trackers go), then the State, and finally the
// recognizer learns what is tracked.
//
// Threads and locks:
//   - Camera thread: newCameraFrameAvailable. It takes, one after the other and never nested,
//     the frame mutex (the latest frame), the wake mutex, the tracker mutex (pending trackers)
//     and the lock of the pool's queue 2; a recognition job it cannot queue is dropped and
//     logged, never thrown at the camera.
//   - Step thread: processSync (or the own thread after start), startRender, endRender,
//     prepareForNextFrame, pauseRender, resumeRender, updateState, and every command. The
//     tracking tables, the camera model, the mask layer and rectangle and the instant plane
//     pose belong to this thread and take no lock; only one thread may run steps. The step
//     holds the frame mutex only while it builds level 0 of its key frame.
//   - Any thread: sendCommand and executeCommandSync. Commands run one at a time under the
//     command mutex, their completions with it; sendCommand takes only the queue's own mutex,
//     never the command mutex, so a client may send from inside a lock that one of its
//     completions takes (a command pops the queue under the command mutex); a command
//     must not hand another command to the same service (composite commands run their inner
//     ones in place). A command changes the step's members, so while steps run only the step's
//     thread may run one with executeCommandSync.
//   - Pool workers: the recognition job, which calls createPatchTracker, createSlamTracker and
//     readAlignmentPose. Recognition never touches the step's members: the step publishes, under
//     the tracker mutex, the camera model and the track modes that building a tracker needs;
//     the worker builds and starts the tracker from them and queues it, with what it was made
//     for, on the pending list (tracker mutex). Every decision that reads or changes the tracking
//     tables (shouldAbortCreationTracker, the re-use of an extended dataset's tracker) is
//     deferred to the next step's adoption, on the step thread; a tracker refused there is
//     released like a lost one, and so is a tracker made for another processing size than the
//     step's at adoption (the worker never sets the camera up itself). So no lock is held
//     across a step, and neither side waits for the other beyond the hand-over. The alignment
//     pose has a reader/writer lock.
//   - Pool workers also destroy the trackers the step dropped (queue 1), so that their
//     teardown does not hold the step up; a synchronous service destroys them at once.
// The flags that the camera thread and the pool read (modes, started, HD tracking) are atomic.
class FalvinIr3dService : public FalvinIr3dDebugInterface, public ThreadedClass, public RecognizerServiceInterface {
public:
    using Trackers = std::map<long, std::vector<std::shared_ptr<TrackerBase>>>;

    // What a recognition job is on the vision thread pool.
    static constexpr std::int32_t kRecognitionTaskType = 16;
    static constexpr std::int64_t kRecognitionOwnerId = 1;
    static constexpr const char* kRecognitionTaskName = "Recognize Task";

    // Creates the dataset manager, the tracking mask, the recognizer and the plane-detection
    // service, and sets the camera up as far as no frame is known. Holds the image library's
    // initialisation for its life. Throws std::bad_alloc when memory runs out.
    explicit FalvinIr3dService(bool synchronous);
    // Stops the own thread when it runs, stops recognition (waiting for a running job) and
    // destroys queued commands without running them.
    ~FalvinIr3dService() override;

    // ---- Life cycle and the own thread.

    // Starts the own thread (waking it when it waits); false when started already. Throws
    // std::system_error, and stays stopped, when the system cannot start a thread.
    bool start() override;
    // Ends the own thread's loop and waits for it; then stops every tracker. Without start it
    // only stops the trackers. From the own thread (its update callback) it does not wait: the
    // loop ends after the pass.
    void stop() override;
    bool isStarted() const override;

    // ---- Camera thread.

    // Keeps a shared handle of a frame with a real size as the latest frame (others only go to
    // the recognizer), wakes the own thread, hands the frame to the recognizer and, when the
    // recognizer wants to run and no tracker waits for adoption, replaces any recognition job
    // still waiting on the pool by a new one (a synchronous service runs it at once).
    void newCameraFrameAvailable(norvaso::sdk::ManagedCameraFrame& frame) override;

    // ---- Step thread.

    void registerCallback(UpdateCallback* callback) override;
    void processSync() override;
    // One step; `fromProcessSync` is false on the own thread, which then waits for the next
    // frame at its end (unless the service is synchronous).
    void processFrame(bool fromProcessSync);
    // Runs the oldest queued command, if any, under the command mutex; false when none waited.
    bool processQueue();
    // Builds the State of this step and hands it to the callback; nothing at all without one.
    // `timestamp` in nanoseconds since the epoch; `frameId` the processed frame's or -1.
    void updateState(std::int64_t timestamp, std::int64_t frameId);

    // With hand-off mode 0 (the only one) startRender hands the tracking mask to every active
    // tracker; endRender does so in mode 1; prepareForNextFrame in either. After a step that
    // found the camera frame already tracked it does nothing: the trackers were prepared for
    // their next frame once, and a patch tracker's point scores count each preparation.
    void startRender() override;
    void endRender() override;
    void prepareForNextFrame();
    void pauseRender() override;
    void resumeRender() override;

    // ---- Commands.

    FvBaseCommandFactory* getCommandFactory() override;
    // Never runs the command; waits only while a command runs. A null command is ignored.
    void sendCommand(std::unique_ptr<FvBaseCommand> command) override;
    void executeCommandSync(std::unique_ptr<FvBaseCommand> command) override;

    // ---- Statistics and map information (step thread, between steps).

    void updateInternalStats(InternalStats& stats) override;
    void getMapInfo(CachedMapInfo& info, std::int64_t datasetId) override;
    ReconstructionDebugInterface* getReconstructionDebugInterface() override;

    // ---- What the commands change (step thread, under the command mutex).

    TrackingTables& trackingTables() { return tables_; }
    std::shared_ptr<CollectionManager> getCollectionManager() override;
    long getDatasetIdInstant() const override;
    void startMap(long datasetId);
    // Tells the update callback, if any, that a Reset or a new map destroyed the instant map
    // under the id.
    void instantMapDropped(long datasetId);
    // Takes effect at the next set-up while no tracker exists.
    void setHDTracking(bool enabled);
    void setRecognitionOnly(bool enabled);
    // Stores the mode, passes it to the recognizer and every tracker, then resets tracking at
    // once (a ResetCommand run in place: the caller may hold the command mutex).
    void setLowPowerMode(bool enabled);
    // Serial counter, remembered frame size and field of view, feature budgets and plane
    // detection back to their start.
    void resetService();
    // Recognition stops for good: no more jobs, none waiting, a running one awaited.
    void stopRecognitionService();
    // Tracker entries over all datasets, active or not.
    int howManyTrackersActive() const;
    // Trackers over all datasets that are hybrid (model-edge) trackers.
    int howManyTrackersHybrid() const;
    // Lost hybrid trackers kept for recognition to start again (counted by both above).
    int howManyIdleHybrids() const;
    // Device orientation: 16 floats of a 4 x 4 transform, column-major; changed in place and
    // handed on to every tracker and initializer (row-major), and kept as the instant plane
    // pose. Ignored when null or when its first value is 0.
    void updateOrientation(std::unique_ptr<float[]> orientation);
    // The instant plane's tilt about x, in degrees; sets plane detection's gravity from it.
    void setInstantTrackingPlaneOrientation(double degrees);
    void updateAlignmentPose(const TooN::SE3<float>& pose);

    // ---- Any thread.

    void readAlignmentPose(TooN::SE3<float>& pose) const override;
    // The integer factor by which a width x height camera frame is reduced for processing.
    int calcFrameScaleFactor(int width, int height) const;
    // A camera image reduced for processing into `out` (grey; RGB and RGBA are converted
    // first). Returns out.width / in.width; 0 and an empty `out` for an image without pixels.
    float prepareFrame(Image<unsigned char>& out, BaseLayer<unsigned char>& in) const;
    // The JPEG bytes of a processed image, reduced by 3 above 1280 x 960 and by 2 above
    // 640 x 480 (both sides strictly). Needs the image library (the service holds it).
    std::vector<unsigned char> prepareThumbnail(const Image<unsigned char>& image) const;
    bool isSynchronous() const { return synchronous_; }
    // Processed width / camera frame width of the latest step (1 before any). Step thread.
    float frameScaleRatio() const { return frameScaleRatio_; }

    // ---- The parts of a step (step thread).

    // Runs every active tracker and every initializer of the tables on `keyFrame`, paints the
    // mask, drops lost trackers and turns finished initializations into trackers. `active`
    // becomes whether some tracker succeeded (left as it is in recognition-only mode); `hybrid`
    // whether a hybrid tracker exists.
    void runTrackersAndInitializers(KeyFrame& keyFrame, std::int64_t frameId, bool& active, bool hybrid);
    // Detects the features the trackers and initializers need on `keyFrame` (chooseOrbPoints).
    void calculateOrbPoints(KeyFrame& keyFrame, bool hybrid);
    // What chooseOrbPoints is given for this step.
    const OrbPointsInputs& orbPointsInputs(const KeyFrame& keyFrame, bool hybrid);
    // Whether the dataset keeps its lost SLAM trackers to be found again: it has a track mode
    // other than an image dataset's and is active.
    bool keepsLostMap(long datasetId) const;
    // Stops `current` (entry `index` of `trackers`) when an earlier patch tracker of its dataset
    // covers nearly the same corners; the earlier one always survives.
    void deleteOverlappingPatchTracker(const std::vector<TooN::Vector<2, float>>& corners, PatchTracker& current,
                                       std::size_t index, std::vector<std::shared_ptr<TrackerBase>>& trackers);
    // Stops `current` when an earlier SLAM tracker of its dataset holds nearly the same pose.
    void deleteOverlappingSlamTracker(SlamDescriptorTracker& current, std::size_t index,
                                      std::vector<std::shared_ptr<TrackerBase>>& trackers);

    // ---- Recognizer callbacks (pool worker). They build and start a tracker and queue it; the
    // next step adopts it unless shouldAbortCreationTracker refuses it then.

    void createPatchTracker(const std::pair<long, std::shared_ptr<DatasetBase>>& dataset, const TooN::SE3<float>& pose,
                            const Model2d& model) override;
    void createSlamTracker(const std::pair<long, std::shared_ptr<DatasetBase>>& collection,
                           const Result3D& result) override;
    // True when no tracker for `name` at `pose` is to be added to the dataset: recognition only,
    // an active extended tracker there, the dataset's maximum of active targets reached, or an
    // active tracker of the same base name (its unique name up to the last "_") at nearly that
    // pose. `targetType` is given for image targets (only type 0 counts as a duplicate by
    // distance) and null for maps. Step thread: it reads the tracker map.
    bool shouldAbortCreationTracker(long datasetId, const std::string& name, const TooN::SE3<float>& pose,
                                    const std::int32_t* targetType);
    // A patch tracker's request for extended tracking of its target: installs an extended
    // initializer for the dataset (replacing an earlier one) and names the extended
    // collection's active map after the target. Step thread (inside the tracker's run).
    void createExtendedInitializer(std::int64_t datasetId, std::int32_t targetIndex, Model2d& model,
                                   const TooN::SE3<float>& pose);

protected:
    void internalThreadEntry() override;

    // How the engine makes its trackers and initializers; tests put doubles derived from the
    // real classes in their place. Called on a pool worker (recognition) or the step thread.
    virtual std::shared_ptr<PatchTracker> makePatchTracker(const CameraModel_<float>& camera, const std::string& name,
                                                           int serial, std::int64_t datasetId,
                                                           const ImageTrackerConfiguration& config,
                                                           PatchTracker::HandOverCallback callback);
    virtual std::shared_ptr<SlamDescriptorTracker> makeSlamDescriptorTracker(
        Map& map, const CameraModel_<float>& camera, bool extended, TrackMode mode, int serial,
        std::shared_ptr<Image<unsigned char>> mask, std::shared_ptr<norvaso::sdk::Rectangle<int>> maskRectangle);
    virtual std::shared_ptr<HybridTracker> makeHybridTracker(Map& map, int serial);
    // Null when extended tracking cannot be offered.
    virtual std::shared_ptr<Initializer> makeExtendedInitializer(const std::string& name, const TooN::SE3<float>& pose,
                                                                 std::int32_t targetIndex);

private:
    friend struct testing::FalvinIr3dServiceAccess;

    // Scale factor, HD decision, mask exponent and mask layer, camera model, from the latest
    // frame (step thread).
    void initInternal();
    // A tracker on its way from recognition to the tracker map. Without a request it is adopted
    // as it is; with one, the adoption first applies the creation rules to it.
    struct CreationRequest {
        std::string name;  // the target's or the map's name
        TooN::SE3<float> pose;
        bool imageTarget = false;
        std::int32_t targetType = 0;  // image targets
        // Maps: an extended dataset's existing tracker is started again with `result` instead.
        bool extended = false;
        InitResult result;
        // The processed frame size the tracker was made for.
        int cameraWidth = 0;
        int cameraHeight = 0;
        // Keeps the map the tracker refers to until the step decides.
        std::shared_ptr<DatasetBase> dataset;
        // A SLAM tracker made for the step's tracking mask, started without it off the step.
        bool sharesMask = false;
    };
    struct PendingTracker {
        long datasetId = -1;
        std::shared_ptr<TrackerBase> tracker;
        std::optional<CreationRequest> request;
    };

    // Appends the pending trackers that the creation rules accept to their datasets' lists and
    // publishes what recognition reads for the next creations; true when any was pending.
    bool adoptPendingTrackers();
    // The adoption of one tracker that recognition made; false when it was refused (or its
    // dataset's extended tracker was started again in its place).
    bool adoptCreatedTracker(PendingTracker& pending, std::vector<std::shared_ptr<TrackerBase>>& released);
    // In low-power mode with image datasets only, every second step ends after the adoption.
    bool skipForLowPower();
    // A key frame with level 0 made from the latest frame (frame mutex held meanwhile); false,
    // and `frameId` -1, when the latest frame has no pixels to make one from.
    bool buildKeyFrame(KeyFrame& keyFrame, std::int64_t& frameId);
    // The trackers and initializers of the tables, as a step compares them with those of the
    // last frame they ran on.
    struct TrackingSet {
        std::vector<std::pair<long, std::weak_ptr<TrackerBase>>> trackers;
        std::vector<std::pair<long, std::weak_ptr<Initializer>>> initializers;
        bool sameAs(const TrackingSet& other) const;
    };
    TrackingSet currentTrackingSet() const;
    // Whether the trackers and initializers, all as they were, already ran on the latest camera
    // frame (the display ticks twice for each frame of a 30 Hz camera).
    bool latestFrameTracked();
    // The initializer pass of runTrackersAndInitializers.
    void runInitializers(KeyFrame& keyFrame, std::int64_t frameId, bool active);
    // A tracker for the map of `datasetId` whose initializer succeeded; null when none can be
    // made (the reason is logged).
    std::shared_ptr<TrackerBase> trackerFromInitializer(long datasetId, Initializer& initializer, KeyFrame& keyFrame);
    // Destroys `trackers` off the step thread.
    void releaseTrackers(std::vector<std::shared_ptr<TrackerBase>> trackers);
    // Whether `tracker` is a lost hybrid tracker kept in its dataset's list to be started again
    // when recognition finds its map: its GL context, edge model and selection stay set up, which
    // a new tracker spends most of its first frame on.
    static bool isIdleHybrid(const TrackerBase& tracker);
    // The idle hybrid tracker of map `name` in `trackers`, or null.
    static std::shared_ptr<TrackerBase> idleHybridFor(const std::vector<std::shared_ptr<TrackerBase>>& trackers,
                                                      const std::string& name);
    // Releases every idle hybrid tracker (the processing size changed: their renderers are sized
    // for the old one).
    void releaseIdleHybridTrackers();
    // Zeroes the mask and empties its rectangle.
    void clearMask();
    // On the own thread at the end of a pass: waits once for a wake-up while started.
    void waitForNextFrame();
    // Queues (or, synchronous, runs) a new recognition job, dropping the one that still waits.
    void scheduleRecognition();
    template <typename Action>
    void forEachTracker(Action action);

    std::atomic<UpdateCallback*> updateCallback_{nullptr};
    std::shared_ptr<RecognizerService> recognizer_;
    std::shared_ptr<CollectionManager> datasetManager_;
    // Intrinsics of the processed (scaled) frame.
    CameraModel_<float> cameraModel_;
    // The latest frame at the last set-up, unscaled.
    int rememberedWidth_ = 0;
    int rememberedHeight_ = 0;
    float rememberedFieldOfView_ = 0.0f;
    std::atomic<bool> started_{false};
    // Set by the first set-up from a frame with a real size; commands wait for it.
    bool cameraReady_ = false;
    std::atomic<bool> recognitionOnly_{false};
    const bool synchronous_;
    double planeOrientationAngle_ = 0.0;  // degrees
    TrackingTables tables_;
    // Created by the recognizer's callbacks, adopted by the next step. Guarded by trackerMutex_.
    std::vector<PendingTracker> pendingTrackers_;
    // What recognition builds trackers from, published by the step. Guarded by trackerMutex_.
    CameraModel_<float> recognitionCamera_;
    std::optional<norvaso::sdk::ColorCameraFrameMetadata> recognitionMetadata_;
    std::map<long, TrackMode> recognitionTrackModes_;
    // Dataset id and map name of every idle hybrid tracker: recognition builds no tracker for
    // them, the adoption starts the idle one again. Guarded by trackerMutex_.
    std::set<std::pair<long, std::string>> recognitionIdleHybrids_;
    // Whether recognition has the camera of the latest set-up (step thread).
    bool cameraPublished_ = false;
    std::atomic<std::int32_t> trackerCounter_{0};
    std::mutex trackerMutex_;
    // Guards waiting_ and the wake condition.
    std::mutex wakeMutex_;
    mutable std::shared_mutex alignmentLock_;
    std::condition_variable wakeCondition_;
    bool waiting_ = false;
    std::shared_ptr<ReconstructionInterface> planeDetection_;
    float frameScaleRatio_ = 1.0f;  // processed width / camera frame width
    // The latest camera frame with a real size. Guarded by frameMutex_.
    norvaso::sdk::ManagedCameraFrame latestFrame_;
    // Counts the frames that became latestFrame_. Guarded by frameMutex_.
    std::uint64_t frameArrivals_ = 0;
    std::mutex frameMutex_;
    // Step thread: the arrival whose frame the last key frame was made of, and the last frame the
    // trackers and initializers ran on (its arrival and id, what they reported, and who they were).
    std::uint64_t keyFrameArrival_ = 0;
    struct TrackedFrame {
        bool valid = false;
        std::uint64_t arrival = 0;
        std::int64_t frameId = -1;
        bool active = false;
        TrackingSet set;
    };
    TrackedFrame trackedFrame_;
    // Step thread: whether the last step found its camera frame already tracked.
    bool lastStepRepeated_ = false;
    // Set by executeCommandSync, taken by the next step with a camera: what the command changed
    // is tracked on the frame at hand, as after a queued one.
    std::atomic<bool> commandRanOutsideStep_{false};
    std::atomic<bool> lowPowerMode_{false};
    CommandQueue commandQueue_;
    // Bound to this service and the members above; made last in the constructor.
    std::unique_ptr<FvCommandFactory> commandFactory_;
    // Serialises every command execution and every change of the queue.
    std::mutex commandMutex_;
    // One grey channel where 2-D trackers paint the areas they cover, at the processed size
    // shifted right by the mask exponent; shared with the trackers and the recognizer.
    std::shared_ptr<Image<unsigned char>> maskLayer_;
    // Bounding rectangle of the painted mask: (x, y, width, height), "empty" as (w, h, -w, -h).
    std::shared_ptr<norvaso::sdk::Rectangle<int>> maskRectangle_;
    float smoothedTrackingTime_ = 0.0f;
    TooN::SE3<float> alignmentPose_;  // guarded by alignmentLock_
    TooN::SE3<float> instantPlanePose_;
    bool instantPlanePoseValid_ = false;
    std::atomic<long> instantDatasetId_{-1};
    bool lowPowerSkip_ = false;
    // Per-level detection thresholds that feature detection adapts from frame to frame.
    std::vector<int> featureBudget_{4, 4, 4, 4};
    // Reused from step to step.
    OrbPointsInputs orbInputs_;
    // 0: startRender hands the mask to the trackers; 1: endRender does. Nothing changes it.
    int renderHandOffMode_ = 0;
    std::atomic<bool> hdTrackingActive_{false};
    std::atomic<bool> hdTrackingRequested_{false};
};

}  // namespace ostrel
