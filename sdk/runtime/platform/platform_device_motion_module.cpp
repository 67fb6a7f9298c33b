#include "sdk/runtime/platform/platform_device_motion_module.h"

#include <utility>

#include "sdk/runtime/universal_device_motion_interface.h"

namespace norvaso::sdk {

void PlatformDeviceMotionModule::doConnect() {
    universal_sdk::UniversalDeviceMotionInterface* motion = deviceMotionInterface_;
    if (motion == nullptr) return;
    motion->setRotationEventUpdatesSetupHandler([this] { doSetupRotationEventUpdates(); });
    motion->setRotationEventUpdatesStartHandler([this](std::function<void(bool)> completion) {
        doStartRotationEventUpdates(std::move(completion));
    });
    motion->setRotationEventUpdatesStopHandler([this](std::function<void(bool)> completion) {
        doStopRotationEventUpdates(std::move(completion));
    });
    motion->setRotationEventUpdatesTeardownHandler([this] { doTeardownRotationEventUpdates(); });
    motion->setOrientationEventUpdatesSetupHandler([this] { doSetupOrientationEventUpdates(); });
    motion->setOrientationEventUpdatesStartHandler([this](std::function<void(bool)> completion) {
        doStartOrientationEventUpdates(std::move(completion));
    });
    motion->setOrientationEventUpdatesStopHandler([this](std::function<void(bool)> completion) {
        doStopOrientationEventUpdates(std::move(completion));
    });
    motion->setOrientationEventUpdatesTeardownHandler(
        [this] { doTeardownOrientationEventUpdates(); });
}

void PlatformDeviceMotionModule::doDisconnect() {
    universal_sdk::UniversalDeviceMotionInterface* motion = deviceMotionInterface_;
    if (motion == nullptr) return;
    motion->setRotationEventUpdatesSetupHandler(nullptr);
    motion->setRotationEventUpdatesStartHandler(nullptr);
    motion->setRotationEventUpdatesStopHandler(nullptr);
    motion->setOrientationEventUpdatesSetupHandler(nullptr);
    motion->setOrientationEventUpdatesStartHandler(nullptr);
    motion->setOrientationEventUpdatesStopHandler(nullptr);
}

void PlatformDeviceMotionModule::notifyNewRotationEvent(DeviceRotationEvent event) {
    if (deviceMotionInterface_ != nullptr)
        deviceMotionInterface_->notifyNewRotationEvent(std::move(event));
}

void PlatformDeviceMotionModule::notifyNewOrientationEvent(DeviceOrientationEvent event) {
    if (deviceMotionInterface_ != nullptr) {
        deviceMotionInterface_->notifyNewOrientationEvent(std::move(event));
    }
}

}  // namespace norvaso::sdk
