#pragma once

// The instant tracking module of the vision plug-in: the bridge between instant trackers and
// the vision engine. Every request a tracker cannot answer itself (a change of state, saving
// and loading an instant target, a screen point to a scene point, the point cloud) arrives
// through the handler set installed on the tracker and leaves as an engine command; every
// engine step's state is kept as an InstantState until the computer vision service collects it.
//
// Dataset ids: a tracker draws its engine dataset id from the plug-in's counter the first time
// it asks for Tracking, saves or loads, and keeps it in the dataset table for every later map
// command (start, save, load, hit test, point cloud), so a tracker created next by another
// module can never draw the same id.
//
// Threads:
// - FalvinIr_onUpdate (render thread, inside the engine step) and getInitializationState /
//   getTrackingState (render thread, the computer vision service) take `stateMutex_`;
// - addTracker, removeTracker and the active-tracker calls on the thread that binds trackers;
//   the handlers on the scene layer's thread; command completions on the engine's step; all of
//   them take `moduleMutex_` for the tracker list, the dataset table and the active tracker;
// - deviceRotationEventAvailable on the device-motion thread; the device height is atomic.
// Neither mutex is held while a command is sent or a tracker's callback runs, and they are
// never nested. A map collection is loaded on the thread that asks for it.
//
// Trackers may outlive the module: what is installed on them reaches the module through a
// guard that detachFromEngine (or the destructor) closes; afterwards it does nothing.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/plugins/falvin_ir_tracking_modules.h"
#include "sdk/plugins/instant_tracker_internal.h"
#include "sdk/plugins/instant_tracking_engine_commands.h"
#include "sdk/plugins/tracking_states.h"
#include "sdk/runtime/callback_guard.h"

namespace norvaso::universal_sdk {

inline constexpr const char* kInstantTrackingModuleIdentifier =
    "com.norvaso.falvinir_instant_tracking_module";

class FalvinIrInstantTrackingPluginModule : public FalvinIrInstantTrackingModule {
public:
    using DatasetId = InstantTrackingEngineCommands::DatasetId;

    // `commands` reach the engine; `nextDatasetId` hands out a fresh id on every call, from any
    // thread (the plug-in's counter). The parameters give the surface and camera frame sizes
    // and the surface angle for screen points; they must outlive the module.
    FalvinIrInstantTrackingPluginModule(std::shared_ptr<InstantTrackingEngineCommands> commands,
                                        std::function<DatasetId()> nextDatasetId,
                                        sdk::RuntimeParameters& runtimeParameters,
                                        sdk::CameraParameters& cameraParameters);
    // Closes the guard; sends no command.
    ~FalvinIrInstantTrackingPluginModule() override;

    // "com.norvaso.falvinir_instant_tracking_module".
    std::string getIdentifier() const override;
    void pause() override {}
    void resume(unsigned int) override {}
    // Camera frames reach the engine through the plug-in.
    void cameraFrameAvailable(sdk::ManagedCameraFrame&) override {}
    // True while no tracker is active.
    bool canAddActiveTracker() const override;
    void setActiveTracker(BaseTracker& tracker) override;
    // Clears the active tracker, whichever tracker is passed.
    void resetActiveTracker(BaseTracker& tracker) override;
    // Instant trackers only: watches its height and plane orientation (the engine gets the
    // orientation now), sends the plane filter and detection mode, installs the handlers (the
    // tracker then asks for its current state), enables the module, sends the low-power mode
    // and makes the tracker active.
    void addTracker(BaseTracker& tracker) override;
    // Stops watching the tracker's parameters, clears the active tracker and drops the tracker
    // from the list with its dataset table entry; a map or target it had in the engine is
    // deactivated and destroyed, so nothing goes on tracking for it.
    void removeTracker(BaseTracker& tracker) override;
    // A copy of the latest instant state; both are the same.
    InstantState getInitializationState() const override;
    InstantState getTrackingState() const override;

    void FalvinIr_onUpdate(ostrel::State& state) override;
    void detachFromEngine() override;
    // translate(0, 0, device height) * the event's rotation, to the engine.
    void deviceRotationEventAvailable(const sdk::DeviceRotationEvent& event) override;
    // The engine's reset (another module's low-power setting) or another tracker's new map
    // destroyed the map under the id: no tracker of this module holds it in the engine any more,
    // unless a start of it is still queued (that start makes it anew).
    void instantMapDropped(std::int64_t datasetId) override;

