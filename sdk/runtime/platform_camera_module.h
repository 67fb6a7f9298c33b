#pragma once

#include "sdk/runtime/camera_parameters.h"
#include "sdk/runtime/platform_module.h"

namespace norvaso::universal_sdk {
class UniversalCameraInterface;
}

namespace norvaso::sdk {

class NorvasoPlatformComponent;

// The platform camera's module: its frames and the camera parameters enter the runtime here.
class PlatformCameraModule : public PlatformModule {
public:
    explicit PlatformCameraModule(NorvasoPlatformComponent& component) : component_(component) {}

    // Must be overridden; the base body stores the pointer for the derived module to call.
    virtual void setCameraInterface(universal_sdk::UniversalCameraInterface* cameraInterface) = 0;
    virtual CameraParameters& getCameraParameters() { return cameraParameters_; }

    // Field-of-view conversions; `aspect` is width divided by height. Angles in radians.
    static float convertVerticalToHorizontalFieldOfView(float vertical, float aspect);
    static float convertHorizontalToVerticalFieldOfView(float horizontal, float aspect);
    // The same in degrees.
    static float convertVerticalToHorizontalFieldOfViewInDegrees(float vertical, float aspect);
    static float convertHorizontalToVerticalFieldOfViewInDegrees(float horizontal, float aspect);

protected:
    NorvasoPlatformComponent& component_;
    universal_sdk::UniversalCameraInterface* cameraInterface_ = nullptr;
    CameraParameters cameraParameters_;
};

inline void PlatformCameraModule::setCameraInterface(
    universal_sdk::UniversalCameraInterface* cameraInterface) {
    cameraInterface_ = cameraInterface;
}

}  // namespace norvaso::sdk
