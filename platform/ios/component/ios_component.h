#pragma once

#include <functional>
#include <memory>

#include "platform/ios/camera/camera_module.h"
#include "platform/ios/component/platform_modules.h"
#include "render/platform/metal/metal_rendering_system_wrappers.h"
#include "render/platform/rendering/apple_rendering_module.h"
#include "render/platform/rendering/feature_flags.h"
#include "render/platform/rendering/opengles_rendering_system_wrappers.h"
#include "sdk/runtime/platform/platform_component.h"

namespace norvaso::sdk {
class iOSComponent;
}

namespace norvaso::ios {

// The choice of rendering system made while a component is built. Each create operation makes
// a system and selects it; a later one replaces the selection (the earlier system goes when
// nothing else holds it). The handles refer to the system without holding it: they are usable
// while the component lives.
class iOSComponentConfigurationInternal {
  public:
    std::shared_ptr<sdk::ExternalMetalRenderingSystem> createExternalMetalRenderingSystem(
        std::shared_ptr<apple::ExternalMetalRenderingDataSource> dataSource);
    // Preferred frame rate 30.
    std::shared_ptr<sdk::InternalMetalRenderingSystem> createInternalMetalRenderingSystem(
        std::shared_ptr<apple::InternalMetalRenderingDataSource> dataSource);
    // The rendering systems here take no flag: `flag` is accepted and not used.
    std::shared_ptr<sdk::ExternalOpenGLESRenderingSystem> createExternalOpenGLESRenderingSystem(
        sdk::OpenGLESRenderingAPI api, std::shared_ptr<apple::ExternalOpenGLESRenderingDataSource> dataSource,
        bool flag);
    // Preferred frame rate 30.
    std::shared_ptr<sdk::InternalOpenGLESRenderingSystem> createInternalOpenGLESRenderingSystem(
        sdk::OpenGLESRenderingAPI api, std::shared_ptr<apple::InternalOpenGLESRenderingDataSource> dataSource,
        bool flag);
    std::shared_ptr<apple::RenderingSystemInternal> getSelectedInternalRenderingSystem() const {
        return selectedInternalRenderingSystem_;
    }

  private:
    std::shared_ptr<apple::RenderingSystemInternal> selectedInternalRenderingSystem_;
};

// The handle the configure function gets; it exists only during that call.
class iOSComponentConfiguration {
  public:
    explicit iOSComponentConfiguration(iOSComponentConfigurationInternal& internal) : internal_(internal) {}

    std::shared_ptr<sdk::ExternalMetalRenderingSystem> createExternalMetalRenderingSystem(
        std::shared_ptr<apple::ExternalMetalRenderingDataSource> dataSource) {
        return internal_.createExternalMetalRenderingSystem(std::move(dataSource));
    }
    std::shared_ptr<sdk::InternalMetalRenderingSystem> createInternalMetalRenderingSystem(
        std::shared_ptr<apple::InternalMetalRenderingDataSource> dataSource) {
        return internal_.createInternalMetalRenderingSystem(std::move(dataSource));
    }
    std::shared_ptr<sdk::ExternalOpenGLESRenderingSystem> createExternalOpenGLESRenderingSystem(
        sdk::OpenGLESRenderingAPI api, std::shared_ptr<apple::ExternalOpenGLESRenderingDataSource> dataSource,
        bool flag) {
        return internal_.createExternalOpenGLESRenderingSystem(api, std::move(dataSource), flag);
    }
    std::shared_ptr<sdk::InternalOpenGLESRenderingSystem> createInternalOpenGLESRenderingSystem(
        sdk::OpenGLESRenderingAPI api, std::shared_ptr<apple::InternalOpenGLESRenderingDataSource> dataSource,
        bool flag) {
        return internal_.createInternalOpenGLESRenderingSystem(api, std::move(dataSource), flag);
    }

  private:
    iOSComponentConfigurationInternal& internal_;
};

// The component's modules, built in the order of the members and destroyed in reverse, and the
// routing of plug-ins to the selected rendering system.
class iOSComponentInternal {
  public:
    // std::invalid_argument when no rendering system is selected.
    iOSComponentInternal(sdk::iOSComponent& component, iOSComponentConfigurationInternal& configuration);
    ~iOSComponentInternal();
    iOSComponentInternal(const iOSComponentInternal&) = delete;
    iOSComponentInternal& operator=(const iOSComponentInternal&) = delete;

