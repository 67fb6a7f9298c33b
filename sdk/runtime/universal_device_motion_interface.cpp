#include "sdk/runtime/universal_device_motion_interface.h"

#include <utility>

namespace norvaso::universal_sdk {

void UniversalDeviceMotionInterface::setupRotationEventUpdates() {
    if (rotationSetupHandler_) rotationSetupHandler_();
}

void UniversalDeviceMotionInterface::startRotationEventUpdates(
    std::function<void(bool)> completion) {
    if (rotationStartHandler_) rotationStartHandler_(completion);
}

void UniversalDeviceMotionInterface::stopRotationEventUpdates(
    std::function<void(bool)> completion) {
    if (rotationStopHandler_) rotationStopHandler_(completion);
}

void UniversalDeviceMotionInterface::teardownRotationEventUpdates() {
    if (rotationTeardownHandler_) rotationTeardownHandler_();
}

void UniversalDeviceMotionInterface::setupOrientationEventUpdates() {
    if (orientationSetupHandler_) orientationSetupHandler_();
}

void UniversalDeviceMotionInterface::startOrientationEventUpdates(
    std::function<void(bool)> completion) {
    if (orientationStartHandler_) orientationStartHandler_(completion);
}

void UniversalDeviceMotionInterface::stopOrientationEventUpdates(
    std::function<void(bool)> completion) {
    if (orientationStopHandler_) orientationStopHandler_(completion);
}

void UniversalDeviceMotionInterface::teardownOrientationEventUpdates() {
    if (orientationTeardownHandler_) orientationTeardownHandler_();
}

void UniversalDeviceMotionInterface::setRotationEventUpdatesSetupHandler(
    std::function<void()> handler) {
    rotationSetupHandler_ = std::move(handler);
}

void UniversalDeviceMotionInterface::setRotationEventUpdatesStartHandler(
    CompletionHandler handler) {
    rotationStartHandler_ = std::move(handler);
}

void UniversalDeviceMotionInterface::setRotationEventUpdatesStopHandler(CompletionHandler handler) {
    rotationStopHandler_ = std::move(handler);
}

void UniversalDeviceMotionInterface::setRotationEventUpdatesTeardownHandler(
    std::function<void()> handler) {
    rotationTeardownHandler_ = std::move(handler);
}

void UniversalDeviceMotionInterface::setOrientationEventUpdatesSetupHandler(
    std::function<void()> handler) {
    orientationSetupHandler_ = std::move(handler);
}

void UniversalDeviceMotionInterface::setOrientationEventUpdatesStartHandler(
    CompletionHandler handler) {
    orientationStartHandler_ = std::move(handler);
}

void UniversalDeviceMotionInterface::setOrientationEventUpdatesStopHandler(
    CompletionHandler handler) {
    orientationStopHandler_ = std::move(handler);
}

void UniversalDeviceMotionInterface::setOrientationEventUpdatesTeardownHandler(
    std::function<void()> handler) {
    orientationTeardownHandler_ = std::move(handler);
}

void UniversalDeviceMotionInterface::notifyNewRotationEvent(sdk::DeviceRotationEvent event) {
    if (rotationEventHandler_) rotationEventHandler_(std::move(event));
}

void UniversalDeviceMotionInterface::notifyNewOrientationEvent(sdk::DeviceOrientationEvent event) {
    if (orientationEventHandler_) orientationEventHandler_(std::move(event));
}

}  // namespace norvaso::universal_sdk
