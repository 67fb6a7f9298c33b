#include "sdk/runtime/platform/platform_component.h"

#include <utility>

#include "sdk/runtime/platform/platform_camera_module.h"
#include "sdk/runtime/platform/platform_component_internal.h"
#include "sdk/runtime/platform/platform_device_motion_module.h"
#include "sdk/runtime/platform/platform_metadata_module.h"
#include "sdk/runtime/platform/platform_rendering_module.h"
#include "sdk/runtime/platform/platform_resource_module.h"
#include "sdk/runtime/platform/platform_runtime_interface.h"
#include "sdk/runtime/platform/platform_runtime_module.h"
#include "sdk/runtime/platform/platform_tracking_module.h"
#include "sdk/runtime/universal_camera_interface.h"

namespace norvaso::sdk {

namespace {

// A shared pointer that refers to a module the derived component owns.
template <typename Module>
std::shared_ptr<Module> refer(Module& module) {
    return std::shared_ptr<Module>(&module, [](Module*) {});
}

}  // namespace

NorvasoPlatformComponent::NorvasoPlatformComponent()
    : internal_(std::make_unique<universal_sdk::NorvasoPlatformComponentInternal>()) {}

NorvasoPlatformComponent::~NorvasoPlatformComponent() {
    deviceMotionModule_.reset();
    resourceModule_.reset();
    metadataModule_.reset();
    runtimeModule_.reset();
    cameraModule_.reset();
    trackingModule_.reset();
    renderingModule_.reset();
}

void NorvasoPlatformComponent::update() { internal_->update(); }

void NorvasoPlatformComponent::draw() { internal_->draw(); }

void NorvasoPlatformComponent::surfaceChanged(Size<int> size) { internal_->surfaceChanged(size); }

void NorvasoPlatformComponent::cameraToSurfaceAngleChanged(float angle) {
    internal_->cameraToSurfaceAngleChanged(angle);
}

void NorvasoPlatformComponent::doConnect(universal_sdk::PlatformRuntimeInterface* runtimeInterface,
                                         universal_sdk::UniversalCameraInterface* cameraInterface) {
    internal_->setPlatformRuntimeInterface(runtimeInterface);
    // Bound through the virtual slots, so the derived component's overrides run.
    if (runtimeInterface != nullptr) {
        runtimeInterface->setComponentStartHandler([this] { return doStart(); });
        runtimeInterface->setComponentStopHandler([this] { doStop(); });
    }
    if (cameraInterface != nullptr) {
        cameraInterface->setPlatformCameraModuleDataOutputHandler(
            [this](ManagedCameraFrame& frame) { managedCameraFrameAvailable(frame); });
    }
    if (metadataModule_) metadataModule_->connect();
    if (runtimeModule_) runtimeModule_->connect();
    if (cameraModule_) cameraModule_->connect();
    if (trackingModule_) trackingModule_->connect();
    if (renderingModule_) renderingModule_->connect(runtimeInterface);
    if (deviceMotionModule_) deviceMotionModule_->connect();
}

void NorvasoPlatformComponent::doDisconnect(
    universal_sdk::PlatformRuntimeInterface* runtimeInterface) {
    if (deviceMotionModule_) deviceMotionModule_->disconnect();
    if (renderingModule_) renderingModule_->disconnect(runtimeInterface);
    if (trackingModule_) trackingModule_->disconnect();
    if (cameraModule_) cameraModule_->disconnect();
    if (runtimeModule_) runtimeModule_->disconnect();
    if (metadataModule_) metadataModule_->disconnect();
}

void NorvasoPlatformComponent::registerRequiredPlatformComponents(
    PlatformMetadataModule& metadataModule, PlatformRuntimeModule& runtimeModule,
    PlatformCameraModule& cameraModule, PlatformTrackingModule& trackingModule,
    PlatformRenderingModule& renderingModule) {
    metadataModule_ = refer(metadataModule);
    runtimeModule_ = refer(runtimeModule);
    cameraModule_ = refer(cameraModule);
    trackingModule_ = refer(trackingModule);
    renderingModule_ = refer(renderingModule);
}

void NorvasoPlatformComponent::registerOptionalPlatformComponents(
    std::shared_ptr<PlatformResourceModule> resourceModule,
    std::shared_ptr<PlatformDeviceMotionModule> deviceMotionModule) {
    resourceModule_ = std::move(resourceModule);
    deviceMotionModule_ = std::move(deviceMotionModule);
}

std::shared_ptr<const PlatformMetadataModule> NorvasoPlatformComponent::getPlatformMetadataModule()
    const {
    return metadataModule_;
}
std::shared_ptr<PlatformMetadataModule> NorvasoPlatformComponent::getPlatformMetadataModule() {
    return metadataModule_;
}
std::shared_ptr<const PlatformRuntimeModule> NorvasoPlatformComponent::getPlatformRuntimeModule()
    const {
    return runtimeModule_;
}
std::shared_ptr<PlatformRuntimeModule> NorvasoPlatformComponent::getPlatformRuntimeModule() {
    return runtimeModule_;
}
std::shared_ptr<const PlatformCameraModule> NorvasoPlatformComponent::getPlatformCameraModule()
    const {
    return cameraModule_;
}
std::shared_ptr<PlatformCameraModule> NorvasoPlatformComponent::getPlatformCameraModule() {
    return cameraModule_;
}
std::shared_ptr<const PlatformTrackingModule> NorvasoPlatformComponent::getPlatformTrackingModule()
    const {
    return trackingModule_;
}
std::shared_ptr<PlatformTrackingModule> NorvasoPlatformComponent::getPlatformTrackingModule() {
    return trackingModule_;
}
std::shared_ptr<const PlatformRenderingModule>
NorvasoPlatformComponent::getPlatformRenderingModule() const {
    return renderingModule_;
}
std::shared_ptr<PlatformRenderingModule> NorvasoPlatformComponent::getPlatformRenderingModule() {
    return renderingModule_;
}
std::shared_ptr<const PlatformResourceModule> NorvasoPlatformComponent::getPlatformResourceModule()
    const {
    return resourceModule_;
}
std::shared_ptr<PlatformResourceModule> NorvasoPlatformComponent::getPlatformResourceModule() {
    return resourceModule_;
}
std::shared_ptr<const PlatformDeviceMotionModule>
NorvasoPlatformComponent::getPlatformDeviceMotionModule() const {
    return deviceMotionModule_;
}
std::shared_ptr<PlatformDeviceMotionModule>
NorvasoPlatformComponent::getPlatformDeviceMotionModule() {
    return deviceMotionModule_;
}

}  // namespace norvaso::sdk
