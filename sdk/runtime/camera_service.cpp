#include "sdk/runtime/camera_service.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/runtime/contained_call.h"
#include "sdk/runtime/plugin_manager_internal.h"

namespace norvaso::universal_sdk {

namespace {

void nothingToRelease(bool /*ok*/) {}

}  // namespace

CameraService::CameraService(ServiceManager& manager, PluginManagerInternal& pluginManager,
                             std::shared_ptr<PlatformCameraInterface> cameraInterface)
    : Service(ServiceIdentifier::Camera, true, false, manager),
      pluginManager_(pluginManager),
      cameraInterface_(std::move(cameraInterface)),
      pendingReleaseAction_(&nothingToRelease) {
    if (cameraInterface_) cameraInterface_->enableAsyncHandlers();
}

CameraService::~CameraService() {
    {
        // A completion may still arrive until the guard closes below; from here on it tells no
        // module anything, and plug-in news that is on its way is ignored.
        std::lock_guard lock(lifecycleMutex_);
        goingAway_ = true;
        pendingReleaseAction_ = &nothingToRelease;
        cameraInputModule_ = nullptr;
    }
    pluginManager_.removeObserver(*this);
    std::map<sdk::Plugin*, std::string> plugins;
    {
        std::lock_guard lock(lifecycleMutex_);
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
    if (cameraInterface_) {
        cameraInterface_->forceAsyncHandlersCancellation();
        // Waits for a frame in flight; later frames are dropped.
        cameraInterface_->setNotifyNewUnmanagedCameraFrameHandler([](sdk::CameraFrame) {});
    }
    {
        std::lock_guard lock(lifecycleMutex_);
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
    std::lock_guard lock(lifecycleMutex_);
    if (cameraInputModule_ == nullptr &&
        platformCameraState_.load() == PlatformCameraState::NotSetUp && cameraInterface_) {
        cameraInterface_->setup();
        setPlatformCameraState(PlatformCameraState::SetUp);
    }
}

bool CameraService::doResume() {
    std::lock_guard lock(lifecycleMutex_);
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
    const std::function<void(bool)> action =
        std::exchange(pendingReleaseAction_, &nothingToRelease);
    action(true);
    return true;
}

bool CameraService::doPause() {
    std::lock_guard lock(lifecycleMutex_);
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
    std::lock_guard lock(lifecycleMutex_);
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
        std::lock_guard lock(lifecycleMutex_);
        if (goingAway_) return;
        knownPlugins_.emplace(&plugin, plugin.getIdentifier());
        module = plugin.getCameraFrameInputPluginModule();
        if (module == nullptr || !plugin.isEnabled()) return;
        cameraInputModule_ = module;
        pendingReleaseAction_ = releaseActionFor(*module);
        terminatePlatformCamera();
    }
    // Outside the lock: replacing a module's handler waits for a call of the old one in
    // flight, which may itself be waiting for the lock.
    module->registerOnPluginCameraReleasedHandler(
        guard_.wrap([](CameraService& service) { service.cameraReleasedByPlugin(); }));
}

void CameraService::pluginRemoved(sdk::Plugin& plugin) {
    sdk::CameraFrameInputPluginModule* module = nullptr;
    {
        std::lock_guard lock(lifecycleMutex_);
        if (goingAway_) return;
        knownPlugins_.erase(&plugin);
        module = plugin.getCameraFrameInputPluginModule();
        // The module in use goes with its plug-in also when the plug-in was switched off first:
        // it must not be reached afterwards, and the platform camera is to come back.
        if (module == nullptr || (!plugin.isEnabled() && module != cameraInputModule_)) return;
        cameraInputModule_ = nullptr;
        pendingReleaseAction_ = &nothingToRelease;
    }
    // Its frames no longer reach the runtime; the platform camera returns at the next resume.
    module->registerNotifyNewUnmanagedCameraFrameHandler({});
}

void CameraService::pluginEnabled(sdk::Plugin& plugin) {
    std::lock_guard lock(lifecycleMutex_);
    if (goingAway_) return;
    sdk::CameraFrameInputPluginModule* module = plugin.getCameraFrameInputPluginModule();
    if (module == nullptr) return;
    cameraInputModule_ = module;
    pendingReleaseAction_ = releaseActionFor(*module);
    if (platformCameraState_.load() != PlatformCameraState::NotSetUp) terminatePlatformCamera();
}

void CameraService::pluginDisabled(sdk::Plugin& plugin) {
    std::lock_guard lock(lifecycleMutex_);
    if (goingAway_) return;
    if (plugin.getCameraFrameInputPluginModule() == nullptr) return;
    pendingReleaseAction_ = &nothingToRelease;
}

void CameraService::startPlatformCamera() {
    std::lock_guard lock(lifecycleMutex_);
    if (cameraInterface_) startLocked();
}

void CameraService::stopPlatformCamera() {
    std::lock_guard lock(lifecycleMutex_);
    if (!cameraInterface_) return;
    setPlatformCameraState(PlatformCameraState::Stopping);
    cameraInterface_->stop(stopCompletion());
}

void CameraService::initializePlatformCamera(bool start) {
    std::lock_guard lock(lifecycleMutex_);
    if (!cameraInterface_ || platformCameraState_.load() != PlatformCameraState::NotSetUp) return;
    cameraInterface_->setup();
    setPlatformCameraState(PlatformCameraState::SetUp);
    if (start) startLocked();
}

void CameraService::establishPlatformConnection() {
    if (!cameraInterface_) return;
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
    std::lock_guard lock(lifecycleMutex_);
    if (ok && platformCameraState_.load() == PlatformCameraState::StartingStopRequested) {
        setPlatformCameraState(PlatformCameraState::Stopping);
        if (cameraInterface_) cameraInterface_->stop(stopCompletion());
        return;
    }
    // A failed start counts as started, so that the next pause stops it.
    setPlatformCameraState(PlatformCameraState::Started);
}

void CameraService::stopCompleted(bool ok) {
    std::lock_guard lock(lifecycleMutex_);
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
    const std::function<void(bool)> action = pendingReleaseAction_;
    action(ok);
}

void CameraService::cameraReleasedByPlugin() {
    std::lock_guard lock(lifecycleMutex_);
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

std::function<void(bool)> CameraService::releaseActionFor(
    sdk::CameraFrameInputPluginModule& module) {
    return [&module](bool ok) {
        if (ok) {
            module.onCameraReleased();
        } else {
            module.onCameraReleaseFailed(sdk::Error(-1, "", "", nullptr, false));
        }
    };
}

}  // namespace norvaso::universal_sdk
