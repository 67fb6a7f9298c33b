#include "sdk/runtime/universal_component.h"

#include <utility>

#include "sdk/foundation/logging_manager.h"
#include "sdk/runtime/camera_frame_input_plugin_module.h"
#include "sdk/runtime/plugin.h"
#include "sdk/runtime/universal_component_internal.h"
#include "sdk/runtime/universal_console_writer.h"

namespace norvaso::sdk {

namespace {

// The internal part owns the modules; the base only refers to them.
template <typename Module>
std::shared_ptr<Module> unowned(Module& module) {
    return std::shared_ptr<Module>(std::shared_ptr<void>(), &module);
}

}  // namespace

UniversalComponent::UniversalComponent(std::string temporaryDirectory,
                                       std::string documentDirectory, const std::string& osName)
    : internal_(std::make_unique<universal_sdk::UniversalComponentInternal>(
          *this, temporaryDirectory, documentDirectory, osName)) {
    common_code::LoggingManager::createInstance(
        [] { return std::make_unique<UniversalConsoleWriter>(); });
    registerRequiredPlatformComponents(
        internal_->getMetadataModule(), internal_->getRuntimeModule(), internal_->getCameraModule(),
        internal_->getTrackingModule(), internal_->getRenderingModule());
    registerOptionalPlatformComponents(
        unowned<PlatformResourceModule>(internal_->getResourceModule()),
        unowned<PlatformDeviceMotionModule>(internal_->getDeviceMotionModule()));
}

UniversalComponent::~UniversalComponent() {
    internal_.reset();
    // Each component counted itself as a user; without this the count only ever grows.
    common_code::LoggingManager::destroyInstance();
}

void UniversalComponent::connect(universal_sdk::PlatformRuntimeInterface* runtimeInterface,
                                 universal_sdk::UniversalCameraInterface* cameraInterface) {
    doConnect(runtimeInterface, cameraInterface);
}

void UniversalComponent::disconnect(universal_sdk::PlatformRuntimeInterface* runtimeInterface) {
    doDisconnect(runtimeInterface);
}

void UniversalComponent::update() {
    if (const std::shared_ptr<PlatformRuntimeModule> runtimeModule = getPlatformRuntimeModule()) {
        runtimeModule->update();
    }
}

UniversalCameraModule& UniversalComponent::getCameraModule() {
    return internal_->getCameraModule();
}

UniversalDeviceMotionModule& UniversalComponent::getDeviceMotionModule() {
    return internal_->getDeviceMotionModule();
}

void UniversalComponent::pluginAdded(Plugin& plugin) {
    CameraFrameInputPluginModule* input = plugin.getCameraFrameInputPluginModule();
    if (input == nullptr) return;
    UniversalCameraModule& cameraModule = internal_->getCameraModule();
    input->registerNotifyNewUnmanagedCameraFrameHandler(
        [&cameraModule](const CameraFrame& frame) { cameraModule.notifyNewCameraFrame(frame); });
}

}  // namespace norvaso::sdk
