#pragma once

// The object tracking module of the vision plug-in: the only path between object trackers and
// the vision engine. It loads a tracker's map collection (.nvo) in the background into an
// engine dataset of the tracker's own, switches it on, off and away, changes the recognition
// type of an object, forwards alignment poses, and keeps the object state of each engine step,
// handing each tracker the objects of its dataset.
//
// Threads:
// - cameraFrameAvailable on the camera thread (only while the module is enabled);
// - FalvinIr_onUpdate, getTrackingState and getViewMatrix on the render thread;
// - the load results (and the completions they call) on the loaders' threads;
// - the rest on the thread that binds, enables or removes a tracker, or of the application.
// `stateMutex_` guards the current state and the view matrix; `moduleMutex_` the tracker list
// and the dataset ids, and is never held while a command is sent or a tracker is called;
// `deliveryMutex_` is held by a load result for its whole run (completion included) and by
// removeTracker while it takes the tracker off the list, so a removed tracker is never reached
// by a load; a completion must therefore not add or remove trackers of this module.
// `loadersMutex_` guards the loaders. Taken together, the order is delivery, then module.
//
// Trackers may outlive the module: the handlers installed on them and the load callbacks reach
// it through a guard that detachFromEngine (or the destructor) closes, waiting for calls in
// progress; afterwards they do nothing, and no load still running calls anything.

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/foundation/matrix4.h"
#include "sdk/plugins/falvin_ir_tracking_modules.h"
#include "sdk/plugins/object_tracker_internal.h"
#include "sdk/plugins/object_tracking_engine_commands.h"
#include "sdk/plugins/tracking_states.h"
#include "sdk/runtime/callback_guard.h"

namespace norvaso::universal_sdk {

class FalvinIrObjectTrackingPluginModule : public FalvinIrObjectTrackingModule {
public:
    using DatasetId = ObjectTrackingEngineCommands::DatasetId;
    using Completion = ObjectTrackerInternalHandlers::Completion;
    using LoaderFactory = std::function<std::unique_ptr<ObjectMapCollectionLoader>()>;

    // `commands` reach the engine; `nextDatasetId` hands out a fresh id on every call, from any
    // thread (the plug-in's counter); `hybridMapsSupported`, asked on a loader's thread, says
    // whether the chosen rendering API lets the engine track maps with an edge model;
    // `makeLoader` gives one loader per createDataset. The module starts disabled.
    FalvinIrObjectTrackingPluginModule(std::shared_ptr<ObjectTrackingEngineCommands> commands,
                                       std::function<DatasetId()> nextDatasetId,
                                       std::function<bool()> hybridMapsSupported,
                                       LoaderFactory makeLoader);
    // Cancels running loads and closes the guard; sends no command.
    ~FalvinIrObjectTrackingPluginModule() override;

    // Enables the module; the argument is not used.
    void resume(unsigned int mode) override;
    // "com.norvaso.falvinir_object_tracking_module".
    std::string getIdentifier() const override;
    // A frame with a camera pose sets the view matrix to its inverse.
    void cameraFrameAvailable(sdk::ManagedCameraFrame& frame) override;
    // Object trackers only: the tracker is appended and given its handlers, and the module is
    // enabled. Other trackers are ignored.
    void addTracker(BaseTracker& tracker) override;
    // Every occurrence of the tracker leaves the list (a load still running for it is dropped),
    // then an object tracker's dataset is switched off and destroyed.
    void removeTracker(BaseTracker& tracker) override;
    // The latest state with only the objects of the tracker's dataset; a default state when it
    // has none.
    ObjectState getTrackingState(sdk::ObjectTracker& tracker) const override;
    sdk::Matrix4 getViewMatrix() const override;

    // Every engine step, enabled or not: the state is rebuilt.
    void FalvinIr_onUpdate(ostrel::State& state) override;
    void detachFromEngine() override;

    // The six handlers' operations.
    // Starts a loader on the file and returns. Loaded: the tracker's dataset id (drawn once; a
    // tracker that has one keeps it) gets the dataset and `completion` success; a hybrid map
    // the rendering API cannot track gives error 1002 and no id. Failed: error 1002 over the
    // loader's error. A tracker no longer bound when the load ends: nothing, the completion is
    // not called.
    void createDataset(ObjectTrackerInternal& tracker, const std::string& mapCollectionPath,
                       Completion completion);
    void destroyDataset(ObjectTrackerInternal& tracker);
    // On: the target limit, the extended-targets handler (which sends the set as it stands),
    // low-power mode, activation. Off: deactivation, the handler removed, the state emptied for
    // every tracker until the next engine update, and an engine reset. Nothing for a tracker
    // without a dataset.
    void changeDatasetState(ObjectTrackerInternal& tracker, bool enabled);
    // Stops extended tracking on the dataset of every tracker.
    void stopExtendedTracking();
    // Types other than 0 and 1 are sent as 1. Without a dataset: error 1007 at once; when the
    // engine refuses the change: error 1006 (on the render thread).
    void changeRecognitionType(ObjectTrackerInternal& tracker, const std::string& targetName,
                               sdk::ObjectTrackerRecognitionType type, Completion completion);
    void updateAlignmentPose(const sdk::Matrix4& pose);

private:
    ObjectTrackerInternalHandlers handlersFor();
    void deliverLoaded(ObjectTrackerInternal& tracker, std::shared_ptr<ostrel::DatasetBase> dataset,
                       bool hybrid, const Completion& completion);
    void deliverFailed(ObjectTrackerInternal& tracker, const std::string& mapCollectionPath,
                       int code, const std::string& message, const Completion& completion);
    void sendExtendedFlags(DatasetId id, const std::set<std::string>& names, bool extended);
    // Under moduleMutex_.
    bool isBound(const ObjectTrackerInternal& tracker) const;
    // The tracker's dataset id, or -1.
    DatasetId datasetIdOf(const ObjectTrackerInternal& tracker) const;
    unsigned long handlerKey() const { return reinterpret_cast<unsigned long>(this); }
    void cancelLoads();

    const std::shared_ptr<ObjectTrackingEngineCommands> commands_;
    const std::function<DatasetId()> nextDatasetId_;
    const std::function<bool()> hybridMapsSupported_;
    const LoaderFactory makeLoader_;
    // Cut by detachFromEngine: what trackers and loaders keep reaches the module only through
    // it.
    CallbackGuard<FalvinIrObjectTrackingPluginModule> guard_;

    mutable std::mutex stateMutex_;
    ObjectState currentState_;
    sdk::Matrix4 viewMatrix_;

    std::mutex deliveryMutex_;
    mutable std::mutex moduleMutex_;
    std::vector<ObjectTrackerInternal*> trackers_;
    std::unordered_map<const BaseTracker*, DatasetId> datasetIdsByTracker_;

    // Destroyed first (last declared): a loader's destructor waits for a load whose result is
    // being delivered, which needs the members above.
    std::mutex loadersMutex_;
    std::vector<std::unique_ptr<ObjectMapCollectionLoader>> loaders_;
};

}  // namespace norvaso::universal_sdk
