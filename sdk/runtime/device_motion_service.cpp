#include "sdk/runtime/device_motion_service.h"

#include <utility>

#include "sdk/runtime/contained_call.h"
#include "sdk/runtime/plugin_manager_internal.h"

namespace norvaso::universal_sdk {

namespace {

// The platform reports whether a start or stop worked; the service has nothing to do with it.
void ignoreCompletion(bool /*ok*/) {}

}  // namespace

DeviceMotionService::DeviceMotionService(
    ServiceManager& manager, PluginManagerInternal& pluginManager,
    std::shared_ptr<PlatformDeviceMotionInterface> deviceMotionInterface)
    : Service(ServiceIdentifier::DeviceMotion, true, false, manager),
      pluginManager_(pluginManager),
      deviceMotionInterface_(std::move(deviceMotionInterface)) {}

DeviceMotionService::~DeviceMotionService() {
    // Events in flight finish first; later ones, also from plug-in modules that keep the
    // service's handlers, are dropped.
    guard_.close();
    pluginManager_.removeObserver(*this);
    std::lock_guard lock(mutex_);
    teardownStream(rotation_, true);
    teardownStream(orientation_, false);
    deviceMotionInterface_.reset();
}

void DeviceMotionService::doInit() {
    pluginManager_.addObserver(*this);
    didInit();
}

void DeviceMotionService::setupRotationEventUpdates(bool start) {
    std::lock_guard lock(mutex_);
    setupStream(rotation_, true, start);
}

void DeviceMotionService::setupOrientationEventUpdates(bool start) {
    std::lock_guard lock(mutex_);
    setupStream(orientation_, false, start);
}

void DeviceMotionService::setRotationEventUpdatesEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    setStreamEnabled(rotation_, true, enabled);
}

void DeviceMotionService::setOrientationEventUpdatesEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    setStreamEnabled(orientation_, false, enabled);
}

void DeviceMotionService::teardownRotationEventUpdates() {
    std::lock_guard lock(mutex_);
    teardownStream(rotation_, true);
}

void DeviceMotionService::teardownOrientationEventUpdates() {
    std::lock_guard lock(mutex_);
    teardownStream(orientation_, false);
}

bool DeviceMotionService::getRotationEventUpdatesInitialized() const {
    std::lock_guard lock(mutex_);
    return rotation_.initialized;
}

bool DeviceMotionService::getRotationEventUpdatesEnabled() const {
    std::lock_guard lock(mutex_);
    return rotation_.enabled;
}

bool DeviceMotionService::getOrientationEventUpdatesInitialized() const {
    std::lock_guard lock(mutex_);
    return orientation_.initialized;
}

bool DeviceMotionService::getOrientationEventUpdatesEnabled() const {
    std::lock_guard lock(mutex_);
    return orientation_.enabled;
}

void DeviceMotionService::newRotationEventAvailable(const sdk::DeviceRotationEvent& event) {
    ObserverManager<DeviceMotionServiceObserver>::notifyObservers(
        [&event](DeviceMotionServiceObserver& observer) {
            runContained("Rotation event observer",
                         [&] { observer.deviceRotationEventAvailable(event); });
        });
}

void DeviceMotionService::newOrientationEventAvailable(const sdk::DeviceOrientationEvent& event) {
    ObserverManager<DeviceMotionServiceObserver>::notifyObservers(
        [&event](DeviceMotionServiceObserver& observer) {
            runContained("Orientation event observer",
                         [&] { observer.deviceOrientationEventAvailable(event); });
        });
}

bool DeviceMotionService::doResume() {
    std::lock_guard lock(mutex_);
    for (bool rotation : {true, false}) {
        Stream& stream = rotation ? rotation_ : orientation_;
        if (stream.initialized && !stream.suppressed && !stream.enabled) {
            stream.suppressed = false;
            startStream(stream, rotation);
        }
    }
    return true;
}

bool DeviceMotionService::doPause() {
    std::lock_guard lock(mutex_);
    for (bool rotation : {true, false}) {
        Stream& stream = rotation ? rotation_ : orientation_;
        if (stream.initialized && stream.enabled) stopStream(stream, rotation);
    }
    return true;
}

