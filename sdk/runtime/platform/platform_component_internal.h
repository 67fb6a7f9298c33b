#pragma once

#include "sdk/runtime/runtime_module_interface.h"

namespace norvaso::universal_sdk {

class PlatformRuntimeInterface;

// The platform component's own link to the runtime: it remembers the runtime interface given
// when the component connects and passes the per-frame calls on to it. Before that they go
// nowhere.
class NorvasoPlatformComponentInternal : public sdk::RuntimeModuleInterface {
public:
    void setPlatformRuntimeInterface(PlatformRuntimeInterface* runtimeInterface) {
        runtimeInterface_ = runtimeInterface;
    }

    void update() override;
    void draw() override;
    void surfaceChanged(sdk::Size<int> size) override;
    void cameraToSurfaceAngleChanged(float angle) override;

private:
    PlatformRuntimeInterface* runtimeInterface_ = nullptr;
};

}  // namespace norvaso::universal_sdk
