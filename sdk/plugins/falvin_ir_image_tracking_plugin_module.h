#pragma once

// The image tracking module of the vision plug-in: the only path between image trackers and
// the vision engine. It turns a tracker's target collection file into an engine dataset of its
// own, switches it on, off and away, turns cloud recognition answers into one streamed dataset
// (raising a conflict when a new cloud target would replace one being tracked), and keeps the
// image state of each engine step, handing each tracker the targets of its dataset.
//
// Threads:
// - cameraFrameAvailable on the camera thread (only while the module is enabled);
// - FalvinIr_onUpdate, getTrackingState and getViewMatrix on the render thread;
// - addTracker, removeTracker and the dataset switches on the thread that binds, enables or
//   removes a tracker; createDataset and destroyDataset on the resource's thread;
//   createDatasetFromStream and a conflict's resolve on the cloud service's network thread;
// - cameraFrameSizeChanged on the camera parameters' thread.
// `stateMutex_` guards the current state and the view matrix (held across the engine update,
// bounding-box query included); `moduleMutex_` guards the tracker list, both id maps and the
// loaded cloud target's name. Neither is held while a command is sent or a tracker or observer
// is called, and they are never nested.
//
// Trackers may outlive the module: the handlers installed on them, the extended-targets
// handlers and conflicts reach the module through a guard that detachFromEngine (or the
// destructor) closes, waiting for calls in progress; afterwards they do nothing.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/foundation/matrix4.h"
#include "sdk/plugins/falvin_ir_tracking_modules.h"
#include "sdk/plugins/image_tracker_internal.h"
#include "sdk/plugins/image_tracking_engine_commands.h"
#include "sdk/plugins/tracking_states.h"
#include "sdk/runtime/callback_guard.h"

namespace norvaso::universal_sdk {

class FalvinIrImageTrackingPluginModule : public FalvinIrImageTrackingModule {
public:
    using DatasetId = ImageTrackingEngineCommands::DatasetId;
    using Conflict = ImageTrackerInternalHandlers::CloudRecognitionTargetConflict;

    // `commands` reach the engine; `nextDatasetId` hands out a fresh id on every call, from any
    // thread (the plug-in's counter). Collections are unpacked under `storageDirectory` +
    // "/falvinir_image_tracking/", made here when missing. The module starts disabled.
    FalvinIrImageTrackingPluginModule(std::shared_ptr<ImageTrackingEngineCommands> commands,
                                      std::function<DatasetId()> nextDatasetId,
                                      const std::string& storageDirectory);
    // Closes the guard; sends no command (the engine's datasets stay).
    ~FalvinIrImageTrackingPluginModule() override;

    // "com.norvaso.falvinir_image_tracking_module".
    std::string getIdentifier() const override;
    // After a frame-size change, HD recognition is switched on when a tracker asks for it at
    // this size; a frame with a camera pose sets the view matrix to its inverse.
    void cameraFrameAvailable(sdk::ManagedCameraFrame& frame) override;
    void cameraFrameSizeChanged(const sdk::Size<int>& size) override;
    // Image trackers only: the tracker is appended and given its handlers, and the module is
    // enabled. Other trackers are ignored.
    void addTracker(BaseTracker& tracker) override;
    // An image tracker's dataset is deactivated and destroyed; every occurrence of the tracker
    // leaves the list; with the last tracker of a cloud service its cloud dataset goes too.
    void removeTracker(BaseTracker& tracker) override;
    // The latest state with only the targets of the tracker's dataset (or, without one, of its
    // cloud service's); a default state when it has neither.
    ImageState getTrackingState(sdk::ImageTracker& tracker) const override;
    sdk::Matrix4 getViewMatrix() const override;

    // Every engine step: the state is rebuilt with the targets' bounding boxes, unless an
    // activation completed since the last step (that step is skipped).
    void FalvinIr_onUpdate(ostrel::State& state) override;
    void detachFromEngine() override;

    // The six handlers' operations.
    // Loads the collection on the calling thread. Success: the tracker's dataset id (drawn
    // once; a tracker that has one keeps it) gets the dataset and `completion` success at once.
    // Failure: error 1001. A tracker not bound here: nothing, the completion is not called.
    void createDataset(ImageTrackerInternal& tracker, const std::string& collectionPath,
                       const std::function<void(sdk::CallStatus)>& completion);
    void destroyDataset(ImageTrackerInternal& tracker);
    // On: the target limit, the extended-targets handler (which sends the set as it stands),
    // low-power mode, activation. Off: deactivation, extended tracking off for the tracker's
    // extended targets, handler removed, and the state emptied for every tracker until the next
    // engine update. Nothing for a tracker without a dataset.
    void changeDatasetState(ImageTrackerInternal& tracker, bool enabled);
    // Null unless the answer names a target other than the loaded cloud target while something
    // is tracked: the conflict then holds copies of the answer, and its resolve loads the new
    // target when chosen (later calls load too while the service lives).
    std::unique_ptr<Conflict> createDatasetFromStream(const CloudRecognitionServiceInternal& service,
                                                      const CloudRecognitionData& data);
    // Stops extended tracking on the dataset of every tracker; not on the cloud dataset.
    void stopExtendedTracking();
    // Replaces every cloud dataset by one made of `collection`; a collection that does not load
    // is logged and leaves its new id without a dataset. Nothing for a service no bound tracker
    // is built on.
    void createDatasetAndLoadStreamedDataset(const std::string& targetName,
                                             const CloudRecognitionServiceInternal& service,
                                             std::istream& collection, const Pose& pose);

private:
    ImageTrackerInternalHandlers handlersFor();
    void sendExtendedFlags(DatasetId id, const std::set<std::string>& names, bool extended);
    std::function<void(bool)> skipNextUpdateWhenDone();
    bool isBound(const ImageTrackerInternal& tracker) const;
    // Whether a bound tracker is built on `service`; the caller holds moduleMutex_.
    bool servesCloudServiceLocked(const CloudRecognitionServiceInternal& service) const;
    // The tracker's dataset id, or -1.
    DatasetId datasetIdOf(const ImageTrackerInternal& tracker) const;
    unsigned long handlerKey() const { return reinterpret_cast<unsigned long>(this); }

    const std::shared_ptr<ImageTrackingEngineCommands> commands_;
    const std::function<DatasetId()> nextDatasetId_;
    const std::string workingDirectory_;
    // Cut by detachFromEngine: what trackers and applications keep reaches the module only
    // through it.
    CallbackGuard<FalvinIrImageTrackingPluginModule> guard_;
    // Set by the completion of an activation (shared with it); the next engine update is
    // skipped.
    const std::shared_ptr<std::atomic<bool>> skipNextUpdate_;
    std::atomic<bool> frameSizeChanged_{false};

    mutable std::mutex stateMutex_;
    ImageState currentState_;
    sdk::Matrix4 viewMatrix_;

    mutable std::mutex moduleMutex_;
    std::vector<ImageTrackerInternal*> trackers_;
    std::unordered_map<const ImageTrackerInternal*, DatasetId> datasetIdsByTracker_;
    std::unordered_map<const CloudRecognitionServiceInternal*, DatasetId> datasetIdsByCloudService_;
    std::string loadedCloudTargetName_;
};

}  // namespace norvaso::universal_sdk
