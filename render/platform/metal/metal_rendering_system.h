#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/shims/metal/metal.h"
#include "render/platform/camera/camera_frame_storage.h"
#include "render/platform/loop/driver.h"
#include "render/platform/loop/renderer.h"
#include "render/platform/metal/metal_camera_frame_renderer.h"
#include "render/platform/metal/metal_render_target.h"
#include "render/platform/metal/metal_rendering_context.h"
#include "render/platform/rendering/rendering_system_internal.h"

namespace norvaso::apple {

// The platform layer's Metal camera path, as the rendering systems call it. The platform layer
// implements these and installs a factory; the renderer makes none of its own.
class MetalVideoCameraFrameRenderer {
public:
    virtual ~MetalVideoCameraFrameRenderer() = default;
    virtual std::shared_ptr<universal_sdk::NVCameraFrameStorage> cameraFrameStorage() = 0;
};

// Made over the system resource manager, whose device the camera uploads with.
class MetalVideoCameraSystemConnector {
public:
    virtual ~MetalVideoCameraSystemConnector() = default;
};

class MetalVideoCameraSystem : public VideoCameraSystem {
public:
    virtual std::shared_ptr<MetalVideoCameraFrameRenderer> cameraFrameRenderer() = 0;
};

struct MetalVideoCamera {
    std::shared_ptr<MetalVideoCameraSystemConnector> connector;
    std::shared_ptr<MetalVideoCameraSystem> system;
};

// Makes a connector over the resource manager and a video camera system with that connector as
// its delegate.
using MetalVideoCameraFactory = std::function<MetalVideoCamera(AppleSystemResourceManager&)>;

// Installed by the platform layer before it creates a rendering system; an empty factory removes
// it. Without one, createVideoCameraSystem answers null and the background finds no frames.
void installMetalVideoCameraFactory(MetalVideoCameraFactory factory);

// The resource manager keeps the Metal device and command queue as opaque handles; on this
// platform they hold the Metal stand-in's objects.
std::shared_ptr<metal::MTLDevice> metalDeviceOf(const AppleSystemResourceManager& resources);
std::shared_ptr<metal::MTLCommandQueue> metalCommandQueueOf(const AppleSystemResourceManager& resources);

// What the Metal systems share: the rendering context, the camera background, the video camera
// system and the Metal rendering plug-in modules.
class MetalRenderingSystemInternal : public RenderingSystemInternal {
public:
    MetalRenderingSystemInternal();
    ~MetalRenderingSystemInternal() override;

    universal_sdk::RenderingParametersInternal& getRenderingParametersInternal() override {
        return parameters_;
    }
    std::shared_ptr<VideoCameraSystem> createVideoCameraSystem(
        AppleSystemResourceManager& resources) override;
    // A converter on the rendering context's device (none before connect).
    std::unique_ptr<universal_sdk::ManagedCameraFrameConverter> createManagedCameraFrameConverter()
        override;
    std::unique_ptr<universal_sdk::CameraFrameRendererDataSource>
    createDefaultCameraFrameRendererDataSource(universal_sdk::RuntimeParametersInternal& runtime,
                                               universal_sdk::CameraParametersInternal& camera) override;
    universal_sdk::CameraFrameRenderer* getCameraFrameRenderer() override {
        return cameraFrameRenderer_.get();
    }
    // Stores the runtime and tracking parameters; the derived systems do the rest.
    void connect(sdk::NorvasoPlatformComponent& component, AppleSystemResourceManager& resources,
                 AppleCameraModuleInternal& cameraModule,
                 universal_sdk::CameraParametersInternal& camera,
                 universal_sdk::RuntimeParametersInternal& runtime,
                 universal_sdk::TrackingParametersInternal& tracking) override;
    void disconnect() override;
    sdk::CallStatus start() override { return sdk::CallStatus::Success(); }
    void resume() override {}
    void suspend() override {}
    // Keeps the camera background's Metal objects.
    void stop() override {}
    // The camera background of the processed frame, then prepareRender and render on every Metal
    // module with the frame's device, encoder and pixel format.
    void render() override;
    void addMetalRenderingPluginModule(sdk::MetalRenderingPluginModule* module) override {
        modules_.add(module);
    }
    // The modules added and not removed.
    std::set<sdk::MetalRenderingPluginModule*> getMetalRenderingPluginModules() const {
        return modules_.modules();
    }
    void removeMetalRenderingPluginModule(sdk::MetalRenderingPluginModule* module) override {
        modules_.remove(module);
    }

