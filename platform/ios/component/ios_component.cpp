#include "platform/ios/component/ios_component.h"

#include <optional>
#include <stdexcept>

#include "platform/ios/base/device_info.h"
#include "platform/ios/component/component_support.h"
#include "render/platform/camera/camera_frame_renderer.h"
#include "sdk/foundation/logging_manager.h"
#include "sdk/runtime/camera_frame_input_plugin_module.h"
#include "sdk/runtime/camera_parameters.h"
#include "sdk/runtime/plugin.h"
#include "sdk/runtime/rendering_plugin_modules.h"

namespace norvaso::ios {

namespace {

// The internal part owns the modules; the base only refers to them.
template <typename Module>
std::shared_ptr<Module> unowned(Module& module) {
    return std::shared_ptr<Module>(std::shared_ptr<void>(), &module);
}

std::shared_ptr<apple::RenderingSystemInternal> requireSelection(iOSComponentConfigurationInternal& configuration) {
    std::shared_ptr<apple::RenderingSystemInternal> system = configuration.getSelectedInternalRenderingSystem();
    if (!system) {
        throw std::invalid_argument(
            "The iOS component cannot be built: its configure function selected no rendering system "
            "(call one of the four create operations of the configuration).");
    }
    return system;
}

}  // namespace

std::shared_ptr<sdk::ExternalMetalRenderingSystem> iOSComponentConfigurationInternal::createExternalMetalRenderingSystem(
    std::shared_ptr<apple::ExternalMetalRenderingDataSource> dataSource) {
    auto system = std::make_shared<apple::ExternalMetalRenderingSystemInternal>(std::move(dataSource));
    auto handle = std::make_shared<sdk::ExternalMetalRenderingSystem>(*system);
    selectedInternalRenderingSystem_ = std::move(system);
    return handle;
}

std::shared_ptr<sdk::InternalMetalRenderingSystem> iOSComponentConfigurationInternal::createInternalMetalRenderingSystem(
    std::shared_ptr<apple::InternalMetalRenderingDataSource> dataSource) {
    auto system = std::make_shared<apple::InternalMetalRenderingSystemInternal>(30, std::move(dataSource));
    auto handle = std::make_shared<sdk::InternalMetalRenderingSystem>(*system);
    selectedInternalRenderingSystem_ = std::move(system);
    return handle;
}

std::shared_ptr<sdk::ExternalOpenGLESRenderingSystem>
iOSComponentConfigurationInternal::createExternalOpenGLESRenderingSystem(
    sdk::OpenGLESRenderingAPI api, std::shared_ptr<apple::ExternalOpenGLESRenderingDataSource> dataSource, bool) {
    auto system = std::make_shared<ExternalOpenGLESRenderingSystemInternal>(api, std::move(dataSource));
    auto handle = std::make_shared<sdk::ExternalOpenGLESRenderingSystem>(*system);
    selectedInternalRenderingSystem_ = std::move(system);
    return handle;
}

std::shared_ptr<sdk::InternalOpenGLESRenderingSystem>
iOSComponentConfigurationInternal::createInternalOpenGLESRenderingSystem(
    sdk::OpenGLESRenderingAPI api, std::shared_ptr<apple::InternalOpenGLESRenderingDataSource> dataSource, bool) {
    auto system = std::make_shared<InternalOpenGLESRenderingSystemInternal>(api, 30, std::move(dataSource));
    auto handle = std::make_shared<sdk::InternalOpenGLESRenderingSystem>(*system);
    selectedInternalRenderingSystem_ = std::move(system);
    return handle;
}

iOSComponentInternal::iOSComponentInternal(sdk::iOSComponent& component,
                                           iOSComponentConfigurationInternal& configuration)
    : component_(component),
      systemResourceManager_(component_support::makeSystemResourceManager()),
      runtimeModule_(component),
      internalCameraModule_([&] {
          std::shared_ptr<apple::RenderingSystemInternal> system = requireSelection(configuration);
          std::shared_ptr<apple::VideoCameraSystem> videoCameraSystem =
              system->createVideoCameraSystem(*systemResourceManager_);
          return std::make_unique<iOSCameraModuleInternal>(
              *systemResourceManager_, runtimeModule_.getRuntimeParameters(),
              std::dynamic_pointer_cast<NVVideoCameraSystem>(videoCameraSystem));
      }()),
      cameraModule_(std::make_unique<iOSCameraModule>(component, *internalCameraModule_)),
      internalRenderingModule_(std::make_unique<apple::AppleRenderingModuleInternal>(
          component, *systemResourceManager_, *internalCameraModule_, *cameraModule_,
          runtimeModule_.getRuntimeParameters(), trackingModule_.getTrackingParameters(),
          configuration.getSelectedInternalRenderingSystem())),
      renderingModule_(std::make_unique<iOSRenderingModule>(component, *internalRenderingModule_)),
      deviceMotionModule_(deviceMotionModuleInternal_) {
    cameraModule_->getiOSCameraParameters().setInternaliOSCameraParameters(
        &internalCameraModule_->getInternaliOSCameraParameters());
}

iOSComponentInternal::~iOSComponentInternal() = default;

std::shared_ptr<apple::RenderingSystemInternal> iOSComponentInternal::system() const {
    return internalRenderingModule_->getInternalRenderingSystem();
}

unsigned long iOSComponentInternal::deviceSupportMask(sdk::FeatureFlags features) {
    using sdk::FeatureFlags;
    unsigned long mask = 0;
    if (sdk::IsFeatureIn(features, FeatureFlags::ImageTracking)) mask |= 0x01;
    if (sdk::IsFeatureIn(features, FeatureFlags::InstantTracking)) mask |= 0x04;
    if (sdk::IsFeatureIn(features, FeatureFlags::ObjectTracking)) mask |= 0x08;
    if (sdk::IsFeatureIn(features, FeatureFlags::Geo)) mask |= 0x40;
    return mask;
}

sdk::CallStatus iOSComponentInternal::isDeviceSupporting(sdk::FeatureFlags features) {
    std::optional<foundation::PlatformError> error;
    if (NVFiOSDeviceInfo::isDeviceSupportedForRequiredFeatures(deviceSupportMask(features), &error))
        return sdk::CallStatus::Success();
    return component_support::convertNativeError(error ? &*error : nullptr);
}

void iOSComponentInternal::managedCameraFrameAvailable(sdk::ManagedCameraFrame& frame) {
    system()->getInputPluginCameraFrameRingBuffer().newCameraFrameAvailable(frame);
}

void iOSComponentInternal::pluginAdded(sdk::Plugin& plugin) {
    if (sdk::CameraFrameInputPluginModule* input = plugin.getCameraFrameInputPluginModule()) {
        iOSCameraModuleInternal& camera = *internalCameraModule_;
        input->registerNotifyNewUnmanagedCameraFrameHandler(
            [&camera](const sdk::CameraFrame& frame) { camera.forwardExternalCameraFrame(frame); });
        iOSRuntimeModule& runtime = runtimeModule_;
        input->registerCameraToSurfaceAngleChangedHandler(
            [&runtime](float angle) { runtime.cameraToSurfaceAngleChanged(angle); });
        input->registerOnPluginCameraErrorHandler(camera.getExternalErrorHandler());
        const std::shared_ptr<apple::RenderingSystemInternal> selected = system();
        universal_sdk::RuntimeParametersInternal* runtimeParameters =
            runtimeModule_.getRuntimeParameters().getInternalRuntimeParameters();
        universal_sdk::CameraParametersInternal* cameraParameters =
            cameraModule_->getCameraParameters().getInternalCameraParameters();
        if (runtimeParameters != nullptr && cameraParameters != nullptr) {
            if (universal_sdk::CameraFrameRenderer* renderer = selected->getCameraFrameRenderer()) {
                renderer->setDataSource(
                    selected->createCameraFrameInputPluginModuleDataSource(*runtimeParameters, *cameraParameters));
            }
        }
    }
    addRenderingModuleForPlugin(plugin);
}

void iOSComponentInternal::pluginRemoved(sdk::Plugin& plugin) {
    if (plugin.getCameraFrameInputPluginModule() != nullptr) {
        const std::shared_ptr<apple::RenderingSystemInternal> selected = system();
        universal_sdk::RuntimeParametersInternal* runtimeParameters =
            runtimeModule_.getRuntimeParameters().getInternalRuntimeParameters();
        universal_sdk::CameraParametersInternal* cameraParameters =
            cameraModule_->getCameraParameters().getInternalCameraParameters();
        if (runtimeParameters != nullptr && cameraParameters != nullptr) {
            if (universal_sdk::CameraFrameRenderer* renderer = selected->getCameraFrameRenderer()) {
                renderer->setDataSource(
                    selected->createDefaultCameraFrameRendererDataSource(*runtimeParameters, *cameraParameters));
            }
        }
    }
    removeRenderingModuleForPlugin(plugin);
}

void iOSComponentInternal::pluginEnabled(sdk::Plugin& plugin) { addRenderingModuleForPlugin(plugin); }

void iOSComponentInternal::pluginDisabled(sdk::Plugin& plugin) { removeRenderingModuleForPlugin(plugin); }

void iOSComponentInternal::addRenderingModuleForPlugin(const sdk::Plugin& plugin) {
    const std::shared_ptr<apple::RenderingSystemInternal> selected = system();
    switch (selected->getRenderingAPI()) {
        case sdk::RenderingAPI::OpenGL_ES_2:
        case sdk::RenderingAPI::OpenGL_ES_3:
            if (sdk::OpenGLESRenderingPluginModule* module = plugin.getOpenGLESRenderingPluginModule())
                selected->addOpenGLESRenderingPluginModule(module);
            break;
        case sdk::RenderingAPI::Metal:
            if (sdk::MetalRenderingPluginModule* module = plugin.getMetalRenderingPluginModule())
                selected->addMetalRenderingPluginModule(module);
            break;
        default:
            break;
    }
}

void iOSComponentInternal::removeRenderingModuleForPlugin(const sdk::Plugin& plugin) {
    const std::shared_ptr<apple::RenderingSystemInternal> selected = system();
    switch (selected->getRenderingAPI()) {
        case sdk::RenderingAPI::OpenGL_ES_2:
        case sdk::RenderingAPI::OpenGL_ES_3:
            if (sdk::OpenGLESRenderingPluginModule* module = plugin.getOpenGLESRenderingPluginModule())
                selected->removeOpenGLESRenderingPluginModule(module);
            break;
        case sdk::RenderingAPI::Metal:
            if (sdk::MetalRenderingPluginModule* module = plugin.getMetalRenderingPluginModule())
                selected->removeMetalRenderingPluginModule(module);
            break;
        default:
            break;
    }
}

}  // namespace norvaso::ios

