#include "sdk/runtime/platform_component.h"

#include <utility>

namespace norvaso::sdk {

namespace {

// A shared pointer that refers to a module the derived component owns.
template <typename Module>
std::shared_ptr<Module> refer(Module& module) {
    return std::shared_ptr<Module>(&module, [](Module*) {});
}

}  // namespace

NorvasoPlatformComponent::NorvasoPlatformComponent() = default;

NorvasoPlatformComponent::~NorvasoPlatformComponent() {
    deviceMotionModule_.reset();
    resourceModule_.reset();
    metadataModule_.reset();
    runtimeModule_.reset();
    cameraModule_.reset();
    trackingModule_.reset();
    renderingModule_.reset();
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