    std::shared_ptr<MetalVideoCameraSystem> getVideoCameraSystem() const { return videoCamera_.system; }
    // Null before connect.
    sdk::MetalRenderingContext* getMetalRenderingContext() const { return context_.get(); }

protected:
    // Replaces the context; the previous one is handed back so that it outlives what still
    // refers to it.
    std::shared_ptr<sdk::MetalRenderingContext> replaceContext(
        std::shared_ptr<metal::MTLDevice> device, std::shared_ptr<metal::MTLCommandQueue> queue,
        metal::MTLPixelFormat format);
    // A new camera background on the context with the default data source.
    void makeCameraFrameRenderer(universal_sdk::RuntimeParametersInternal& runtime,
                                 universal_sdk::CameraParametersInternal& camera);

    universal_sdk::RenderingParametersInternal parameters_;
    universal_sdk::RuntimeParametersInternal* runtimeParameters_ = nullptr;
    universal_sdk::TrackingParametersInternal* trackingParameters_ = nullptr;
    std::shared_ptr<sdk::MetalRenderingContext> context_;
    MetalVideoCamera videoCamera_;
    std::unique_ptr<MetalCameraFrameRenderer> cameraFrameRenderer_;
    RenderingPluginModuleSet<sdk::MetalRenderingPluginModule> modules_;
};

// The SDK-owned Metal render loop: a Metal target, a driver ticking on the render queue and the
// renderer coupling them, and on request the view. Frames run only between resume and suspend.
class InternalMetalRenderer : public Renderer {
public:
    using DrawHandler = std::function<void(const std::shared_ptr<metal::MTLRenderCommandEncoder>&)>;

    InternalMetalRenderer(sdk::NorvasoPlatformComponent& component,
                          AppleSystemResourceManager& resources, AppleCameraModuleInternal& cameraModule,
                          sdk::MetalRenderingContext& context, std::function<void()> updateHandler,
                          DrawHandler drawHandler);
    // A started loop is stopped: its frames would run into freed state.
    ~InternalMetalRenderer() override;

    void configure() override {}
    sdk::CallStatus start() override;
    void resume() override { running_.store(true); }
    void suspend() override;
    void stop() override;
    void setPreferredFramesPerSecond(std::uint32_t fps);
    // Made on first request: given the renderer, its layer on the resource manager's device, and
    // the layer's pixel format stored in the resource manager and the context.
    std::shared_ptr<NVMetalView> getMetalView();
    const std::shared_ptr<NVMetalRenderTarget>& getMetalRenderTarget() const { return renderTarget_; }
    const std::shared_ptr<NVGCDDriver>& getDriver() const { return driver_; }
    const std::shared_ptr<NVRenderer>& getRenderer() const { return renderer_; }
    bool isStarted() const { return started_.load(); }
    bool isRunning() const { return running_.load(); }
    std::uint32_t targetFrameRate() const { return targetFrameRate_.load(); }

    // One frame: the SDK's update, the host's update, the target's encoder into the context, the
    // SDK's draw, the host's draw. Nothing while not running.
    void renderFrame();

private:
    sdk::NorvasoPlatformComponent& component_;
    AppleSystemResourceManager& resources_;
    sdk::MetalRenderingContext& context_;
    std::function<void()> updateHandler_;
    DrawHandler drawHandler_;
    std::shared_ptr<NVMetalRenderTarget> renderTarget_;
    std::shared_ptr<NVGCDDriver> driver_;
    std::shared_ptr<NVRenderer> renderer_;
    std::atomic<std::uint32_t> targetFrameRate_{30};
    std::atomic<bool> started_{false};
    std::atomic<bool> running_{false};
    std::recursive_mutex controlMutex_;
    std::mutex viewMutex_;
    std::shared_ptr<NVMetalView> view_;
};

// Drives nothing: hands the host the update and draw handlers that run the SDK's frame.
class ExternalMetalRenderer : public Renderer {
public:
    ExternalMetalRenderer(sdk::NorvasoPlatformComponent& component, AppleCameraModuleInternal&,
                          sdk::MetalRenderingContext& context)
        : component_(component), context_(context) {}