    // The six handlers' operations (the tracker they serve is bound into the installed set).
    sdk::CallStatus canStartTracking();
    // Tracking: StartMap (instant mode 2) under the tracker's dataset id; Initializing: the
    // tracker's dataset deactivated when the engine holds it, then Reset. Other states send
    // nothing. The completion is dropped when the tracker has left the module meanwhile.
    sdk::CallStatus changeInstantTrackingState(InstantTrackerInternal& tracker,
                                               sdk::InstantTrackingState state,
                                               InstantTrackerInternalHandlers::StateCompletion completion);
    // Error 1003 on failure (the engine refuses paths outside the save folder).
    void saveCurrentScene(InstantTrackerInternal& tracker, const std::string& path,
                          InstantTrackerInternalHandlers::PathCompletion success,
                          std::function<void(sdk::Error&)> failure);
    // Loads the map collection on the calling thread; error 1004 when it does not load (a path
    // outside the load roots, a truncated or foreign file), 1009, 1010 and 1005 when the engine
    // refuses a step. A tracker that has left the module hears nothing.
    void loadScene(InstantTrackerInternal& tracker, const std::string& path,
                   InstantTargetRestorationConfigurationInternal& restoration,
                   InstantTrackerInternalHandlers::PathCompletion success,
                   std::function<void(const sdk::Error&)> failure);
    // A point that is not finite or lies beyond the int range, or a camera frame size that is
    // still empty, answers (false, (0, 0, 0)) without a command.
    void convertScreenCoordinate(InstantTrackerInternal& tracker, sdk::Point<float> point,
                                 InstantTrackerInternalHandlers::ConversionCompletion completion);
    void requestCurrentPointCloud(InstantTrackerInternal& tracker,
                                  InstantTrackerInternalHandlers::PointCloudCompletion completion);

    float getDeviceHeightAboveGround() const { return deviceHeightAboveGround_.load(std::memory_order_acquire); }

private:
    struct DatasetEntry {
        DatasetId id;
        // Whether the engine holds a dataset under the id that going back to Initializing must
        // deactivate (a started map or a loaded target).
        bool inEngine;
        // StartMap commands sent and not yet run: a map dropped before they run comes back.
        int pendingStarts = 0;
        // How often the engine dropped the map on its own account: a deactivation sent before
        // a drop it then meets finds nothing to deactivate, and that is no failure.
        std::uint64_t drops = 0;
    };

    InstantTrackerInternalHandlers handlersFor(InstantTrackerInternal& tracker);
    bool isBound(const InstantTrackerInternal& tracker) const;
    // A StartMap of the tracker's id sent earlier has run.
    void startRan(const InstantTrackerInternal& tracker, DatasetId id);
    // Whether the engine dropped the tracker's map under the id since it had dropped it
    // `dropsBefore` times.
    bool droppedSince(const InstantTrackerInternal& tracker, DatasetId id, std::uint64_t dropsBefore) const;
    // The tracker's entry, made with a fresh id when it has none.
    DatasetEntry& reserveEntryLocked(const InstantTrackerInternal& tracker);
    DatasetId reserveDatasetId(const InstantTrackerInternal& tracker);
    // -1 when the tracker has no entry.
    DatasetId datasetIdOf(const InstantTrackerInternal& tracker) const;
    unsigned long handlerKey() const { return reinterpret_cast<unsigned long>(this); }

    const std::shared_ptr<InstantTrackingEngineCommands> commands_;
    const std::function<DatasetId()> nextDatasetId_;
    sdk::RuntimeParameters& runtimeParameters_;
    sdk::CameraParameters& cameraParameters_;
    CallbackGuard<FalvinIrInstantTrackingPluginModule> guard_;
    // Metres; 0 until the first tracker tells its height.
    std::atomic<float> deviceHeightAboveGround_{0.0f};

    mutable std::mutex stateMutex_;
    InstantState instantState_;
    // The dataset ids of the table, copied by each engine step (only that thread uses it) so
    // that the state is built without holding both mutexes and without an allocation per frame.
    std::vector<std::int64_t> stepDatasetIds_;

    mutable std::mutex moduleMutex_;
    BaseTracker* activeTracker_ = nullptr;
    std::vector<InstantTrackerInternal*> trackers_;
    std::unordered_map<const InstantTrackerInternal*, DatasetEntry> datasetTable_;
};

}  // namespace norvaso::universal_sdk
