#pragma once

#include <string>

#include "sdk/runtime/platform/platform_resource_module.h"
#include "sdk/runtime/universal_modules.h"

namespace norvaso::universal_sdk {

// Owns the universal component's seven modules.
class UniversalComponentInternal {
public:
    // The metadata module reports the OS version "0.0.0", an "unknown" manufacturer and model,
    // no publisher device id and a recurring instantiation.
    UniversalComponentInternal(sdk::NorvasoPlatformComponent& component,
                               const std::string& temporaryDirectory,
                               const std::string& documentDirectory, const std::string& osName);

    sdk::UniversalMetadataModule& getMetadataModule() { return metadataModule_; }
    sdk::UniversalRuntimeModule& getRuntimeModule() { return runtimeModule_; }
    sdk::UniversalCameraModule& getCameraModule() { return cameraModule_; }
    sdk::UniversalTrackingModule& getTrackingModule() { return trackingModule_; }
    sdk::UniversalDeviceMotionModule& getDeviceMotionModule() { return deviceMotionModule_; }
    sdk::UniversalRenderingModule& getRenderingModule() { return renderingModule_; }
    sdk::PlatformResourceModule& getResourceModule() { return resourceModule_; }

private:
    sdk::UniversalMetadataModule metadataModule_;
    sdk::UniversalRuntimeModule runtimeModule_;
    sdk::UniversalCameraModule cameraModule_;
    sdk::UniversalTrackingModule trackingModule_;
    sdk::UniversalDeviceMotionModule deviceMotionModule_;
    sdk::UniversalRenderingModule renderingModule_;
    sdk::PlatformResourceModule resourceModule_;
};

}  // namespace norvaso::universal_sdk
