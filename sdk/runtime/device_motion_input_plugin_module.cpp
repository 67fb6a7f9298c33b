#include "sdk/runtime/device_motion_input_plugin_module.h"

#include <utility>

namespace norvaso::sdk {

void DeviceMotionInputPluginModule::registerNotifyNewDeviceRotationEventHandler(
    std::function<void(DeviceRotationEvent)> handler) {
    rotationHandler_.set(std::move(handler));
}

void DeviceMotionInputPluginModule::registerNotifyNewDeviceOrientationEventHandler(
    std::function<void(DeviceOrientationEvent)> handler) {
    orientationHandler_.set(std::move(handler));
}

void DeviceMotionInputPluginModule::notifyNewDeviceRotationEvent(DeviceRotationEvent event) {
    rotationHandler_(std::move(event));
}

void DeviceMotionInputPluginModule::notifyNewDeviceOrientationEvent(DeviceOrientationEvent event) {
    orientationHandler_(std::move(event));
}

}  // namespace norvaso::sdk
