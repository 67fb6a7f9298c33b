#include "sdk/plugins/falvin_ir_plugin.h"

#include <cstdint>
#include <sstream>
#include <utility>

#include "sdk/runtime/plugin_parameter_collection.h"

namespace norvaso::universal_sdk {

FalvinIrPlugin::FalvinIrPlugin(FalvinIrModuleFactories factories,
                               std::unique_ptr<ostrel::FalvinIr3dInterface> engine)
    : Plugin(kIdentifier),
      factories_(std::move(factories)),
      engine_(engine ? std::move(engine)
                     : ostrel::FalvinIr3dInterface::createFalvinIr3dService(false)) {
    engine_->registerCallback(this);
}

FalvinIrPlugin::~FalvinIrPlugin() {
    engine_->registerCallback(nullptr);
    removeFrameSizeHandler();
    // Loader, resource and network workers of the modules send commands to the engine; they
    // have to be stopped before the engine goes, not after, when the base deletes the modules.
    detachModulesFromEngine();
    {
        std::lock_guard lock(graphicsModuleMutex_);
        graphicsModule_.reset();
    }
    engine_.reset();
}

void FalvinIrPlugin::detachModulesFromEngine() {
    if (auto* image = module<FalvinIrEngineClient>(getImageTrackingPluginModule())) {
        image->detachFromEngine();
    }
    if (auto* object = module<FalvinIrEngineClient>(getObjectTrackingPluginModule())) {
        object->detachFromEngine();
    }
    if (auto* instant = module<FalvinIrEngineClient>(getInstantTrackingPluginModule())) {
        instant->detachFromEngine();
    }
}

void FalvinIrPlugin::initialize(const std::string& temporaryDirectory,
                                sdk::PluginParameterCollection& parameters) {
    if (factories_.image) setImageTrackingPluginModule(factories_.image(*this, temporaryDirectory));
    if (factories_.object) setObjectTrackingPluginModule(factories_.object(*this));
    if (factories_.instant) {
        setInstantTrackingPluginModule(factories_.instant(
            *this, parameters.getRuntimeParameters(), parameters.getCameraParameters()));
    }
    cameraParameters_ = &parameters.getCameraParameters();
    cameraParameters_->addCameraFrameSizeChangedHandler(
        reinterpret_cast<std::uintptr_t>(this), [this](const sdk::Size<int>& size) {
            if (auto* image = module<FalvinIrImageTrackingModule>(getImageTrackingPluginModule())) {
                image->cameraFrameSizeChanged(size);
            }
        });
}

void FalvinIrPlugin::destroy() { removeFrameSizeHandler(); }

void FalvinIrPlugin::removeFrameSizeHandler() {
    if (cameraParameters_ == nullptr) return;
    cameraParameters_->removeCameraFrameSizeChangedHandler(reinterpret_cast<std::uintptr_t>(this));
    cameraParameters_ = nullptr;
}

void FalvinIrPlugin::pause() {
    iterateEnabledPluginModules([](sdk::PluginModule& m) { m.pause(); });
}

void FalvinIrPlugin::resume(unsigned int mode) {
    iterateEnabledPluginModules([mode](sdk::PluginModule& m) { m.resume(mode); });
}

void FalvinIrPlugin::cameraFrameAvailable(sdk::ManagedCameraFrame& frame) {
    iterateEnabledPluginModules([&frame](sdk::PluginModule& m) { m.cameraFrameAvailable(frame); });
    engine_->newCameraFrameAvailable(frame);
}

void FalvinIrPlugin::deviceRotationEventAvailable(const sdk::DeviceRotationEvent& event) {
    if (auto* instant = module<FalvinIrInstantTrackingModule>(getInstantTrackingPluginModule())) {
        instant->deviceRotationEventAvailable(event);
    }
}

void FalvinIrPlugin::prepareUpdate() {
    std::lock_guard lock(graphicsModuleMutex_);
    if (graphicsModule_) graphicsModule_->prepareContext();
    engine_->processSync();
    if (graphicsModule_) {
        graphicsModule_->prepareGraphicsProcessing(false);
        graphicsModule_->revertContext();
    }
}

void FalvinIrPlugin::update(const sdk::RecognizedTargetsBucket& /*bucket*/) {
    iterateEnabledPluginModules([](sdk::PluginModule& m) { m.update(); });
    std::lock_guard lock(graphicsModuleMutex_);
    if (graphicsModule_) graphicsModule_->executeGraphicsProcessing();
}

void FalvinIrPlugin::FalvinIr_onUpdate(ostrel::State& state) {
    if (auto* image = module<FalvinIrEngineClient>(getImageTrackingPluginModule())) {
        image->FalvinIr_onUpdate(state);
    }
    if (auto* object = module<FalvinIrEngineClient>(getObjectTrackingPluginModule())) {
        object->FalvinIr_onUpdate(state);
    }
    if (auto* instant = module<FalvinIrEngineClient>(getInstantTrackingPluginModule())) {
        instant->FalvinIr_onUpdate(state);
    }
}

void FalvinIrPlugin::FalvinIr_onInstantMapDropped(std::int64_t datasetId) {
    if (auto* instant = module<FalvinIrInstantTrackingModule>(getInstantTrackingPluginModule())) {
        instant->instantMapDropped(datasetId);
    }
}

void FalvinIrPlugin::initializeRenderingAPI(sdk::RenderingAPI api) {
    std::lock_guard lock(graphicsModuleMutex_);
    graphicsModuleImplemented_ = false;
    // The previous module goes first: an OpenGL module releases its context before the next
    // one makes its own.
    graphicsModule_.reset();
    graphicsModule_ = makeGraphicsModule(api);
    graphicsModuleImplemented_ = graphicsModule_->isImplemented();
}

std::unique_ptr<FalvinIrGraphicsProcessingPluginModule> FalvinIrPlugin::makeGraphicsModule(
    sdk::RenderingAPI api) {
    switch (static_cast<int>(api)) {
        case static_cast<int>(sdk::RenderingAPI::OpenGL_ES_2):
        case static_cast<int>(sdk::RenderingAPI::OpenGL_ES_3):
            return std::make_unique<FalvinIrOpenGLGraphicsProcessingPluginModule>(*this, api);
        case static_cast<int>(sdk::RenderingAPI::Metal):
            return std::make_unique<FalvinIrMetalGraphicsProcessingPluginModule>(*this);
        default:
            if (static_cast<int>(api) > static_cast<int>(sdk::RenderingAPI::Metal)) {
                return std::make_unique<FalvinIrD3DGraphicsProcessingPluginModule>(*this);
            }
            return std::make_unique<FalvinIrGraphicsProcessingPluginModule>(*this);
    }
}

sdk::CallStatus FalvinIrPlugin::setCustomTrackerConfiguration(const std::string& json) {
    std::istringstream text(json);
    return ostrel::FalvinIr3dInterface::loadConfigurationFile(text);
}

}  // namespace norvaso::universal_sdk
