#include "sdk/runtime/runtime_parameters.h"

#include <stdexcept>
#include <utility>

#include "sdk/runtime/runtime_parameters_internal.h"

namespace norvaso::sdk {

universal_sdk::RuntimeParametersInternal& RuntimeParameters::bound() const {
    if (internal_ == nullptr) throw std::logic_error("RuntimeParameters used before it was bound");
    return *internal_;
}

Size<int> RuntimeParameters::getSurfaceSize() const { return bound().getSurfaceSize(); }

void RuntimeParameters::addSurfaceSizeChangedHandler(unsigned long id,
                                                     std::function<void(Size<int>)> handler) {
    bound().addSurfaceSizeChangedHandler(id, std::move(handler));
}

void RuntimeParameters::removeSurfaceSizeChangedHandler(unsigned long id) {
    bound().removeSurfaceSizeChangedHandler(id);
}

Scale2D<float> RuntimeParameters::getCameraToSurfaceScaling() const {
    return bound().getCameraToSurfaceScaling();
}

void RuntimeParameters::addCameraToSurfaceScalingChangedHandler(
    unsigned long id, std::function<void(Scale2D<float>)> handler) {
    bound().addCameraToSurfaceScalingChangedHandler(id, std::move(handler));
}

void RuntimeParameters::removeCameraToSurfaceScalingChangedHandler(unsigned long id) {
    bound().removeCameraToSurfaceScalingChangedHandler(id);
}

float RuntimeParameters::getCameraToSurfaceAngle() const {
    return bound().getCameraToSurfaceAngle();
}

void RuntimeParameters::addCameraToSurfaceAngleChangedHandler(unsigned long id,
                                                              std::function<void(float)> handler) {
    bound().addCameraToSurfaceAngleChangedHandler(id, std::move(handler));
}

void RuntimeParameters::removeCameraToSurfaceAngleChangedHandler(unsigned long id) {
    bound().removeCameraToSurfaceAngleChangedHandler(id);
}

}  // namespace norvaso::sdk
