#pragma once

#include <memory>

#include "sdk/foundation/error.h"
#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/runtime/runtime_module_interface.h"

namespace norvaso::universal_sdk {
class NorvasoPlatformComponentInternal;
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
class Plugin;

// What a platform layer hands the runtime: one object holding a module per concern. The
// platform derives from it, creates its modules and registers them; the runtime connects the
// component to its bridge interfaces and reaches the platform only through the modules.
//
// The per-frame calls go through the component's internal part to the runtime interface given
// at connection; before the component is connected they go nowhere.
class NorvasoPlatformComponent : public RuntimeModuleInterface {
public:
    NorvasoPlatformComponent();
    // Lets go of the optional modules first, then of the required ones, then of the internal
    // part.
    ~NorvasoPlatformComponent() override;
    NorvasoPlatformComponent(const NorvasoPlatformComponent&) = delete;
    NorvasoPlatformComponent& operator=(const NorvasoPlatformComponent&) = delete;

    void update() override;
    void draw() override;
    void surfaceChanged(Size<int> size) override;
    // Degrees.
    void cameraToSurfaceAngleChanged(float angle) override;

    // A derived component calls doConnect and doDisconnect from these.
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

    // The runtime forwards the plug-in manager's events; the base ignores them.
    virtual void pluginAdded(Plugin& /*plugin*/) {}
    virtual void pluginRemoved(Plugin& /*plugin*/) {}
    virtual void pluginEnabled(Plugin& /*plugin*/) {}
    virtual void pluginDisabled(Plugin& /*plugin*/) {}
    // Every frame after the camera service's observers, on the camera thread.
    virtual void managedCameraFrameAvailable(ManagedCameraFrame& /*frame*/) {}
    // Run by the runtime interface's start and stop, before the rendering starts and after it
    // stopped. A failed start ends the runtime's start with this error.
    virtual CallStatus doStart() { return CallStatus::Success(); }
    virtual void doStop() {}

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

    // Remembers the runtime interface, installs the component's start, stop and managed-frame
    // handlers, then connects the modules: metadata, runtime, camera, tracking, rendering and,
    // when there is one, device motion.
    void doConnect(universal_sdk::PlatformRuntimeInterface* runtimeInterface,
                   universal_sdk::UniversalCameraInterface* cameraInterface);
    // Disconnects the modules in the reverse order. The component's own handlers stay.
    void doDisconnect(universal_sdk::PlatformRuntimeInterface* runtimeInterface);

private:
    std::unique_ptr<universal_sdk::NorvasoPlatformComponentInternal> internal_;
    std::shared_ptr<PlatformMetadataModule> metadataModule_;
    std::shared_ptr<PlatformRuntimeModule> runtimeModule_;
    std::shared_ptr<PlatformCameraModule> cameraModule_;
    std::shared_ptr<PlatformTrackingModule> trackingModule_;
    std::shared_ptr<PlatformRenderingModule> renderingModule_;
    std::shared_ptr<PlatformResourceModule> resourceModule_;
    std::shared_ptr<PlatformDeviceMotionModule> deviceMotionModule_;
};

}  // namespace norvaso::sdk
