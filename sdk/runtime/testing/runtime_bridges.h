#pragma once

#include <memory>

#include "sdk/runtime/platform/platform_camera_module.h"
#include "sdk/runtime/platform/platform_component.h"
#include "sdk/runtime/platform/platform_device_motion_module.h"
#include "sdk/runtime/platform/platform_runtime_interface.h"
#include "sdk/runtime/platform/platform_runtime_module.h"
#include "sdk/runtime/platform/platform_tracking_interface.h"
#include "sdk/runtime/platform/platform_tracking_module.h"
#include "sdk/runtime/universal_camera_interface.h"
#include "sdk/runtime/universal_device_motion_interface.h"

namespace norvaso::runtime_testing {

// The runtime's four bridge interfaces around a platform component, wired as the SDK object
// wires them before it connects the component: each module gets its interface, and the
// runtime, camera and tracking parameters are bound to the interfaces' internal ones. `core`
// stands for the SDK object's side of the per-frame calls.
struct RuntimeBridges {
    RuntimeBridges(sdk::NorvasoPlatformComponent& component, sdk::RuntimeModuleInterface& core)
        : component(component), runtimeInterface(component, core), cameraInterface(component) {
        if (const auto runtime = component.getPlatformRuntimeModule()) {
            runtime->setRuntimeInterface(&runtimeInterface);
            runtime->getRuntimeParameters().setInternalRuntimeParameters(
                &runtimeInterface.getInternalRuntimeParameters());
        }
        if (const auto camera = component.getPlatformCameraModule()) {
            camera->setCameraInterface(&cameraInterface);
            camera->getCameraParameters().setInternalCameraParameters(
                &cameraInterface.getInternalCameraParameters());
        }
        if (const auto tracking = component.getPlatformTrackingModule()) {
            tracking->setTrackingInterface(&trackingInterface);
            tracking->getTrackingParameters().setInternalTrackingParameters(
                &trackingInterface.getInternalTrackingParameters());
        }
        if (const auto motion = component.getPlatformDeviceMotionModule()) {
            motion->setDeviceMotionInterface(&motionInterface);
        }
    }

    void connect() { component.connect(&runtimeInterface, &cameraInterface); }
    void disconnect() { component.disconnect(&runtimeInterface); }

    sdk::NorvasoPlatformComponent& component;
    universal_sdk::PlatformRuntimeInterface runtimeInterface;
    universal_sdk::UniversalCameraInterface cameraInterface;
    universal_sdk::PlatformTrackingInterface trackingInterface;
    universal_sdk::UniversalDeviceMotionInterface motionInterface;
};

}  // namespace norvaso::runtime_testing
