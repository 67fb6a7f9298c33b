#include "sdk/runtime/camera_frame_input_plugin_module.h"

#include <utility>

namespace norvaso::sdk {

CallStatus CameraFrameInputPluginModule::setFocusMode(CameraFocusMode /*mode*/) {
    // Not silent: a caller asking for a focus mode the module cannot set should see it in the log.
    return CallStatus(false, Error(1000, "com.norvaso.camera_frame_input_plugin_module",
                                   "SetFocusMode implementation not found", nullptr, false));
}

void CameraFrameInputPluginModule::registerOnPluginCameraReleasedHandler(
    std::function<void()> handler) {
    cameraReleasedHandler_.set(std::move(handler));
}

void CameraFrameInputPluginModule::registerNotifyNewUnmanagedCameraFrameHandler(
    std::function<void(const CameraFrame&)> handler) {
    newUnmanagedFrameHandler_.set(std::move(handler));
}

void CameraFrameInputPluginModule::registerCameraToSurfaceAngleChangedHandler(
    std::function<void(float)> handler) {
    cameraToSurfaceAngleHandler_.set(std::move(handler));
}

void CameraFrameInputPluginModule::registerOnPluginCameraErrorHandler(
    std::function<void(const Error&)> handler) {
    cameraErrorHandler_.set(std::move(handler));
}

void CameraFrameInputPluginModule::notifyNewUnmanagedCameraFrameToSDK(const CameraFrame& frame) {
    newUnmanagedFrameHandler_(frame);
}

void CameraFrameInputPluginModule::notifyPluginCameraReleased() {
    cameraReleasedHandler_();
}

void CameraFrameInputPluginModule::setCameraToSurfaceAngle(float degrees) {
    cameraToSurfaceAngleHandler_(degrees);
}

void CameraFrameInputPluginModule::onPluginCameraError(const Error& error) {
    cameraErrorHandler_(error);
}

}  // namespace norvaso::sdk
