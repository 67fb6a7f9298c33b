#include "sdk/runtime/camera_service.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/runtime/contained_call.h"
#include "sdk/runtime/plugin_manager_internal.h"

namespace norvaso::universal_sdk {

CameraService::LifecycleLock::LifecycleLock(CameraService& service) : service_(service) {
    service_.lifecycleMutex_.lock();
    ++service_.lifecycleDepth_;
}

CameraService::LifecycleLock::~LifecycleLock() {
    std::vector<ReleaseCall> calls;
    if (--service_.lifecycleDepth_ == 0) calls.swap(service_.releaseCalls_);
    service_.lifecycleMutex_.unlock();
    if (!calls.empty()) service_.makeReleaseCalls(std::move(calls));
}

CameraService::CameraService(ServiceManager& manager, PluginManagerInternal& pluginManager,
                             std::shared_ptr<PlatformCameraInterface> cameraInterface)
    : Service(ServiceIdentifier::Camera, true, false, manager),
      pluginManager_(pluginManager),
      cameraInterface_(std::move(cameraInterface)) {
    if (cameraInterface_) cameraInterface_->enableAsyncHandlers();
}

CameraService::~CameraService() {
    bool connected = false;
    {
        // A completion may still arrive until the guard closes below; from here on it tells no
        // module anything, and plug-in news that is on its way is ignored.
        LifecycleLock lock(*this);
        goingAway_ = true;
        connected = connected_;
        setReleaseTarget(nullptr);
        cameraInputModule_ = nullptr;
    }
    // Once this service stops observing, a plug-in's removal no longer waits for a release call
    // into its module: let the calls in flight return first.
    waitForReleaseCallsInto(nullptr);
    pluginManager_.removeObserver(*this);
    std::map<sdk::Plugin*, std::string> plugins;
    {
        LifecycleLock lock(*this);
        plugins = knownPlugins_;
    }
    for (const auto& [known, identifier] : plugins) {
        // A plug-in may have been removed and destroyed meanwhile: reach it only through the
        // manager, which keeps it alive while we hold it.
        const std::shared_ptr<sdk::Plugin> plugin = pluginManager_.getPlugin(identifier);
        if (plugin.get() != known) continue;
        if (sdk::CameraFrameInputPluginModule* module = plugin->getCameraFrameInputPluginModule()) {
            module->registerOnPluginCameraReleasedHandler([] {});
        }
    }
    // A service that never took the camera (made, then dropped as a duplicate of the one
    // registered) must not cancel the handlers, frames or camera of the one that did.
    if (cameraInterface_ && connected) {
        cameraInterface_->forceAsyncHandlersCancellation();
        // Waits for a frame in flight; later frames are dropped.
        cameraInterface_->setNotifyNewUnmanagedCameraFrameHandler([](sdk::CameraFrame) {});
        LifecycleLock lock(*this);
        terminatePlatformCamera();
    }
    // Waits for completions in flight; later ones do nothing.
    guard_.close();
}

void CameraService::doInit() {
    pluginManager_.addObserver(*this);
    establishPlatformConnection();
    didInit();
}

void CameraService::doInitialized() {
    LifecycleLock lock(*this);
    if (cameraInputModule_ == nullptr &&
        platformCameraState_.load() == PlatformCameraState::NotSetUp && cameraInterface_) {
        cameraInterface_->setup();
        setPlatformCameraState(PlatformCameraState::SetUp);
    }
}

bool CameraService::doResume() {
    LifecycleLock lock(*this);
    const int state = platformCameraState_.load();
    if (cameraInterface_ && state == PlatformCameraState::StartOnResume) {
        startLocked();
        return true;
    }
    if (cameraInterface_ && cameraInputModule_ == nullptr) {
        if (state == PlatformCameraState::NotSetUp) {
            cameraInterface_->setup();
            setPlatformCameraState(PlatformCameraState::SetUp);
        } else if (state == PlatformCameraState::StartingStopRequested) {
            // The start in flight stands.
            setPlatformCameraState(PlatformCameraState::Starting);
        } else if (state == PlatformCameraState::Stopping) {
            setPlatformCameraState(PlatformCameraState::StartOnResume);
        }
        if (platformCameraState_.load() == PlatformCameraState::SetUp) startLocked();
        return true;
    }
    if (frameUpdatesPaused_) {
        if (cameraInputModule_ != nullptr && !disabledByUser_) {
            cameraInputModule_->resumeCameraFrameUpdates();
            frameUpdatesPaused_ = false;
        }
        return false;
    }
    // The action is used up (no new generation: a release call taken before still counts).
    takeReleaseCall(true);
    releaseTarget_ = nullptr;
    return true;
}

bool CameraService::doPause() {
    LifecycleLock lock(*this);
    if (cameraInterface_) {
        const int state = platformCameraState_.load();
        if (state == PlatformCameraState::Started) {
            setPlatformCameraState(PlatformCameraState::Stopping);
            cameraInterface_->stop(stopCompletion());
        } else if (state == PlatformCameraState::Starting) {
            setPlatformCameraState(PlatformCameraState::StartingStopRequested);
        }
    }
    if (cameraInputModule_ != nullptr && disabledByUser_ && !frameUpdatesPaused_) {
        cameraInputModule_->pauseCameraFrameUpdates();
        frameUpdatesPaused_ = true;
    }
    return true;
}

void CameraService::update() {
    if (cameraInterface_ && platformCameraState_.load() == PlatformCameraState::Started) {
        cameraInterface_->update();
    }
}

bool CameraService::isPlatformServiceInitialized() {
    return cameraInterface_ != nullptr;
}

void CameraService::setDisabledByUser(bool disabledByUser) {
    LifecycleLock lock(*this);
    disabledByUser_ = disabledByUser;
}

void CameraService::newUnmanagedCameraFrameAvailable(sdk::CameraFrame frame) {
    sdk::ManagedCameraFrame managedFrame(frame);
    ObserverManager<CameraServiceObserver>::notifyObservers(
        [&managedFrame](CameraServiceObserver& observer) {
            runContained("Camera frame observer",
                         [&] { observer.newCameraFrameAvailable(managedFrame); });
        });
    if (cameraInterface_) {
        runContained("Camera frame output",
                     [&] { cameraInterface_->newCameraFrameAvailable(managedFrame); });
    }
    // The platform takes its buffers back when this returns: copy what a requestor keeps.
    managedFrame.lockForCopy();
    runContained("Camera frame copy", [&] { managedFrame.copyIfNeeded(); });
    managedFrame.unlockAfterCopy();
}

void CameraService::pluginAdded(sdk::Plugin& plugin) {
    sdk::CameraFrameInputPluginModule* module = nullptr;
    {
        LifecycleLock lock(*this);
        if (goingAway_) return;
        knownPlugins_.emplace(&plugin, plugin.getIdentifier());
        module = plugin.getCameraFrameInputPluginModule();
        if (module == nullptr || !plugin.isEnabled()) return;
        cameraInputModule_ = module;
        setReleaseTarget(module);
        terminatePlatformCamera();
    }
    // Outside the lock: replacing a module's handler waits for a call of the old one in
    // flight, which may itself be waiting for the lock.
    module->registerOnPluginCameraReleasedHandler(
        guard_.wrap([](CameraService& service) { service.cameraReleasedByPlugin(); }));
}

void CameraService::pluginRemoved(sdk::Plugin& plugin) {
    sdk::CameraFrameInputPluginModule* module = nullptr;
    bool inUse = false;
    {
        LifecycleLock lock(*this);
        module = plugin.getCameraFrameInputPluginModule();
        if (module == nullptr) return;
        if (!goingAway_) {
            knownPlugins_.erase(&plugin);
            // The module in use goes with its plug-in also when the plug-in was switched off
            // first: it must not be reached afterwards, and the platform camera is to come back.
            inUse = plugin.isEnabled() || module == cameraInputModule_;
            if (inUse) {
                cameraInputModule_ = nullptr;
                setReleaseTarget(nullptr);
            }
        }
    }
    // The module goes with its plug-in once this returns, also while this service is going
    // away (its destructor waits for the same calls, but not on this thread's behalf).
    waitForReleaseCallsInto(module);
    // Its frames no longer reach the runtime; the platform camera returns at the next resume.
    if (inUse) module->registerNotifyNewUnmanagedCameraFrameHandler({});
}

void CameraService::pluginEnabled(sdk::Plugin& plugin) {
    LifecycleLock lock(*this);
    if (goingAway_) return;
    sdk::CameraFrameInputPluginModule* module = plugin.getCameraFrameInputPluginModule();
    if (module == nullptr) return;
    cameraInputModule_ = module;
    setReleaseTarget(module);
    if (platformCameraState_.load() != PlatformCameraState::NotSetUp) terminatePlatformCamera();
}

void CameraService::pluginDisabled(sdk::Plugin& plugin) {
    LifecycleLock lock(*this);
    if (goingAway_) return;
    if (plugin.getCameraFrameInputPluginModule() == nullptr) return;
    setReleaseTarget(nullptr);
}

void CameraService::startPlatformCamera() {
    LifecycleLock lock(*this);
    if (cameraInterface_) startLocked();
}

void CameraService::stopPlatformCamera() {
    LifecycleLock lock(*this);
    if (!cameraInterface_) return;
    setPlatformCameraState(PlatformCameraState::Stopping);
    cameraInterface_->stop(stopCompletion());
}

void CameraService::initializePlatformCamera(bool start) {
    LifecycleLock lock(*this);
    if (!cameraInterface_ || platformCameraState_.load() != PlatformCameraState::NotSetUp) return;
    cameraInterface_->setup();
    setPlatformCameraState(PlatformCameraState::SetUp);
    if (start) startLocked();
}

void CameraService::establishPlatformConnection() {
    if (!cameraInterface_) return;
    {
        LifecycleLock lock(*this);
        connected_ = true;
    }
    cameraInterface_->setNotifyNewUnmanagedCameraFrameHandler(
        [this](sdk::CameraFrame frame) { newUnmanagedCameraFrameAvailable(std::move(frame)); });
}

void CameraService::startLocked() {
    setPlatformCameraState(PlatformCameraState::Starting);
    cameraInterface_->start(startCompletion());
}

std::function<void(bool)> CameraService::startCompletion() {
    return guard_.wrap([](CameraService& service, bool ok) {
        runContained("Camera start completion", [&] { service.startCompleted(ok); });
    });
}

std::function<void(bool)> CameraService::stopCompletion() {
    return guard_.wrap([](CameraService& service, bool ok) {
        runContained("Camera stop completion", [&] { service.stopCompleted(ok); });
    });
}

void CameraService::startCompleted(bool ok) {
    LifecycleLock lock(*this);
    if (ok && platformCameraState_.load() == PlatformCameraState::StartingStopRequested) {
        setPlatformCameraState(PlatformCameraState::Stopping);
        if (cameraInterface_) cameraInterface_->stop(stopCompletion());
        return;
    }
    // A failed start counts as started, so that the next pause stops it.
    setPlatformCameraState(PlatformCameraState::Started);
}

void CameraService::stopCompleted(bool ok) {
    LifecycleLock lock(*this);
    if (ok && platformCameraState_.load() == PlatformCameraState::StartOnResume &&
        getState() == ServiceState::Running && cameraInterface_) {
        startLocked();
        return;
    }
    setPlatformCameraState(PlatformCameraState::SetUp);
    if (cameraInterface_ && platformCameraState_.load() == PlatformCameraState::SetUp &&
        teardownRequested_.load()) {
        cameraInterface_->teardown();
        teardownRequested_.store(false);
        setPlatformCameraState(PlatformCameraState::NotSetUp);
    }
    // Stays installed: a module that takes the camera hears of it again at the next resume.
    takeReleaseCall(ok);
}

void CameraService::cameraReleasedByPlugin() {
    LifecycleLock lock(*this);
    if (goingAway_) return;
    if (cameraInterface_ && platformCameraState_.load() == PlatformCameraState::NotSetUp) {
        cameraInterface_->setup();
        setPlatformCameraState(PlatformCameraState::SetUp);
    }
    if (getState() == ServiceState::Running) {
        if (cameraInterface_) startLocked();
    } else {
        setPlatformCameraState(PlatformCameraState::StartOnResume);
    }
}

void CameraService::terminatePlatformCamera() {
    if (cameraInterface_ && platformCameraState_.load() == PlatformCameraState::Starting) {
        setPlatformCameraState(PlatformCameraState::StartingStopRequested);
    }
    teardownRequested_.store(true);
    if (!cameraInterface_) return;
    const int state = platformCameraState_.load();
    if (state == PlatformCameraState::Started) {
        setPlatformCameraState(PlatformCameraState::Stopping);
        cameraInterface_->stop(stopCompletion());
    } else if (state == PlatformCameraState::SetUp || state == PlatformCameraState::StartOnResume) {
        cameraInterface_->teardown();
        teardownRequested_.store(false);
        setPlatformCameraState(PlatformCameraState::NotSetUp);
    }
}

void CameraService::setReleaseTarget(sdk::CameraFrameInputPluginModule* module) {
    releaseTarget_ = module;
    std::lock_guard lock(releaseMutex_);
    ++releaseGeneration_;
}

void CameraService::takeReleaseCall(bool ok) {
    if (releaseTarget_ == nullptr) return;
    std::lock_guard lock(releaseMutex_);
    releaseCalls_.push_back({releaseTarget_, ok, releaseGeneration_});
}

void CameraService::makeReleaseCalls(std::vector<ReleaseCall> calls) {
    const std::thread::id self = std::this_thread::get_id();
    for (const ReleaseCall& call : calls) {
        {
            std::lock_guard lock(releaseMutex_);
            // Replaced, switched off or removed since the call was taken.
            if (call.generation != releaseGeneration_) continue;
            releasesInFlight_.push_back({self, call.module});
        }
        runContained("Camera release notification", [&] {
            if (call.ok) {
                call.module->onCameraReleased();
            } else {
                call.module->onCameraReleaseFailed(sdk::Error(-1, "", "", nullptr, false));
            }
        });
        {
            std::lock_guard lock(releaseMutex_);
            for (auto it = releasesInFlight_.begin(); it != releasesInFlight_.end(); ++it) {
                if (it->thread == self && it->module == call.module) {
                    releasesInFlight_.erase(it);
                    break;
                }
            }
        }
        releaseReturned_.notify_all();
    }
}

void CameraService::waitForReleaseCallsInto(const sdk::CameraFrameInputPluginModule* module) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(releaseMutex_);
    // A call on this very thread is the caller's own: the module is on its stack.
    releaseReturned_.wait(lock, [&] {
        for (const ReleaseInFlight& call : releasesInFlight_) {
            if ((module == nullptr || call.module == module) && call.thread != self) return false;
        }
        return true;
    });
}

}  // namespace norvaso::universal_sdk
