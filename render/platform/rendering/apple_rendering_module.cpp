#include "render/platform/rendering/apple_rendering_module.h"

#include <stdexcept>

#include "sdk/runtime/camera_parameters.h"
#include "sdk/runtime/platform/platform_camera_module.h"
#include "sdk/runtime/runtime_parameters.h"
#include "sdk/runtime/tracking_parameters.h"

namespace norvaso::apple {

AppleRenderingModuleInternal::AppleRenderingModuleInternal(
    sdk::NorvasoPlatformComponent& component, AppleSystemResourceManager& resources,
    AppleCameraModuleInternal& cameraModuleInternal, sdk::PlatformCameraModule& cameraModule,
    universal_sdk::RuntimeParametersInternal& runtime,
    universal_sdk::TrackingParametersInternal& tracking,
    std::shared_ptr<RenderingSystemInternal> system)
    : component_(component),
      resources_(resources),
      cameraModuleInternal_(cameraModuleInternal),
      cameraModule_(cameraModule),
      runtime_(&runtime),
      tracking_(&tracking),
      system_(std::move(system)) {}

AppleRenderingModuleInternal::AppleRenderingModuleInternal(
    sdk::NorvasoPlatformComponent& component, AppleSystemResourceManager& resources,
    AppleCameraModuleInternal& cameraModuleInternal, sdk::PlatformCameraModule& cameraModule,
    sdk::RuntimeParameters& runtime, sdk::TrackingParameters& tracking,
    std::shared_ptr<RenderingSystemInternal> system)
    : component_(component),
      resources_(resources),
      cameraModuleInternal_(cameraModuleInternal),
      cameraModule_(cameraModule),
      runtimeForwarder_(&runtime),
      trackingForwarder_(&tracking),
      system_(std::move(system)) {}

void AppleRenderingModuleInternal::connect() {
    universal_sdk::CameraParametersInternal* camera =
        cameraModule_.getCameraParameters().getInternalCameraParameters();
    if (camera == nullptr) {
        throw std::logic_error("The camera parameters are not bound before the rendering connects.");
    }
    universal_sdk::RuntimeParametersInternal* runtime =
        runtime_ != nullptr ? runtime_ : runtimeForwarder_->getInternalRuntimeParameters();
    universal_sdk::TrackingParametersInternal* tracking =
        tracking_ != nullptr ? tracking_ : trackingForwarder_->getInternalTrackingParameters();
    if (runtime == nullptr || tracking == nullptr) {
        throw std::logic_error(
            "The runtime and tracking parameters are not bound before the rendering connects.");
    }
    system_->connect(component_, resources_, cameraModuleInternal_, *camera, *runtime, *tracking);
}

}  // namespace norvaso::apple
