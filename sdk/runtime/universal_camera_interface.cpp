#include "sdk/runtime/universal_camera_interface.h"

#include <cmath>
#include <utility>

#include "sdk/runtime/platform/platform_camera_module.h"
#include "sdk/runtime/platform/platform_component.h"
#include "sdk/runtime/platform/platform_runtime_module.h"

namespace norvaso::universal_sdk {

namespace {

// Single-precision pi; corrected fields of view depend on exactly this constant.
constexpr float kPi = 3.1415927f;

bool isUpright(float angle) { return angle == 0.0f || angle == 180.0f; }

float aspectOf(sdk::Size<int> size) {
    return static_cast<float>(size.width) / static_cast<float>(size.height);
}

// Nothing is known of the camera before its first frame.
sdk::ColorCameraFrameMetadata unknownFrameMetadata() {
    return sdk::ColorCameraFrameMetadata(-1.0f, sdk::Size<int>(-1, -1),
                                         sdk::CameraPosition::Unspecified,
                                         sdk::ColorSpace::YUV_420_NV21, 0);
}

}  // namespace

UniversalCameraInterface::UniversalCameraInterface(sdk::NorvasoPlatformComponent& component)
    : component_(component), lastFrameMetadata_(unknownFrameMetadata()) {
    fieldOfViewCorrectionHandler_ = getDefaultCameraFieldOfViewCorrectionHandler();
}

UniversalCameraInterface::~UniversalCameraInterface() = default;

void UniversalCameraInterface::setup() {
    setupHandler_();
}

void UniversalCameraInterface::start(std::function<void(bool)> completion) {
    startHandler_(completion);
}

void UniversalCameraInterface::stop(std::function<void(bool)> completion) {
    stopHandler_(completion);
}

void UniversalCameraInterface::teardown() {
    teardownHandler_();
}

void UniversalCameraInterface::enableAsyncHandlers() {
    enableAsyncHandlersHandler_();
}

void UniversalCameraInterface::forceAsyncHandlersCancellation() {
    forceAsyncHandlersCancellationHandler_();
}

void UniversalCameraInterface::newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) {
    platformCameraModuleDataOutputHandler_(frame);
    cameraDataOutputHandler_(frame);
}

void UniversalCameraInterface::connect() {
    const std::shared_ptr<sdk::PlatformRuntimeModule> runtimeModule =
        component_.getPlatformRuntimeModule();
    if (!runtimeModule) return;
    sdk::RuntimeParameters& parameters = runtimeModule->getRuntimeParameters();
    parameters.addCameraToSurfaceScalingChangedHandler(
        handlerId(), [this](sdk::Scale2D<float> scale) { cameraToSurfaceScalingChanged(scale); });
    parameters.addCameraToSurfaceAngleChangedHandler(
        handlerId(), [this](float angle) { cameraToSurfaceAngleChanged(angle); });
}

void UniversalCameraInterface::disconnect() {
    const std::shared_ptr<sdk::PlatformRuntimeModule> runtimeModule =
        component_.getPlatformRuntimeModule();
    if (!runtimeModule) return;
    sdk::RuntimeParameters& parameters = runtimeModule->getRuntimeParameters();
    parameters.removeCameraToSurfaceScalingChangedHandler(handlerId());
    parameters.removeCameraToSurfaceAngleChangedHandler(handlerId());
}

void UniversalCameraInterface::notifyNewCameraFrame(sdk::CameraFrame frame) {
    unmanagedFrameHandler_(std::move(frame));
}

void UniversalCameraInterface::evaluateNewFrameMetaData(
    const sdk::ColorCameraFrameMetadata& metadata) {
    const sdk::Size<int> size = metadata.getPixelSize();
    const sdk::Size<int> lastSize = lastFrameMetadata_.getPixelSize();
    if (size.width != lastSize.width || size.height != lastSize.height) {
        internalCameraParameters_.setCameraFrameSize(size);
    }
    if (metadata.getHorizontalFieldOfView() != lastFrameMetadata_.getHorizontalFieldOfView()) {
        internalCameraParameters_.setHorizontalFov(metadata.getHorizontalFieldOfView());
        updateCorrectedFieldOfView(size);
    }
    if (metadata.getCameraPosition() != lastFrameMetadata_.getCameraPosition()) {
        internalCameraParameters_.setCameraPosition(metadata.getCameraPosition());
    }
    lastFrameMetadata_ = metadata;
}

void UniversalCameraInterface::platformCameraModuleChangedEnabledState(bool enabled) {
    enabledStateHandler_(enabled);
}

RingBufferInternal* UniversalCameraInterface::createRingBufferInternal(unsigned int capacity) {
    ringBuffer_ = std::make_unique<RingBufferInternal>(capacity);
    return ringBuffer_.get();
}

