#pragma once

#include <memory>
#include <string>

#include "sdk/runtime/platform/platform_component.h"
#include "sdk/runtime/universal_modules.h"

namespace norvaso::universal_sdk {
class UniversalComponentInternal;
}

namespace norvaso::sdk {

// A complete platform component for a host without a platform layer of its own: the host
// pushes camera frames and rotation events in through getCameraModule() and
// getDeviceMotionModule() and calls the per-frame operations itself.
//
// While it lives it counts as a user of the logging manager, whose console writer is a
// UniversalConsoleWriter when this component made the instance.
class UniversalComponent : public NorvasoPlatformComponent {
public:
    UniversalComponent(std::string temporaryDirectory, std::string documentDirectory,
                       const std::string& osName);
    // Destroys the modules before the base part lets go of them.
    ~UniversalComponent() override;

    void connect(universal_sdk::PlatformRuntimeInterface* runtimeInterface,
                 universal_sdk::UniversalCameraInterface* cameraInterface) override;
    void disconnect(universal_sdk::PlatformRuntimeInterface* runtimeInterface) override;
    // Through the registered runtime module.
    void update() override;

    UniversalCameraModule& getCameraModule();
    UniversalDeviceMotionModule& getDeviceMotionModule();

    // A plug-in that brings its own camera frames gets them passed to the camera module.
    void pluginAdded(Plugin& plugin) override;

private:
    std::unique_ptr<universal_sdk::UniversalComponentInternal> internal_;
};

}  // namespace norvaso::sdk
