#include "sdk/runtime/plugin.h"

#include <utility>

namespace norvaso::sdk {

Plugin::Plugin(std::string identifier) : identifier_(std::move(identifier)) {}

Plugin::~Plugin() = default;

void Plugin::initialize(const std::string& /*temporaryDirectory*/,
                        PluginParameterCollection& /*parameters*/) {}

template <typename Module>
Module* Plugin::get(const std::unique_ptr<Module>& slot) const {
    std::lock_guard lock(moduleMutex_);
    return slot.get();
}

template <typename Module>
void Plugin::install(std::unique_ptr<Module>& slot, std::unique_ptr<Module> module) {
    std::lock_guard lock(moduleMutex_);
    if (slot) modules_.erase(slot.get());
    // The previous module is destroyed here, under the mutex, so no walk can still reach it.
    slot = std::move(module);
    if (slot) modules_.insert(slot.get());
}

ImageTrackingPluginModule* Plugin::getImageTrackingPluginModule() const {
    return get(imageTrackingModule_);
}
InstantTrackingPluginModule* Plugin::getInstantTrackingPluginModule() const {
    return get(instantTrackingModule_);
}
ObjectTrackingPluginModule* Plugin::getObjectTrackingPluginModule() const {
    return get(objectTrackingModule_);
}
CameraFrameInputPluginModule* Plugin::getCameraFrameInputPluginModule() const {
    return get(cameraFrameInputModule_);
}
DeviceMotionInputPluginModule* Plugin::getDeviceIMUInpputPluginModule() const {
    return get(deviceMotionInputModule_);
}
OpenGLESRenderingPluginModule* Plugin::getOpenGLESRenderingPluginModule() const {
    return get(openGLESRenderingModule_);
}
MetalRenderingPluginModule* Plugin::getMetalRenderingPluginModule() const {
    return get(metalRenderingModule_);
}

void Plugin::setImageTrackingPluginModule(std::unique_ptr<ImageTrackingPluginModule> module) {
    install(imageTrackingModule_, std::move(module));
}
void Plugin::setInstantTrackingPluginModule(std::unique_ptr<InstantTrackingPluginModule> module) {
    install(instantTrackingModule_, std::move(module));
}
void Plugin::setObjectTrackingPluginModule(std::unique_ptr<ObjectTrackingPluginModule> module) {
    install(objectTrackingModule_, std::move(module));
}
void Plugin::setCameraFrameInputPluginModule(
    std::unique_ptr<CameraFrameInputPluginModule> module) {
    install(cameraFrameInputModule_, std::move(module));
}
void Plugin::setDeviceMotionInputPluginModule(
    std::unique_ptr<DeviceMotionInputPluginModule> module) {
    install(deviceMotionInputModule_, std::move(module));
}
void Plugin::setOpenGLESRenderingPluginModule(
    std::unique_ptr<OpenGLESRenderingPluginModule> module) {
    install(openGLESRenderingModule_, std::move(module));
}
void Plugin::setMetalRenderingPluginModule(std::unique_ptr<MetalRenderingPluginModule> module) {
    install(metalRenderingModule_, std::move(module));
}

void Plugin::iterateEnabledPluginModules(const std::function<void(PluginModule&)>& f) {
    std::lock_guard lock(moduleMutex_);
    for (PluginModule* module : modules_) {
        if (module->isEnabled()) f(*module);
    }
}

}  // namespace norvaso::sdk
