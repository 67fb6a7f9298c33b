#include "sdk/runtime/camera_parameters_internal.h"

#include <utility>

namespace norvaso::universal_sdk {

using common_code::ObservationHandlerCallBehaviour;

// Handlers that take their value by copy are stored in the const-reference form; an empty one
// stays empty, so calling it still throws std::bad_function_call.

CameraParametersInternal::CameraParametersInternal() : horizontalFov_(0.0f) {}

void CameraParametersInternal::addHorizontalFovChangedHandler(unsigned long id,
                                                              std::function<void(float)> handler) {
    horizontalFov_.addHandler(id, std::move(handler),
                              ObservationHandlerCallBehaviour::CallImmediately);
}

void CameraParametersInternal::addCameraToSurfaceCorrectedFovChangedHandler(
    unsigned long id, std::function<void(float)> handler) {
    correctedFov_.addHandler(id, std::move(handler),
                             ObservationHandlerCallBehaviour::CallImmediately);
}

void CameraParametersInternal::addCameraFrameSizeChangedHandler(
    unsigned long id, std::function<void(const sdk::Size<int>&)> handler) {
    cameraFrameSize_.addHandler(id, std::move(handler),
                                ObservationHandlerCallBehaviour::CallImmediately);
}

void CameraParametersInternal::addCameraPositionChangedHandler(
    unsigned long id, std::function<void(sdk::CameraPosition)> handler) {
    cameraPosition_.addHandler(id, std::move(handler),
                               ObservationHandlerCallBehaviour::CallImmediately);
}

}  // namespace norvaso::universal_sdk