    std::function<void()> getExternalUpdateHandler();
    // Stores the host's encoder into the context, then runs the SDK's draw.
    std::function<void(const std::shared_ptr<metal::MTLRenderCommandEncoder>&)> getExternalDrawHandler();

private:
    sdk::NorvasoPlatformComponent& component_;
    sdk::MetalRenderingContext& context_;
};

class InternalMetalRenderingSystemInternal : public MetalRenderingSystemInternal {
public:
    InternalMetalRenderingSystemInternal(std::uint32_t preferredFramesPerSecond,
                                         std::shared_ptr<InternalMetalRenderingDataSource> dataSource);
    ~InternalMetalRenderingSystemInternal() override;

    void connect(sdk::NorvasoPlatformComponent& component, AppleSystemResourceManager& resources,
                 AppleCameraModuleInternal& cameraModule,
                 universal_sdk::CameraParametersInternal& camera,
                 universal_sdk::RuntimeParametersInternal& runtime,
                 universal_sdk::TrackingParametersInternal& tracking) override;
    // Before connect: a failed status (nothing to start).
    sdk::CallStatus start() override;
    void resume() override;
    void suspend() override;
    void stop() override;

    void setPreferredFramesPerSecond(std::uint32_t fps);
    std::uint32_t preferredFramesPerSecond() const { return preferredFramesPerSecond_.load(); }
    // Null before connect.
    std::shared_ptr<NVMetalView> getMetalView();
    // `handler` is called with the next frame's picture; an empty handler is ignored.
    void captureImage(std::function<void(const std::shared_ptr<uikit::UIImage>&)> handler);
    std::weak_ptr<InternalMetalRenderer> getRenderer() const;

private:
    std::shared_ptr<InternalMetalRenderer> renderer() const;

    universal_sdk::CameraParametersInternal* cameraParameters_ = nullptr;
    std::atomic<std::uint32_t> preferredFramesPerSecond_;
    std::shared_ptr<InternalMetalRenderingDataSource> dataSource_;
    mutable std::mutex rendererMutex_;
    std::shared_ptr<InternalMetalRenderer> renderer_;
};

class ExternalMetalRenderingSystemInternal : public MetalRenderingSystemInternal {
public:
    static constexpr int kNoDeviceCode = 1094;
    static constexpr const char* kDomain = "com.norvaso.rendering_system.metal";

    explicit ExternalMetalRenderingSystemInternal(
        std::shared_ptr<ExternalMetalRenderingDataSource> dataSource);
    ~ExternalMetalRenderingSystemInternal() override;

    void connect(sdk::NorvasoPlatformComponent& component, AppleSystemResourceManager& resources,
                 AppleCameraModuleInternal& cameraModule,
                 universal_sdk::CameraParametersInternal& camera,
                 universal_sdk::RuntimeParametersInternal& runtime,
                 universal_sdk::TrackingParametersInternal& tracking) override;
    // Fails (1094) without a device from the host or the resource manager.
    sdk::CallStatus start() override;

    // Null before connect.
    std::function<void()> getExternalUpdateHandler();
    std::function<void(const std::shared_ptr<metal::MTLRenderCommandEncoder>&)> getExternalDrawHandler();
    std::weak_ptr<ExternalMetalRenderer> getRenderer() const { return renderer_; }

private:
    std::shared_ptr<ExternalMetalRenderingDataSource> dataSource_;
    std::shared_ptr<ExternalMetalRenderer> renderer_;
};

}  // namespace norvaso::apple
