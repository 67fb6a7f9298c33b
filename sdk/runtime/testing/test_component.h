#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/runtime/platform/platform_camera_module.h"
#include "sdk/runtime/platform/platform_component.h"
#include "sdk/runtime/platform/platform_runtime_interface.h"
#include "sdk/runtime/platform/platform_runtime_module.h"
#include "sdk/runtime/universal_camera_interface.h"

namespace norvaso::runtime_testing {

using sdk::NorvasoPlatformComponent;
using sdk::PlatformCameraModule;
using sdk::PlatformRuntimeModule;
using sdk::RuntimeModuleInterface;
using sdk::Size;

// A platform component reduced to what the bridge interfaces reach through it: its runtime and
// camera modules. Per-frame calls are recorded.
class TestComponent : public NorvasoPlatformComponent {
public:
    class RuntimeModule : public PlatformRuntimeModule {
    public:
        using PlatformRuntimeModule::PlatformRuntimeModule;
        void setRuntimeInterface(universal_sdk::PlatformRuntimeInterface* i) override {
            runtimeInterface_ = i;
        }
        void connect() override { doConnect(); }
        void disconnect() override { doDisconnect(); }
    };

    class CameraModule : public PlatformCameraModule {
    public:
        using PlatformCameraModule::PlatformCameraModule;
        void setCameraInterface(universal_sdk::UniversalCameraInterface* i) override {
            PlatformCameraModule::setCameraInterface(i);
        }
        void connect() override { doConnect(); }
        void disconnect() override { doDisconnect(); }
    };

    void update() override { calls.push_back("component update"); }
    void draw() override { calls.push_back("component draw"); }
    void surfaceChanged(Size<int>) override { calls.push_back("component surface"); }
    void cameraToSurfaceAngleChanged(float) override { calls.push_back("component angle"); }
    void connect(universal_sdk::PlatformRuntimeInterface*,
                 universal_sdk::UniversalCameraInterface*) override {}
    void disconnect(universal_sdk::PlatformRuntimeInterface*) override {}

    std::shared_ptr<PlatformRuntimeModule> getPlatformRuntimeModule() override {
        return {std::shared_ptr<void>(), &runtimeModule};
    }
    std::shared_ptr<PlatformCameraModule> getPlatformCameraModule() override {
        return {std::shared_ptr<void>(), &cameraModule};
    }

    RuntimeModule runtimeModule{*this};
    CameraModule cameraModule{*this};
    std::vector<std::string> calls;
};

// Records the SDK object's side of the per-frame calls.
class RecordingRuntime : public RuntimeModuleInterface {
public:
    explicit RecordingRuntime(std::vector<std::string>& calls) : calls_(calls) {}
    void update() override { calls_.push_back("runtime update"); }
    void draw() override { calls_.push_back("runtime draw"); }
    void surfaceChanged(Size<int>) override { calls_.push_back("runtime surface"); }
    void cameraToSurfaceAngleChanged(float) override { calls_.push_back("runtime angle"); }

private:
    std::vector<std::string>& calls_;
};

}  // namespace norvaso::runtime_testing
