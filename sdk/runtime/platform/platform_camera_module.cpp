#include "sdk/runtime/platform/platform_camera_module.h"

#include <cmath>
#include <utility>

#include "sdk/runtime/universal_camera_interface.h"

namespace norvaso::sdk {

namespace {

// Single-precision pi; converted angles depend on exactly this constant.
constexpr float kPi = 3.1415927f;

float degreesToRadians(float degrees) { return (degrees / 180.0f) * kPi; }
float radiansToDegrees(float radians) { return (radians / kPi) * 180.0f; }

}  // namespace

void PlatformCameraModule::doConnect() {
    universal_sdk::UniversalCameraInterface* camera = cameraInterface_;
    if (camera == nullptr) return;
    camera->connect();
    camera->setSetupHandler([this] { doSetup(); });
    camera->setStartHandler(
        [this](std::function<void(bool)> completion) { doStart(std::move(completion)); });
    camera->setStopHandler(
        [this](std::function<void(bool)> completion) { doStop(std::move(completion)); });
    camera->setTeardownHandler([this] { doTeardown(); });
    camera->setEnableAsyncCameraHandlers([this] { doEnableAsyncHandlers(); });
    camera->setForceAsyncHandlersCancellation([this] { doForceAsyncHandlersCancellation(); });
}

void PlatformCameraModule::doConnect(CameraParameters& parameters) {
    doConnect();
    if (cameraInterface_ != nullptr) {
        parameters.setInternalCameraParameters(&cameraInterface_->getInternalCameraParameters());
    }
}

void PlatformCameraModule::doDisconnect() {
    universal_sdk::UniversalCameraInterface* camera = cameraInterface_;
    if (camera == nullptr) return;
    camera->disconnect();
    camera->setSetupHandler(nullptr);
    camera->setStartHandler(nullptr);
    camera->setStopHandler(nullptr);
}

void PlatformCameraModule::setEnabled(bool enabled) {
    if (cameraInterface_ != nullptr) {
        cameraInterface_->platformCameraModuleChangedEnabledState(enabled);
    }
}

void PlatformCameraModule::setCameraDataOutputHandler(
    std::function<void(ManagedCameraFrame&)> handler) {
    if (cameraInterface_ != nullptr) {
        cameraInterface_->setCameraDataOutputHandler(std::move(handler));
    }
}

void PlatformCameraModule::setFieldOfViewCorrectionHandler(std::function<float(float)> handler) {
    if (cameraInterface_ != nullptr) {
        cameraInterface_->setFieldOfViewCorrectionHandler(std::move(handler));
    }
}

void PlatformCameraModule::setFieldOfViewChangedHandler(std::function<void(float)> handler) {
    cameraParameters_.addCameraToSurfaceCorrectedFieldOfViewChangedHandler(handlerId(),
                                                                         std::move(handler));
}

void PlatformCameraModule::setCameraFrameSizeChangedHandler(
    std::function<void(const Size<int>&)> handler) {
    cameraParameters_.addCameraFrameSizeChangedHandler(handlerId(), std::move(handler));
}

RingBuffer PlatformCameraModule::createRingBuffer(unsigned int count) {
    if (cameraInterface_ == nullptr) return RingBuffer(nullptr);
    return RingBuffer(cameraInterface_->createRingBufferInternal(count));
}

float PlatformCameraModule::getFieldOfView() const {
    return cameraParameters_.getCameraToSurfaceCorrectedFieldOfView();
}

void PlatformCameraModule::notifyNewUnmanagedCameraFrame(const CameraFrame& frame) const {
    if (cameraInterface_ == nullptr) return;
    cameraInterface_->evaluateNewFrameMetaData(frame.getColorMetadata());
    cameraInterface_->notifyNewCameraFrame(frame);
}

float PlatformCameraModule::convertVerticalToHorizontalFieldOfView(float vertical, float aspect) {
    return 2.0f * std::atan(std::tan(vertical * 0.5f) * aspect);
}

float PlatformCameraModule::convertHorizontalToVerticalFieldOfView(float horizontal, float aspect) {
    return 2.0f * std::atan((1.0f / aspect) * std::tan(horizontal * 0.5f));
}

float PlatformCameraModule::convertVerticalToHorizontalFieldOfViewInDegrees(float vertical,
                                                                            float aspect) {
    return radiansToDegrees(convertVerticalToHorizontalFieldOfView(degreesToRadians(vertical),
                                                                   aspect));
}

float PlatformCameraModule::convertHorizontalToVerticalFieldOfViewInDegrees(float horizontal,
                                                                            float aspect) {
    return radiansToDegrees(convertHorizontalToVerticalFieldOfView(degreesToRadians(horizontal),
                                                                   aspect));
}

}  // namespace norvaso::sdk
