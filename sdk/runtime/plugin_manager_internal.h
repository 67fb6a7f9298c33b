#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/foundation/error.h"
#include "sdk/foundation/observer_manager.h"
#include "sdk/runtime/camera_service_observer.h"
#include "sdk/runtime/device_motion_service_observer.h"
#include "sdk/runtime/plugin.h"
#include "sdk/runtime/plugin_manager.h"
#include "sdk/runtime/plugin_manager_internal_delegate.h"
#include "sdk/runtime/plugin_manager_observer.h"
#include "sdk/runtime/recognized_targets_bucket_internal.h"
#include "sdk/runtime/service_manager_observer.h"

namespace norvaso::universal_sdk {

// The runtime's registry of plug-ins and the dispatcher of their work: it initialises and
// resumes the plug-ins it is given, passes them camera frames and device-motion events once the
// camera and device motion services come up, prepares and updates them every render frame, and
// tells its observers when a plug-in is added, removed, enabled or disabled.
//
// Work reaches a plug-in while the plug-in is enabled and the manager has sorted it as enabled:
// switching a plug-in off stops its dispatch at once, switching it on takes effect at the next
// preparePluginUpdates(), which resumes it first.
//
// Threads: camera frames (camera thread), motion events (sensor thread), the per-frame calls
// (render thread) and registration (main or bridge thread) meet here. The manager's recursive
// mutex guards the table and the two lists and is held around every call of a plug-in, so a
// plug-in may call back into the manager from inside one. Observers are told outside that
// mutex, under the observer list's own one, which is only ever taken before the manager's (a
// new observer hears of the registered plug-ins under both). News of a plug-in reaches the
// observers in the order of the changes: what a removal has overtaken is dropped, and what a
// plug-in causes from inside a call is delivered when the call is over. A plug-in must not add
// or remove observers of the manager from inside a call.
class PluginManagerInternal : public sdk::PluginManager,
                              public ServiceManagerObserver,
                              public common_code::ObserverManager<sdk::PluginManagerObserver>,
                              public CameraServiceObserver,
                              public DeviceMotionServiceObserver {
public:
    explicit PluginManagerInternal(PluginManagerInternalDelegate& delegate);
    // Releases the plug-ins without calling them.
    ~PluginManagerInternal() override;

    // Errors 10001 (null), 10002 (no identifier) and 10003 (identifier taken, also by an add in
    // progress) in "com.norvaso.plugin". The plug-in is initialised, resumed when the SDK runs,
    // filed as enabled or disabled, and the observers hear of it.
    sdk::CallStatus addPlugin(std::shared_ptr<sdk::Plugin> plugin) override;
    // Error 10004 when nothing is registered under `identifier`. Observers hear of the removal,
    // then the plug-in is paused (when the SDK runs) and destroyed.
    sdk::CallStatus removePlugin(const std::string& identifier) override;
    std::shared_ptr<sdk::Plugin> getPlugin(const std::string& identifier) override;
    // A new observer hears pluginAdded for every registered plug-in that is enabled now.
    void addObserver(sdk::PluginManagerObserver& observer) override;
    void removeObserver(sdk::PluginManagerObserver& observer) override;

    // Observes the camera and device motion services while they live.
    void serviceIsInitialized(const ServiceIdentifier& identifier, Service& service) override;
    void serviceIsUninitialized(const ServiceIdentifier& identifier, Service& service) override;

    // Ignored while the manager is paused.
    void newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) override;
    void deviceRotationEventAvailable(const sdk::DeviceRotationEvent& event) override;
    void deviceOrientationEventAvailable(const sdk::DeviceOrientationEvent& event) override;

    // With the SDK's stop and start: gate frames and events, and pause or resume the enabled
    // plug-ins.
    void pause();
    void resume(unsigned int mode);
    // destroy() on every plug-in, enabled or not; they stay registered.
    void removeAllPlugins();
    // Once per render frame: sorts the plug-ins by their enabled state (resuming or pausing
    // those that changed, whose observers then hear of it), then prepareUpdate() on each
    // enabled one.
    void preparePluginUpdates();
    // Once per render frame, after the services' update.
    void updatePlugins(RecognizedTargetsBucketInternal& bucket);
    // Calls `f` for each enabled plug-in, under the manager's mutex.
    void iterateEnabledPlugins(const std::function<void(const std::shared_ptr<sdk::Plugin>&)>& f);

protected:
    void didAddObserver(sdk::PluginManagerObserver& observer) override;

private:
    using PluginPointer = std::shared_ptr<sdk::Plugin>;
    enum class Change { Added, Removed, Enabled, Disabled };
    class PluginCallSection;

    void sortOutPluginsByEnabledState();
    std::vector<PluginPointer> registeredPlugins() const;
    bool isRegistered(const PluginPointer& plugin) const;
    // Whether the change is still the plug-in's state (a removal may have overtaken it).
    bool isStillCurrent(Change change, const PluginPointer& plugin) const;
    // Tells the observers, in the order the changes happened.
    void notify(Change change, const PluginPointer& plugin);

    PluginManagerInternalDelegate& delegate_;
    mutable std::recursive_mutex mutex_;
    std::unordered_map<std::string, PluginPointer> plugins_;
    std::vector<PluginPointer> enabledPlugins_;
    std::vector<PluginPointer> disabledPlugins_;
    // Identifiers of plug-ins being initialised by addPlugin, so that a second add of the same
    // identifier on another thread fails instead of replacing the first.
    std::set<std::string> pendingIdentifiers_;
    std::atomic<bool> cameraFramesEnabled_{false};
    std::atomic<bool> deviceMotionEnabled_{false};
};

}  // namespace norvaso::universal_sdk
