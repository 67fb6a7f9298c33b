#pragma once

#include <memory>

#include "sdk/runtime/runtime_module_interface.h"

namespace norvaso::universal_sdk {
class PlatformRuntimeInterface;
class UniversalCameraInterface;
}  // namespace norvaso::universal_sdk

namespace norvaso::sdk {

class PlatformMetadataModule;
class PlatformRuntimeModule;
class PlatformCameraModule;
class PlatformTrackingModule;
class PlatformRenderingModule;
class PlatformResourceModule;
class PlatformDeviceMotionModule;

// What a platform layer hands the runtime: one object holding a module per concern. The
// platform derives from it, creates its modules and registers them; the runtime connects the
// component to its bridge interfaces and reaches the platform only through the modules.
class NorvasoPlatformComponent : public RuntimeModuleInterface {
public:
    NorvasoPlatformComponent();
    // Lets go of the optional modules first, then of the required ones.
    ~NorvasoPlatformComponent() override;
    NorvasoPlatformComponent(const NorvasoPlatformComponent&) = delete;
    NorvasoPlatformComponent& operator=(const NorvasoPlatformComponent&) = delete;

    virtual void connect(universal_sdk::PlatformRuntimeInterface* runtimeInterface,
                         universal_sdk::UniversalCameraInterface* cameraInterface) = 0;
    virtual void disconnect(universal_sdk::PlatformRuntimeInterface* runtimeInterface) = 0;

    virtual std::shared_ptr<const PlatformMetadataModule> getPlatformMetadataModule() const;
    virtual std::shared_ptr<PlatformMetadataModule> getPlatformMetadataModule();
    virtual std::shared_ptr<const PlatformRuntimeModule> getPlatformRuntimeModule() const;
    virtual std::shared_ptr<PlatformRuntimeModule> getPlatformRuntimeModule();
    virtual std::shared_ptr<const PlatformCameraModule> getPlatformCameraModule() const;
    virtual std::shared_ptr<PlatformCameraModule> getPlatformCameraModule();
    virtual std::shared_ptr<const PlatformTrackingModule> getPlatformTrackingModule() const;
    virtual std::shared_ptr<PlatformTrackingModule> getPlatformTrackingModule();
    virtual std::shared_ptr<const PlatformRenderingModule> getPlatformRenderingModule() const;
    virtual std::shared_ptr<PlatformRenderingModule> getPlatformRenderingModule();
    // The two optional modules; either may be null.
    virtual std::shared_ptr<const PlatformResourceModule> getPlatformResourceModule() const;
    virtual std::shared_ptr<PlatformResourceModule> getPlatformResourceModule();
    virtual std::shared_ptr<const PlatformDeviceMotionModule> getPlatformDeviceMotionModule()
        const;
    virtual std::shared_ptr<PlatformDeviceMotionModule> getPlatformDeviceMotionModule();

protected:
    // The derived component owns these five modules and keeps them alive as long as it lives;
    // the component only refers to them. Replaces what was registered before.
    void registerRequiredPlatformComponents(PlatformMetadataModule& metadataModule,
                                            PlatformRuntimeModule& runtimeModule,
                                            PlatformCameraModule& cameraModule,
                                            PlatformTrackingModule& trackingModule,
                                            PlatformRenderingModule& renderingModule);
    // Shared ownership; either may be empty.
    void registerOptionalPlatformComponents(
        std::shared_ptr<PlatformResourceModule> resourceModule,
        std::shared_ptr<PlatformDeviceMotionModule> deviceMotionModule);

private:
    std::shared_ptr<PlatformMetadataModule> metadataModule_;
    std::shared_ptr<PlatformRuntimeModule> runtimeModule_;
    std::shared_ptr<PlatformCameraModule> cameraModule_;
    std::shared_ptr<PlatformTrackingModule> trackingModule_;
    std::shared_ptr<PlatformRenderingModule> renderingModule_;
    std::shared_ptr<PlatformResourceModule> resourceModule_;
    std::shared_ptr<PlatformDeviceMotionModule> deviceMotionModule_;
};

}  // namespace norvaso::sdk
