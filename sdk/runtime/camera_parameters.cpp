#include "sdk/runtime/camera_parameters.h"

#include <stdexcept>
#include <utility>

#include "sdk/runtime/camera_parameters_internal.h"

namespace norvaso::sdk {

universal_sdk::CameraParametersInternal& CameraParameters::bound() const {
    if (internal_ == nullptr) throw std::logic_error("CameraParameters used before it was bound");
    return *internal_;
}

float CameraParameters::getHorizontalFieldOfView() const { return bound().getHorizontalFov(); }

void CameraParameters::addHorizontalFieldOfViewChangedHandler(unsigned long id,
                                                              std::function<void(float)> handler) {
    bound().addHorizontalFovChangedHandler(id, std::move(handler));
}

void CameraParameters::removeHorizontalFieldOfViewChangedHandler(unsigned long id) {
    bound().removeHorizontalFovChangedHandler(id);
}

float CameraParameters::getCameraToSurfaceCorrectedFieldOfView() const {
    return bound().getCameraToSurfaceCorrectedFov();
}

void CameraParameters::addCameraToSurfaceCorrectedFieldOfViewChangedHandler(
    unsigned long id, std::function<void(float)> handler) {
    bound().addCameraToSurfaceCorrectedFovChangedHandler(id, std::move(handler));
}

void CameraParameters::removeCameraToSurfaceCorrectedFieldOfViewChangedHandler(unsigned long id) {
    bound().removeCameraToSurfaceCorrectedFovChangedHandler(id);
}

Size<int> CameraParameters::getCameraFrameSize() const { return bound().getCameraFrameSize(); }

void CameraParameters::addCameraFrameSizeChangedHandler(
    unsigned long id, std::function<void(const Size<int>&)> handler) {
    bound().addCameraFrameSizeChangedHandler(id, std::move(handler));
}

void CameraParameters::removeCameraFrameSizeChangedHandler(unsigned long id) {
    bound().removeCameraFrameSizeChangedHandler(id);
}

CameraPosition CameraParameters::getCameraPosition() const { return bound().getCameraPosition(); }

void CameraParameters::addCameraPositionChangedHandler(
    unsigned long id, std::function<void(CameraPosition)> handler) {
    bound().addCameraPositionChangedHandler(id, std::move(handler));
}

void CameraParameters::removeCameraPositionChangedHandler(unsigned long id) {
    bound().removeCameraPositionChangedHandler(id);
}

}  // namespace norvaso::sdk
