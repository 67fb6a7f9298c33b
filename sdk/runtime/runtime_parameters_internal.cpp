#include "sdk/runtime/runtime_parameters_internal.h"

#include <utility>

#include "sdk/runtime/platform/platform_runtime_interface.h"

namespace norvaso::universal_sdk {

using common_code::ObservationHandlerCallBehaviour;

namespace {

bool isPositive(sdk::Size<int> size) { return size.width > 0 && size.height > 0; }

}  // namespace

RuntimeParametersInternal::RuntimeParametersInternal()
    : surfaceSize_(sdk::Size<int>(0, 0)), scaling_(sdk::Scale2D<float>(0.0f, 0.0f)), angle_(0.0f) {}

std::optional<RuntimeParametersInternal::ScalingNotification>
RuntimeParametersInternal::recomputeScalingLocked() {
    const sdk::Size<int> surface = surfaceSize_.get();
    if (!isPositive(surface) || !isPositive(cameraFrameSize_)) return std::nullopt;
    return scaling_.store(PlatformRuntimeInterface::calculateCameraToSurfaceScaling(
        surface, cameraFrameSize_, angle_.get()));
}

void RuntimeParametersInternal::setSurfaceSize(sdk::Size<int> size) {
    std::optional<common_code::ObservableParameter<sdk::Size<int>>::Notification> surface;
    std::optional<ScalingNotification> scaling;
    {
        std::lock_guard lock(mutex_);
        surface = surfaceSize_.store(size);
        scaling = recomputeScalingLocked();
    }
    surface->deliver();
    if (scaling) scaling->deliver();
}

void RuntimeParametersInternal::cameraFrameSizeChanged(sdk::Size<int> size) {
    std::optional<ScalingNotification> scaling;
    {
        std::lock_guard lock(mutex_);
        cameraFrameSize_ = size;
        scaling = recomputeScalingLocked();
    }
    if (scaling) scaling->deliver();
}

void RuntimeParametersInternal::setCameraToSurfaceAngle(float degrees) {
    std::optional<common_code::ObservableParameter<float>::Notification> angle;
    std::optional<ScalingNotification> scaling;
    {
        std::lock_guard lock(mutex_);
        angle = angle_.store(degrees);
        scaling = recomputeScalingLocked();
    }
    angle->deliver();
    if (scaling) scaling->deliver();
}

void RuntimeParametersInternal::addSurfaceSizeChangedHandler(
    unsigned long id, std::function<void(sdk::Size<int>)> handler) {
    surfaceSize_.addHandler(id, std::move(handler),
                            ObservationHandlerCallBehaviour::CallImmediately);
}

void RuntimeParametersInternal::addCameraToSurfaceScalingChangedHandler(
    unsigned long id, std::function<void(sdk::Scale2D<float>)> handler) {
    scaling_.addHandler(id, std::move(handler), ObservationHandlerCallBehaviour::CallImmediately);
}

void RuntimeParametersInternal::addCameraToSurfaceAngleChangedHandler(
    unsigned long id, std::function<void(float)> handler) {
    angle_.addHandler(id, std::move(handler), ObservationHandlerCallBehaviour::CallImmediately);
}

}  // namespace norvaso::universal_sdk
