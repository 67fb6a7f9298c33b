#include "sdk/runtime/platform/platform_device_motion_interface.h"

#include <stdexcept>
#include <utility>

namespace norvaso::universal_sdk {

void PlatformDeviceMotionInterface::setup() {
    throw std::runtime_error(
        "PlatformDeviceMotionInterface::setup is not supposed to be called since this interface "
        "handles multipe sensor types. Please use the method defineds in this class.");
}

void PlatformDeviceMotionInterface::start(std::function<void(bool)> /*completion*/) {
    throw std::runtime_error(
        "PlatformDeviceMotionInterface::start is not supposed to be called since this interface "
        "handles multipe sensor types. Please use the method defineds in this class.");
}

void PlatformDeviceMotionInterface::update() {
    throw std::runtime_error(
        "PlatformDeviceMotionInterface::update is not supposed to be called since this interface "
        "handles multipe sensor types. Please use the method defineds in this class.");
}

void PlatformDeviceMotionInterface::beginRender() {
    throw std::runtime_error(
        "PlatformDeviceMotionInterface::beginRender is not supposed to be called since this "
        "interface handles multipe sensor types. Please use the methods defined in this class.");
}

void PlatformDeviceMotionInterface::endRender() {
    throw std::runtime_error(
        "PlatformDeviceMotionInterface::endRender is not supposed to be called since this "
        "interface handles multipe sensor types. Please use the methods defined in this class.");
}

void PlatformDeviceMotionInterface::stop(std::function<void(bool)> /*completion*/) {
    throw std::runtime_error(
        "PlatformDeviceMotionInterface::stop is not supposed to be called since this interface "
        "handles multipe sensor types. Please use the methods defined in this class.");
}

void PlatformDeviceMotionInterface::teardown() {
    throw std::runtime_error(
        "PlatformDeviceMotionInterface::teardown is not supposed to be called since this "
        "interface handles multipe sensor types. Please use the methods defined in this class.");
}

void PlatformDeviceMotionInterface::setNotifyNewRotationEventHandler(
    std::function<void(sdk::DeviceRotationEvent)> handler) {
    rotationEventHandler_.set(std::move(handler));
}

void PlatformDeviceMotionInterface::setNotifyNewOrientationEventHandler(
    std::function<void(sdk::DeviceOrientationEvent)> handler) {
    orientationEventHandler_.set(std::move(handler));
}

}  // namespace norvaso::universal_sdk
