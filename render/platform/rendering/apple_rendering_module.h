#pragma once

#include <memory>

#include "render/platform/rendering/rendering_system_internal.h"
#include "sdk/runtime/platform/platform_rendering_module.h"

namespace norvaso::sdk {
class PlatformCameraModule;
class RuntimeParameters;
class TrackingParameters;
}

namespace norvaso::apple {

// The working part of the platform's rendering module: what the platform component gave it, and
// the rendering system it drives.
class AppleRenderingModuleInternal {
public:
    AppleRenderingModuleInternal(sdk::NorvasoPlatformComponent& component,
                                 AppleSystemResourceManager& resources,
                                 AppleCameraModuleInternal& cameraModuleInternal,
                                 sdk::PlatformCameraModule& cameraModule,
                                 universal_sdk::RuntimeParametersInternal& runtime,
                                 universal_sdk::TrackingParametersInternal& tracking,
                                 std::shared_ptr<RenderingSystemInternal> system);
    // For a platform component that is built before the runtime: the runtime and tracking
    // parameters are the modules' forwarders, whose internal objects the runtime binds before
    // it connects the rendering (std::logic_error from connect otherwise).
    AppleRenderingModuleInternal(sdk::NorvasoPlatformComponent& component,
                                 AppleSystemResourceManager& resources,
                                 AppleCameraModuleInternal& cameraModuleInternal,
                                 sdk::PlatformCameraModule& cameraModule,
                                 sdk::RuntimeParameters& runtime, sdk::TrackingParameters& tracking,
                                 std::shared_ptr<RenderingSystemInternal> system);

    std::shared_ptr<RenderingSystemInternal> getInternalRenderingSystem() const { return system_; }
    universal_sdk::RenderingParametersInternal& getInternalRenderingParameters() const {
        return system_->getRenderingParametersInternal();
    }
    // Connects the system with the camera module's parameters, which the runtime has bound by
    // then (std::logic_error otherwise).
    void connect();
    void disconnect() { system_->disconnect(); }
    sdk::CallStatus start() { return system_->start(); }
    void resume() { system_->resume(); }
    void render() { system_->render(); }
    void suspend() { system_->suspend(); }
    void stop() { system_->stop(); }

private:
    sdk::NorvasoPlatformComponent& component_;
    AppleSystemResourceManager& resources_;
    AppleCameraModuleInternal& cameraModuleInternal_;
    sdk::PlatformCameraModule& cameraModule_;
    universal_sdk::RuntimeParametersInternal* runtime_ = nullptr;
    universal_sdk::TrackingParametersInternal* tracking_ = nullptr;
    sdk::RuntimeParameters* runtimeForwarder_ = nullptr;
    sdk::TrackingParameters* trackingForwarder_ = nullptr;
    std::shared_ptr<RenderingSystemInternal> system_;
};

}  // namespace norvaso::apple

namespace norvaso::ios {

// The rendering module the runtime drives: its render handlers lead to the rendering system.
class iOSRenderingModule : public sdk::PlatformRenderingModule {
public:
    iOSRenderingModule(sdk::NorvasoPlatformComponent& component,
                       apple::AppleRenderingModuleInternal& internal)
        : PlatformRenderingModule(component),
          internal_(internal),
          renderingParameters_(internal.getInternalRenderingParameters()) {}

    using PlatformRenderingModule::connect;
    using PlatformRenderingModule::disconnect;

    sdk::RenderingAPI getActiveRenderingAPI() const override {
        return renderingParameters_.getActiveRenderingAPI();
    }
    sdk::RenderingParameters& getRenderingParameters() { return renderingParameters_; }

    void connect(universal_sdk::PlatformRuntimeInterface* runtimeInterface) override {
        doConnect(runtimeInterface);
        internal_.connect();
    }
    void disconnect(universal_sdk::PlatformRuntimeInterface* runtimeInterface) override {
        doDisconnect(runtimeInterface);
        internal_.disconnect();
    }
    sdk::CallStatus doStart() override { return internal_.start(); }
    void doResume() override { internal_.resume(); }
    void doUpdate() override {}
    void doBeginRender() override { internal_.render(); }
    void doSuspend() override { internal_.suspend(); }
    void doStop() override { internal_.stop(); }

private:
    apple::AppleRenderingModuleInternal& internal_;
    sdk::RenderingParameters renderingParameters_;
};

}  // namespace norvaso::ios
