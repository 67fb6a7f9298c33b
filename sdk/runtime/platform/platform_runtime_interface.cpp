#include "sdk/runtime/platform/platform_runtime_interface.h"

#include <cmath>
#include <memory>
#include <utility>

#include "sdk/foundation/matrix4.h"
#include "sdk/foundation/vector3.h"
#include "sdk/runtime/platform/platform_camera_module.h"
#include "sdk/runtime/platform/platform_component.h"

namespace norvaso::universal_sdk {

namespace {

bool isSideways(float angle) { return angle == 90.0f || angle == 270.0f; }

float widthOverHeight(sdk::Size<int> size) {
    return static_cast<float>(size.width) / static_cast<float>(size.height);
}

}  // namespace

PlatformRuntimeInterface::PlatformRuntimeInterface(sdk::NorvasoPlatformComponent& component,
                                                   sdk::RuntimeModuleInterface& runtime)
    : component_(component), runtime_(runtime) {}

void PlatformRuntimeInterface::update() {
    if (renderUpdateHandler_) renderUpdateHandler_();
    runtime_.update();
}

void PlatformRuntimeInterface::draw() {
    if (renderHandler_) renderHandler_();
    runtime_.draw();
}

void PlatformRuntimeInterface::surfaceChanged(sdk::Size<int> size) {
    internalRuntimeParameters_.setSurfaceSize(size);
    runtime_.surfaceChanged(size);
}

void PlatformRuntimeInterface::cameraToSurfaceAngleChanged(float angle) {
    internalRuntimeParameters_.setCameraToSurfaceAngle(angle);
    runtime_.cameraToSurfaceAngleChanged(angle);
}

void PlatformRuntimeInterface::connect() {
    const std::shared_ptr<sdk::PlatformCameraModule> cameraModule =
        component_.getPlatformCameraModule();
    if (!cameraModule) return;
    cameraModule->getCameraParameters().addCameraFrameSizeChangedHandler(
        handlerId(), [this](const sdk::Size<int>& size) {
            internalRuntimeParameters_.cameraFrameSizeChanged(size);
        });
}

void PlatformRuntimeInterface::disconnect() {
    const std::shared_ptr<sdk::PlatformCameraModule> cameraModule =
        component_.getPlatformCameraModule();
    if (!cameraModule) return;
    cameraModule->getCameraParameters().removeCameraFrameSizeChangedHandler(handlerId());
}

sdk::CallStatus PlatformRuntimeInterface::start() {
    sdk::CallStatus componentStatus = componentStartHandler_();
    if (!componentStatus.success) return sdk::CallStatus(false, componentStatus.error);
    return renderStartHandler_();
}

void PlatformRuntimeInterface::resume() { renderResumeHandler_(); }

void PlatformRuntimeInterface::suspend() { renderSuspendHandler_(); }

void PlatformRuntimeInterface::stop() {
    renderStopHandler_();
    componentStopHandler_();
}

sdk::Scale2D<float> PlatformRuntimeInterface::calculateCameraToSurfaceScaling(
    sdk::Size<int> surfaceSize, sdk::Size<int> frameSize, float angle) {
    const float surfaceAspect = widthOverHeight(surfaceSize);
    const float frameAspect =
        isSideways(angle) ? static_cast<float>(frameSize.height) / static_cast<float>(frameSize.width)
                          : widthOverHeight(frameSize);
    if (frameAspect > surfaceAspect) return {frameAspect / surfaceAspect, 1.0f};
    return {1.0f, surfaceAspect / frameAspect};
}

sdk::Point<int> PlatformRuntimeInterface::convertPoint(sdk::Point<int> point,
                                                       sdk::Size<int> fromSize,
                                                       sdk::Size<int> toSize, float angle,
                                                       bool inverse) {
    if (fromSize.width == 0 || fromSize.height == 0 || toSize.width == 0 || toSize.height == 0) {
        return point;
    }
    const float fromWidth = static_cast<float>(fromSize.width);
    const float fromHeight = static_cast<float>(fromSize.height);
    const float toWidth = static_cast<float>(toSize.width);
    const float toHeight = static_cast<float>(toSize.height);

    sdk::Vector3 v((static_cast<float>(point.x) - fromWidth * 0.5f) / fromWidth,
                   (static_cast<float>(point.y) - fromHeight * 0.5f) / fromHeight, 0.0f);

    // r0 is the screen's aspect, r1 the camera frame's, whichever way the point goes.
    const float r0 = inverse ? widthOverHeight(fromSize) : widthOverHeight(toSize);
    float r1 = inverse ? widthOverHeight(toSize) : widthOverHeight(fromSize);
    if (isSideways(angle)) r1 = 1.0f / r1;
    const float sx = r1 > r0 ? r1 / r0 : 1.0f;
    const float sy = r1 > r0 ? 1.0f : r0 / r1;

    sdk::Matrix4 scale;
    scale.scale(sx, sy, 1.0f);
    sdk::Matrix4 rotation;
    rotation.rotateZ(angle);
    sdk::Matrix4 transform = scale * rotation;
    if (inverse) transform.invert();
    v.apply(transform);

    return {static_cast<int>(std::lround(v.x * toWidth + toWidth * 0.5f)),
            static_cast<int>(std::lround(v.y * toHeight + toHeight * 0.5f))};
}

void PlatformRuntimeInterface::setComponentStartHandler(std::function<sdk::CallStatus()> handler) {
    componentStartHandler_ = std::move(handler);
}

void PlatformRuntimeInterface::setComponentStopHandler(std::function<void()> handler) {
    componentStopHandler_ = std::move(handler);
}

void PlatformRuntimeInterface::setRenderStartHandler(std::function<sdk::CallStatus()> handler) {
    renderStartHandler_ = std::move(handler);
}

void PlatformRuntimeInterface::setRenderResumeHandler(std::function<void()> handler) {
    renderResumeHandler_ = std::move(handler);
}

void PlatformRuntimeInterface::setRenderSuspendHandler(std::function<void()> handler) {
    renderSuspendHandler_ = std::move(handler);
}

void PlatformRuntimeInterface::setRenderStopHandler(std::function<void()> handler) {
    renderStopHandler_ = std::move(handler);
}

void PlatformRuntimeInterface::setRenderUpdateHandler(std::function<void()> handler) {
    renderUpdateHandler_ = std::move(handler);
}

void PlatformRuntimeInterface::setRenderRenderHandler(std::function<void()> handler) {
    renderHandler_ = std::move(handler);
}

}  // namespace norvaso::universal_sdk
