#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/observer_manager.h"
#include "sdk/runtime/callback_guard.h"
#include "sdk/runtime/camera_frame_input_plugin_module.h"
#include "sdk/runtime/camera_service_observer.h"
#include "sdk/runtime/platform/platform_camera_interface.h"
#include "sdk/runtime/plugin.h"
#include "sdk/runtime/plugin_manager_observer.h"
#include "sdk/runtime/service.h"

namespace norvaso::universal_sdk {

class PluginManagerInternal;

// Where the platform camera is in its own life cycle.
struct PlatformCameraState {
    enum Value : int {
        NotSetUp = 0,
        SetUp = 1,
        // Set up and stopped; starts when the service resumes, or when a stop in flight
        // completes while the service runs.
        StartOnResume = 2,
        Starting = 3,
        Started = 4,
        // A start is in flight and a stop was asked for meanwhile.
        StartingStopRequested = 5,
        Stopping = 6,
    };
};

// The single entry of camera frames into the runtime, and the owner of the platform camera's
// life cycle. Every frame is wrapped in a managed frame, handed to the observers in the order
// they were added, then to the platform (the renderer), and last copied once if an observer
// asked to keep it. The service gives the camera up to a plug-in that brings its own (one with
// a camera-frame input module) and takes it back when that plug-in goes or releases it.
//
// Threads: frames arrive on the camera thread; start and stop completions and the plug-in's
// camera-released call on platform threads; resume, pause and the plug-in notifications on the
// runtime's threads. Everything that moves the platform camera's state runs under one
// recursive mutex, so a completion never interleaves with a pause or a resume. Completions and
// the camera-released handler reach the service through a guard: once the service is gone they
// do nothing. The frame path does not take that mutex; the service uninstalls its frame handler
// (which waits for a frame in flight) before it goes.
class CameraService : public Service,
                      public common_code::ObserverManager<CameraServiceObserver>,
                      public sdk::PluginManagerObserver {
public:
    CameraService(ServiceManager& manager, PluginManagerInternal& pluginManager,
                  std::shared_ptr<PlatformCameraInterface> cameraInterface);
    ~CameraService() override;

    using common_code::ObserverManager<CameraServiceObserver>::addObserver;
    using common_code::ObserverManager<CameraServiceObserver>::removeObserver;
    using common_code::ObserverManager<CameraServiceObserver>::getObserverCount;
    using common_code::ObserverManager<CameraServiceObserver>::hasObserver;

    void update() override;
    bool isPlatformServiceInitialized() override;

    // The platform camera was switched off (true) or on (false) by the user.
    void setDisabledByUser(bool disabledByUser);

    // The frame path, on the camera thread.
    void newUnmanagedCameraFrameAvailable(sdk::CameraFrame frame);

    void pluginAdded(sdk::Plugin& plugin) override;
    void pluginRemoved(sdk::Plugin& plugin) override;
    void pluginEnabled(sdk::Plugin& plugin) override;
    void pluginDisabled(sdk::Plugin& plugin) override;

    void startPlatformCamera();
    void stopPlatformCamera();
    void initializePlatformCamera(bool start);
    void establishPlatformConnection();

    int getPlatformCameraState() const { return platformCameraState_.load(); }

protected:
    void doInit() override;
    void doInitialized() override;
    // False only while a camera-input module's frame updates stay paused by the user switch.
    bool doResume() override;
    bool doPause() override;
    void doSuspend() override {}

private:
    void setPlatformCameraState(int state) { platformCameraState_.store(state); }
    std::function<void(bool)> startCompletion();
    std::function<void(bool)> stopCompletion();
    void startCompleted(bool ok);
    void stopCompleted(bool ok);
    void cameraReleasedByPlugin();
    // The caller holds the lifecycle mutex.
    void startLocked();
    void terminatePlatformCamera();
    static std::function<void(bool)> releaseActionFor(sdk::CameraFrameInputPluginModule& module);

    PluginManagerInternal& pluginManager_;
    const std::shared_ptr<PlatformCameraInterface> cameraInterface_;
    std::atomic<int> platformCameraState_{PlatformCameraState::NotSetUp};
    std::atomic<bool> teardownRequested_{false};

    // Guards the fields below and orders every change of the platform camera's state.
    std::recursive_mutex lifecycleMutex_;
    // Set first by the destructor: plug-in news and the plug-in's camera release are ignored.
    bool goingAway_ = false;
    bool disabledByUser_ = false;
    bool frameUpdatesPaused_ = false;
    // What to tell a camera-input module once the platform camera has been released. Replaced
    // and called only under the lifecycle mutex, so a module that is being removed cannot be
    // reached by a completion that fetched the action just before.
    std::function<void(bool)> pendingReleaseAction_;
    sdk::CameraFrameInputPluginModule* cameraInputModule_ = nullptr;
    // Every plug-in announced and not removed, with its identifier: the destructor reaches a
    // plug-in only through the plug-in manager, never through a pointer that may be stale.
    std::map<sdk::Plugin*, std::string> knownPlugins_;

    CallbackGuard<CameraService> guard_{*this};
};

}  // namespace norvaso::universal_sdk