std::function<float(float)> UniversalCameraInterface::getDefaultCameraFieldOfViewCorrectionHandler() {
    return [this](float fieldOfView) { return defaultFieldOfViewCorrection(fieldOfView); };
}

float UniversalCameraInterface::defaultFieldOfViewCorrection(float fieldOfView) const {
    float sy;
    {
        std::lock_guard lock(stateMutex_);
        sy = cameraToSurfaceScaling_.y;
    }
    // Before the surface and the frame size are known the scaling is 0, which would widen every
    // field of view to 180 degrees.
    if (!(sy > 0.0f)) return fieldOfView;
    const float halfAngle = ((fieldOfView / 180.0f) * kPi) * 0.5f;
    const float corrected = std::atan(std::tan(halfAngle) / sy);
    return ((2.0f * corrected) / kPi) * 180.0f;
}

float UniversalCameraInterface::currentAngle() const {
    std::lock_guard lock(stateMutex_);
    return cameraToSurfaceAngle_;
}

float UniversalCameraInterface::rotateFieldOfView(sdk::Size<int> frameSize,
                                                  float horizontalFieldOfView) const {
    if (!isUpright(currentAngle())) return horizontalFieldOfView;
    return sdk::PlatformCameraModule::convertHorizontalToVerticalFieldOfViewInDegrees(
        horizontalFieldOfView, aspectOf(frameSize));
}

void UniversalCameraInterface::updateCorrectedFieldOfView(sdk::Size<int> frameSize) {
    const float fieldOfView =
        rotateFieldOfView(frameSize, internalCameraParameters_.getHorizontalFov());
    std::function<float(float)> correction;
    {
        std::lock_guard lock(stateMutex_);
        correction = fieldOfViewCorrectionHandler_;
    }
    // Called outside the lock: the default correction takes it to read the scaling.
    const float corrected = correction(fieldOfView);
    {
        std::lock_guard lock(stateMutex_);
        correctedFieldOfView_ = corrected;
    }
    internalCameraParameters_.setCameraToSurfaceCorrectedFov(corrected);
}

void UniversalCameraInterface::cameraToSurfaceScalingChanged(sdk::Scale2D<float> scale) {
    {
        std::lock_guard lock(stateMutex_);
        cameraToSurfaceScaling_ = scale;
    }
    if (internalCameraParameters_.getHorizontalFov() > 0.0f) {
        updateCorrectedFieldOfView(internalCameraParameters_.getCameraFrameSize());
    }
}

void UniversalCameraInterface::cameraToSurfaceAngleChanged(float angle) {
    {
        std::lock_guard lock(stateMutex_);
        cameraToSurfaceAngle_ = angle;
    }
    const sdk::Size<int> frameSize = internalCameraParameters_.getCameraFrameSize();
    if (internalCameraParameters_.getHorizontalFov() > 0.0f && frameSize.width > 0 &&
        frameSize.height > 0) {
        updateCorrectedFieldOfView(frameSize);
    }
}

void UniversalCameraInterface::setPlatformCameraModuleDataOutputHandler(
    std::function<void(sdk::ManagedCameraFrame&)> handler) {
    platformCameraModuleDataOutputHandler_.set(std::move(handler));
}

void UniversalCameraInterface::setCameraDataOutputHandler(
    std::function<void(sdk::ManagedCameraFrame&)> handler) {
    cameraDataOutputHandler_.set(std::move(handler));
}

void UniversalCameraInterface::setFieldOfViewCorrectionHandler(
    std::function<float(float)> handler) {
    std::lock_guard lock(stateMutex_);
    fieldOfViewCorrectionHandler_ = std::move(handler);
}

void UniversalCameraInterface::setSetupHandler(std::function<void()> handler) {
    setupHandler_.set(std::move(handler));
}

void UniversalCameraInterface::setStartHandler(CompletionHandler handler) {
    startHandler_.set(std::move(handler));
}

void UniversalCameraInterface::setStopHandler(CompletionHandler handler) {
    stopHandler_.set(std::move(handler));
}

void UniversalCameraInterface::setTeardownHandler(std::function<void()> handler) {
    teardownHandler_.set(std::move(handler));
}

void UniversalCameraInterface::setEnableAsyncCameraHandlers(std::function<void()> handler) {
    enableAsyncHandlersHandler_.set(std::move(handler));
}

void UniversalCameraInterface::setForceAsyncHandlersCancellation(std::function<void()> handler) {
    forceAsyncHandlersCancellationHandler_.set(std::move(handler));
}

void UniversalCameraInterface::setPlatformCameraChangedEnabledStateHandler(
    std::function<void(bool)> handler) {
    enabledStateHandler_.set(std::move(handler));
}

}  // namespace norvaso::universal_sdk