    sdk::iOSComponent& getComponent() { return component_; }
    apple::AppleSystemResourceManager& getSystemResourceManager() { return *systemResourceManager_; }
    iOSMetadataModule& getMetadataModule() { return metadataModule_; }
    iOSRuntimeModule& getRuntimeModule() { return runtimeModule_; }
    iOSCameraModuleInternal& getInternalCameraModule() { return *internalCameraModule_; }
    iOSCameraModule& getCameraModule() { return *cameraModule_; }
    iOSTrackingModule& getTrackingModule() { return trackingModule_; }
    apple::AppleRenderingModuleInternal& getInternalRenderingModule() { return *internalRenderingModule_; }
    iOSRenderingModule& getRenderingModule() { return *renderingModule_; }
    iOSResourceModule& getResourceModule() { return resourceModule_; }
    iOSDeviceMotionModuleInternal& getDeviceMotionModuleInternal() { return deviceMotionModuleInternal_; }
    iOSDeviceMotionModule& getDeviceMotionModule() { return deviceMotionModule_; }

    // Feature flags 1, 4, 2 and 8 become device-support bits 0x01, 0x04, 0x08 and 0x40.
    static unsigned long deviceSupportMask(sdk::FeatureFlags features);
    static sdk::CallStatus isDeviceSupporting(sdk::FeatureFlags features);

    void managedCameraFrameAvailable(sdk::ManagedCameraFrame& frame);
    void pluginAdded(sdk::Plugin& plugin);
    void pluginRemoved(sdk::Plugin& plugin);
    void pluginEnabled(sdk::Plugin& plugin);
    void pluginDisabled(sdk::Plugin& plugin);
    void addRenderingModuleForPlugin(const sdk::Plugin& plugin);
    void removeRenderingModuleForPlugin(const sdk::Plugin& plugin);

  private:
    std::shared_ptr<apple::RenderingSystemInternal> system() const;

    sdk::iOSComponent& component_;
    std::unique_ptr<apple::AppleSystemResourceManager> systemResourceManager_;
    iOSMetadataModule metadataModule_;
    iOSRuntimeModule runtimeModule_;
    std::unique_ptr<iOSCameraModuleInternal> internalCameraModule_;
    std::unique_ptr<iOSCameraModule> cameraModule_;
    iOSTrackingModule trackingModule_;
    std::unique_ptr<apple::AppleRenderingModuleInternal> internalRenderingModule_;
    std::unique_ptr<iOSRenderingModule> renderingModule_;
    iOSResourceModule resourceModule_;
    iOSDeviceMotionModuleInternal deviceMotionModuleInternal_;
    iOSDeviceMotionModule deviceMotionModule_;
};

}  // namespace norvaso::ios

namespace norvaso::sdk {

// The platform component of the iOS layer: one module of each kind, one rendering system chosen
// by the configure function while the component is built, plug-ins' camera-input and rendering
// modules handed to that system, and the device-support check.
//
// While it lives it counts as a user of the logging manager, whose console writer is an
// AppleConsoleWriter when this component made the instance.
//
// Threads: built and destroyed on the thread that makes the AR view; plug-in notices from the
// runtime's plug-in handling; managed frames from whoever delivers them.
class iOSComponent : public NorvasoPlatformComponent {
  public:
    using Configure = std::function<void(ios::iOSComponentConfiguration&)>;

    // std::bad_function_call for an empty function; std::invalid_argument when it selects no
    // rendering system.
    explicit iOSComponent(const Configure& configure);
    ~iOSComponent() override;

    static CallStatus isDeviceSupporting(FeatureFlags features);

    void connect(universal_sdk::PlatformRuntimeInterface* runtimeInterface,
                 universal_sdk::UniversalCameraInterface* cameraInterface) override;
    void disconnect(universal_sdk::PlatformRuntimeInterface* runtimeInterface) override;
    std::shared_ptr<const PlatformCameraModule> getPlatformCameraModule() const override;
    std::shared_ptr<PlatformCameraModule> getPlatformCameraModule() override;
    std::shared_ptr<const PlatformRenderingModule> getPlatformRenderingModule() const override;
    std::shared_ptr<PlatformRenderingModule> getPlatformRenderingModule() override;
    void pluginAdded(Plugin& plugin) override;
    void pluginRemoved(Plugin& plugin) override;
    void pluginEnabled(Plugin& plugin) override;
    void pluginDisabled(Plugin& plugin) override;
    void managedCameraFrameAvailable(ManagedCameraFrame& frame) override;

    ios::iOSComponentInternal& getInternal() { return *internal_; }

  private:
    std::unique_ptr<ios::iOSComponentInternal> internal_;
};

}  // namespace norvaso::sdk