void DeviceMotionService::pluginAdded(sdk::Plugin& plugin) {
    sdk::DeviceMotionInputPluginModule* module = plugin.getDeviceIMUInpputPluginModule();
    if (module == nullptr) return;
    module->registerNotifyNewDeviceRotationEventHandler(
        guard_.wrap([](DeviceMotionService& service, const sdk::DeviceRotationEvent& event) {
            service.newRotationEventAvailable(event);
        }));
    module->registerNotifyNewDeviceOrientationEventHandler(
        guard_.wrap([](DeviceMotionService& service, const sdk::DeviceOrientationEvent& event) {
            service.newOrientationEventAvailable(event);
        }));
    // The plug-in's module replaces the platform streams; the service's own state stays.
    doPause();
}

void DeviceMotionService::pluginRemoved(sdk::Plugin& plugin) {
    if (plugin.getDeviceIMUInpputPluginModule() == nullptr) return;
    doResume();
}

void DeviceMotionService::startStream(Stream& stream, bool rotation) {
    stream.enabled = true;
    if (!deviceMotionInterface_) return;
    if (rotation) {
        deviceMotionInterface_->startRotationEventUpdates(&ignoreCompletion);
    } else {
        deviceMotionInterface_->startOrientationEventUpdates(&ignoreCompletion);
    }
}

void DeviceMotionService::stopStream(Stream& stream, bool rotation) {
    stream.enabled = false;
    if (!deviceMotionInterface_) return;
    if (rotation) {
        deviceMotionInterface_->stopRotationEventUpdates(&ignoreCompletion);
    } else {
        deviceMotionInterface_->stopOrientationEventUpdates(&ignoreCompletion);
    }
}

void DeviceMotionService::setupStream(Stream& stream, bool rotation, bool start) {
    if (stream.initialized) return;
    stream.initialized = true;
    installEventHandler(rotation, true);
    if (deviceMotionInterface_) {
        if (rotation) {
            deviceMotionInterface_->setupRotationEventUpdates();
        } else {
            deviceMotionInterface_->setupOrientationEventUpdates();
        }
    }
    if (start && !stream.enabled) {
        stream.suppressed = false;
        startStream(stream, rotation);
    }
}

void DeviceMotionService::setStreamEnabled(Stream& stream, bool rotation, bool enabled) {
    if (stream.enabled == enabled) return;
    if (enabled) {
        stream.suppressed = false;
        startStream(stream, rotation);
    } else {
        stream.suppressed = true;
        stopStream(stream, rotation);
    }
}

void DeviceMotionService::teardownStream(Stream& stream, bool rotation) {
    if (!stream.initialized) return;
    stream.initialized = false;
    if (stream.enabled) {
        stream.suppressed = true;
        stopStream(stream, rotation);
    }
    if (deviceMotionInterface_) {
        if (rotation) {
            deviceMotionInterface_->teardownRotationEventUpdates();
        } else {
            deviceMotionInterface_->teardownOrientationEventUpdates();
        }
    }
    installEventHandler(rotation, false);
}

void DeviceMotionService::installEventHandler(bool rotation, bool install) {
    if (!deviceMotionInterface_) return;
    if (rotation) {
        deviceMotionInterface_->setNotifyNewRotationEventHandler(
            install ? std::function<void(sdk::DeviceRotationEvent)>(guard_.wrap(
                          [](DeviceMotionService& service, const sdk::DeviceRotationEvent& event) {
                              service.newRotationEventAvailable(event);
                          }))
                    : std::function<void(sdk::DeviceRotationEvent)>());
    } else {
        deviceMotionInterface_->setNotifyNewOrientationEventHandler(
            install
                ? std::function<void(sdk::DeviceOrientationEvent)>(guard_.wrap(
                      [](DeviceMotionService& service, const sdk::DeviceOrientationEvent& event) {
                          service.newOrientationEventAvailable(event);
                      }))
                : std::function<void(sdk::DeviceOrientationEvent)>());
    }
}

}  // namespace norvaso::universal_sdk
