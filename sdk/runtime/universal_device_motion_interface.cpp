#include "sdk/runtime/universal_device_motion_interface.h"

#include <utility>

namespace norvaso::universal_sdk {

void UniversalDeviceMotionInterface::setupRotationEventUpdates() {
    rotationSetupHandler_();
}

void UniversalDeviceMotionInterface::startRotationEventUpdates(
    std::function<void(bool)> completion) {
    rotationStartHandler_(std::move(completion));
}

void UniversalDeviceMotionInterface::stopRotationEventUpdates(
    std::function<void(bool)> completion) {
    rotationStopHandler_(std::move(completion));
}

void UniversalDeviceMotionInterface::teardownRotationEventUpdates() {
    rotationTeardownHandler_();
}

void UniversalDeviceMotionInterface::setupOrientationEventUpdates() {
    orientationSetupHandler_();
}

void UniversalDeviceMotionInterface::startOrientationEventUpdates(
    std::function<void(bool)> completion) {
    orientationStartHandler_(std::move(completion));
}

void UniversalDeviceMotionInterface::stopOrientationEventUpdates(
    std::function<void(bool)> completion) {
    orientationStopHandler_(std::move(completion));
}

void UniversalDeviceMotionInterface::teardownOrientationEventUpdates() {
    orientationTeardownHandler_();
}

void UniversalDeviceMotionInterface::setRotationEventUpdatesSetupHandler(
    std::function<void()> handler) {
    rotationSetupHandler_.set(std::move(handler));
}

void UniversalDeviceMotionInterface::setRotationEventUpdatesStartHandler(
    CompletionHandler handler) {
    rotationStartHandler_.set(std::move(handler));
}

void UniversalDeviceMotionInterface::setRotationEventUpdatesStopHandler(CompletionHandler handler) {
    rotationStopHandler_.set(std::move(handler));
}

void UniversalDeviceMotionInterface::setRotationEventUpdatesTeardownHandler(
    std::function<void()> handler) {
    rotationTeardownHandler_.set(std::move(handler));
}

void UniversalDeviceMotionInterface::setOrientationEventUpdatesSetupHandler(
    std::function<void()> handler) {
    orientationSetupHandler_.set(std::move(handler));
}

void UniversalDeviceMotionInterface::setOrientationEventUpdatesStartHandler(
    CompletionHandler handler) {
    orientationStartHandler_.set(std::move(handler));
}

void UniversalDeviceMotionInterface::setOrientationEventUpdatesStopHandler(
    CompletionHandler handler) {
    orientationStopHandler_.set(std::move(handler));
}

void UniversalDeviceMotionInterface::setOrientationEventUpdatesTeardownHandler(
    std::function<void()> handler) {
    orientationTeardownHandler_.set(std::move(handler));
}

void UniversalDeviceMotionInterface::notifyNewRotationEvent(sdk::DeviceRotationEvent event) {
    rotationEventHandler_(std::move(event));
}

void UniversalDeviceMotionInterface::notifyNewOrientationEvent(sdk::DeviceOrientationEvent event) {
    orientationEventHandler_(std::move(event));
}

}  // namespace norvaso::universal_sdk
