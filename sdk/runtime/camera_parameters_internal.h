#pragma once

#include <functional>

#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/value_types.h"
#include "sdk/runtime/observable_parameter.h"

namespace norvaso::universal_sdk {

// What the platform camera reports about its frames: the horizontal field of view, that field
// of view corrected for the drawing surface, the frame size and the camera position. Set on the
// camera thread as frames arrive; watched by the renderer, the runtime and the plug-ins.
class CameraParametersInternal {
public:
    CameraParametersInternal();

    float getHorizontalFov() const { return horizontalFov_.get(); }
    void setHorizontalFov(float degrees) { horizontalFov_.set(degrees); }
    void addHorizontalFovChangedHandler(unsigned long id, std::function<void(float)> handler);
    void removeHorizontalFovChangedHandler(unsigned long id) { horizontalFov_.removeHandler(id); }

    float getCameraToSurfaceCorrectedFov() const { return correctedFov_.get(); }
    void setCameraToSurfaceCorrectedFov(float degrees) { correctedFov_.set(degrees); }
    void addCameraToSurfaceCorrectedFovChangedHandler(unsigned long id,
                                                      std::function<void(float)> handler);
    void removeCameraToSurfaceCorrectedFovChangedHandler(unsigned long id) {
        correctedFov_.removeHandler(id);
    }

    sdk::Size<int> getCameraFrameSize() const { return cameraFrameSize_.get(); }
    void setCameraFrameSize(sdk::Size<int> size) { cameraFrameSize_.set(size); }
    void addCameraFrameSizeChangedHandler(unsigned long id,
                                          std::function<void(const sdk::Size<int>&)> handler);
    void removeCameraFrameSizeChangedHandler(unsigned long id) {
        cameraFrameSize_.removeHandler(id);
    }

    sdk::CameraPosition getCameraPosition() const { return cameraPosition_.get(); }
    void setCameraPosition(sdk::CameraPosition position) { cameraPosition_.set(position); }
    void addCameraPositionChangedHandler(unsigned long id,
                                         std::function<void(sdk::CameraPosition)> handler);
    void removeCameraPositionChangedHandler(unsigned long id) {
        cameraPosition_.removeHandler(id);
    }

private:
    // Only the horizontal field of view starts with a value (0); the others are unknown until
    // the first frame.
    common_code::ObservableParameter<float> horizontalFov_;
    common_code::ObservableParameter<float> correctedFov_;
    common_code::ObservableParameter<sdk::Size<int>> cameraFrameSize_;
    common_code::ObservableParameter<sdk::CameraPosition> cameraPosition_;
};

}  // namespace norvaso::universal_sdk