namespace norvaso::sdk {

iOSComponent::iOSComponent(const Configure& configure) {
    common_code::LoggingManager::createInstance([] { return ios::component_support::makeConsoleWriter(); });
    try {
        ios::iOSComponentConfigurationInternal configurationInternal;
        ios::iOSComponentConfiguration configuration(configurationInternal);
        configure(configuration);
        ios::installPlatformVideoCameraFactories();
        internal_ = std::make_unique<ios::iOSComponentInternal>(*this, configurationInternal);
    } catch (...) {
        common_code::LoggingManager::destroyInstance();
        throw;
    }
    registerRequiredPlatformComponents(internal_->getMetadataModule(), internal_->getRuntimeModule(),
                                       internal_->getCameraModule(), internal_->getTrackingModule(),
                                       internal_->getRenderingModule());
    registerOptionalPlatformComponents(nullptr,
                                       ios::unowned<PlatformDeviceMotionModule>(internal_->getDeviceMotionModule()));
}

iOSComponent::~iOSComponent() {
    common_code::LoggingManager::destroyInstance();
    internal_.reset();
}

CallStatus iOSComponent::isDeviceSupporting(FeatureFlags features) {
    return ios::iOSComponentInternal::isDeviceSupporting(features);
}

void iOSComponent::connect(universal_sdk::PlatformRuntimeInterface* runtimeInterface,
                           universal_sdk::UniversalCameraInterface* cameraInterface) {
    doConnect(runtimeInterface, cameraInterface);
}

void iOSComponent::disconnect(universal_sdk::PlatformRuntimeInterface* runtimeInterface) {
    doDisconnect(runtimeInterface);
}

std::shared_ptr<const PlatformCameraModule> iOSComponent::getPlatformCameraModule() const {
    return ios::unowned<const PlatformCameraModule>(internal_->getCameraModule());
}

std::shared_ptr<PlatformCameraModule> iOSComponent::getPlatformCameraModule() {
    return ios::unowned<PlatformCameraModule>(internal_->getCameraModule());
}

std::shared_ptr<const PlatformRenderingModule> iOSComponent::getPlatformRenderingModule() const {
    return ios::unowned<const PlatformRenderingModule>(internal_->getRenderingModule());
}

std::shared_ptr<PlatformRenderingModule> iOSComponent::getPlatformRenderingModule() {
    return ios::unowned<PlatformRenderingModule>(internal_->getRenderingModule());
}

void iOSComponent::pluginAdded(Plugin& plugin) { internal_->pluginAdded(plugin); }
void iOSComponent::pluginRemoved(Plugin& plugin) { internal_->pluginRemoved(plugin); }
void iOSComponent::pluginEnabled(Plugin& plugin) { internal_->pluginEnabled(plugin); }
void iOSComponent::pluginDisabled(Plugin& plugin) { internal_->pluginDisabled(plugin); }
void iOSComponent::managedCameraFrameAvailable(ManagedCameraFrame& frame) {
    internal_->managedCameraFrameAvailable(frame);
}

}  // namespace norvaso::sdk
