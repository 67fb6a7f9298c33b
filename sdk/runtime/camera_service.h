#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
//
// A camera-input module hears that the camera was released (`onCameraReleased`, or
// `onCameraReleaseFailed`) with no lock of this service held, so it may wait for a thread that
// calls the service. The call is taken under the mutex and made once the thread lets go of it
// entirely; a call whose module has since been replaced, switched off or removed is not made,
// and removing a plug-in waits until a call into its module on another thread has returned
// (such a call must not itself wait for that removal).
//
// Only a service that was initialised drives the shared camera interface on its way out: one
// that was made and dropped without ever being registered leaves it to the registered one.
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
    // Holds the lifecycle mutex; the outermost one, when it lets go, makes the release calls
    // taken meanwhile.
    class LifecycleLock {
    public:
        explicit LifecycleLock(CameraService& service);
        ~LifecycleLock();
        LifecycleLock(const LifecycleLock&) = delete;
        LifecycleLock& operator=(const LifecycleLock&) = delete;

    private:
        CameraService& service_;
    };
    // What a camera-input module is to hear, taken under the lifecycle mutex.
    struct ReleaseCall {
        sdk::CameraFrameInputPluginModule* module;
        bool ok;
        std::uint64_t generation;
    };
    struct ReleaseInFlight {
        std::thread::id thread;
        sdk::CameraFrameInputPluginModule* module;
    };

    void setPlatformCameraState(int state) { platformCameraState_.store(state); }
    std::function<void(bool)> startCompletion();
    std::function<void(bool)> stopCompletion();
    void startCompleted(bool ok);
    void stopCompleted(bool ok);
    void cameraReleasedByPlugin();
    // The caller holds the lifecycle mutex.
    void startLocked();
    void terminatePlatformCamera();
    // The caller holds the lifecycle mutex. Replaces whom a release is told to; calls taken for
    // the one replaced and not yet made are dropped.
    void setReleaseTarget(sdk::CameraFrameInputPluginModule* module);
    // The caller holds the lifecycle mutex. Takes the pending release call, if any.
    void takeReleaseCall(bool ok);
    void makeReleaseCalls(std::vector<ReleaseCall> calls);
    // Waits until no other thread is inside a release call into `module` (any module: null).
    void waitForReleaseCallsInto(const sdk::CameraFrameInputPluginModule* module);

    PluginManagerInternal& pluginManager_;
    const std::shared_ptr<PlatformCameraInterface> cameraInterface_;
    std::atomic<int> platformCameraState_{PlatformCameraState::NotSetUp};
    std::atomic<bool> teardownRequested_{false};

    // Guards the fields below and orders every change of the platform camera's state. Taken
    // only through LifecycleLock.
    std::recursive_mutex lifecycleMutex_;
    int lifecycleDepth_ = 0;
    // Release calls taken by the thread holding the mutex, made when it lets go.
    std::vector<ReleaseCall> releaseCalls_;
    // Set by doInit: the service drives the shared camera interface.
    bool connected_ = false;
    // Set first by the destructor: plug-in news and the plug-in's camera release are ignored.
    bool goingAway_ = false;
    bool disabledByUser_ = false;
    bool frameUpdatesPaused_ = false;
    // The pending release action: the module to tell once the platform camera has been
    // released, or null for the action that does nothing.
    sdk::CameraFrameInputPluginModule* releaseTarget_ = nullptr;
    sdk::CameraFrameInputPluginModule* cameraInputModule_ = nullptr;
    // Every plug-in announced and not removed, with its identifier: the destructor reaches a
    // plug-in only through the plug-in manager, never through a pointer that may be stale.
    std::map<sdk::Plugin*, std::string> knownPlugins_;

    // Guards the two fields below; taken after the lifecycle mutex, never before it.
    std::mutex releaseMutex_;
    // Grows whenever the release target is replaced: a call taken before is not made.
    std::uint64_t releaseGeneration_ = 0;
    std::vector<ReleaseInFlight> releasesInFlight_;
    std::condition_variable releaseReturned_;

    CallbackGuard<CameraService> guard_{*this};
};

}  // namespace norvaso::universal_sdk
