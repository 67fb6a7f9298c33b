#pragma once

#include "sdk/runtime/platform/platform_module.h"
#include "sdk/runtime/runtime_module_interface.h"
#include "sdk/runtime/runtime_parameters.h"

namespace norvaso::universal_sdk {
class PlatformRuntimeInterface;
}

namespace norvaso::sdk {

class NorvasoPlatformComponent;

// The platform's render loop enters the runtime here: each per-frame call goes on to the
// runtime interface. Until the runtime has set the interface the calls go nowhere.
class PlatformRuntimeModule : public PlatformModule, public RuntimeModuleInterface {
public:
    explicit PlatformRuntimeModule(NorvasoPlatformComponent& component) : component_(component) {}

    // The derived module stores the pointer in runtimeInterface_.
    virtual void setRuntimeInterface(universal_sdk::PlatformRuntimeInterface* runtimeInterface) = 0;

    void update() override;
    void draw() override;
    void surfaceChanged(Size<int> size) override;
    void cameraToSurfaceAngleChanged(float angle) override;

    // Connects and disconnects the runtime interface.
    void doConnect() override;
    void doDisconnect() override;

    RuntimeParameters& getRuntimeParameters() { return runtimeParameters_; }

protected:
    NorvasoPlatformComponent& component_;
    universal_sdk::PlatformRuntimeInterface* runtimeInterface_ = nullptr;
    RuntimeParameters runtimeParameters_;
};

}  // namespace norvaso::sdk
