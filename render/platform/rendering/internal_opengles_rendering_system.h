#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/eagl/eagl_context.h"
#include "render/platform/loop/driver.h"
#include "render/platform/loop/eagl_view.h"
#include "render/platform/loop/opengles_render_target.h"
#include "render/platform/loop/renderer.h"
#include "render/platform/rendering/opengles_rendering_system.h"

namespace norvaso::ios {

// Where the internal renderer's render queue comes from: the platform layer installs the lookup
// through its named-queue registry. Without one, each renderer makes its own serial queue under
// the render queue's name.
using RenderQueueProvider =
    std::function<std::shared_ptr<dispatch::Queue>(apple::AppleSystemResourceManager&)>;
void installRenderQueueProvider(RenderQueueProvider provider);
// The render queue an internal renderer runs its frames on: the installed provider's, or a new
// serial queue under the render queue's name.
std::shared_ptr<dispatch::Queue> renderQueueForResources(apple::AppleSystemResourceManager& resources);

inline constexpr const char* kRenderQueueLabel = "com.norvaso.sdk.render_queue";

// The SDK-owned render loop: a render target, a driver ticking on the render queue and the
// renderer coupling them. Frames run only between resume and suspend.
class InternalOpenGLESRenderer : public apple::Renderer {
public:
    InternalOpenGLESRenderer(sdk::NorvasoPlatformComponent& component,
                             apple::AppleSystemResourceManager& resources,
                             apple::AppleCameraModuleInternal& cameraModule,
                             OpenGLESRenderingParametersInternal& parameters,
                             std::function<void()> updateHandler,
                             std::function<void(double, double)> drawHandler);
    // A started loop is stopped: its frames would run into freed state.
    ~InternalOpenGLESRenderer() override;

    sdk::CallStatus start() override;
    void resume() override { running_.store(true); }
    void suspend() override;
    void stop() override;
    void setPreferredFramesPerSecond(std::uint32_t fps);
    std::shared_ptr<NVEAGLView> getEAGLView();
    const std::shared_ptr<NVOpenGLESRenderTarget>& getOpenGLESRenderTarget() const {
        return renderTarget_;
    }
    const std::shared_ptr<NVGCDDriver>& getDriver() const { return driver_; }
    bool isStarted() const { return started_.load(); }
    bool isRunning() const { return running_.load(); }
    std::uint32_t targetFrameRate() const { return targetFrameRate_.load(); }

    static eagl::EAGLRenderingAPI convertToEAGLRenderingAPI(sdk::OpenGLESRenderingAPI api) {
        return api == sdk::OpenGLESRenderingAPI::OpenGLES3 ? eagl::EAGLRenderingAPI::OpenGLES3
                                                           : eagl::EAGLRenderingAPI::OpenGLES2;
    }

    // One frame: the SDK's update, the host's update, the SDK's draw, the host's draw. Nothing
    // while not running.
    void renderFrame(double timestamp, double duration);

private:
    sdk::NorvasoPlatformComponent& component_;
    std::function<void()> updateHandler_;
    std::function<void(double, double)> drawHandler_;
    std::shared_ptr<NVOpenGLESRenderTarget> renderTarget_;
    std::shared_ptr<NVGCDDriver> driver_;
    std::shared_ptr<NVRenderer> renderer_;
    std::atomic<std::uint32_t> targetFrameRate_{30};
    std::atomic<bool> started_{false};
    std::atomic<bool> running_{false};
    std::recursive_mutex controlMutex_;
    std::mutex viewMutex_;
    std::shared_ptr<NVEAGLView> view_;
};

// The system the AR view uses: its own render loop and view, the camera background and the
// rendering plug-in modules inside the SDK's draw.
class InternalOpenGLESRenderingSystemInternal : public OpenGLESRenderingSystemInternal {
public:
    InternalOpenGLESRenderingSystemInternal(
        sdk::OpenGLESRenderingAPI api, std::uint32_t preferredFramesPerSecond,
        std::shared_ptr<apple::InternalOpenGLESRenderingDataSource> dataSource);
    ~InternalOpenGLESRenderingSystemInternal() override;

    universal_sdk::RenderingParametersInternal& getRenderingParametersInternal() override {
        return parameters_;
    }
    OpenGLESRenderingParametersInternal& getOpenGLESRenderingParametersInternal() override {
        return parameters_;
    }
    void connect(sdk::NorvasoPlatformComponent& component, apple::AppleSystemResourceManager& resources,
                 apple::AppleCameraModuleInternal& cameraModule,
                 universal_sdk::CameraParametersInternal& camera,
                 universal_sdk::RuntimeParametersInternal& runtime,
                 universal_sdk::TrackingParametersInternal& tracking) override;
    // Before connect: a failed status (nothing to start).
    sdk::CallStatus start() override;
    void resume() override;
    void render() override;
    void suspend() override;
    void stop() override;

    void setPreferredFramesPerSecond(std::uint32_t fps);
    std::uint32_t preferredFramesPerSecond() const { return preferredFramesPerSecond_.load(); }
    std::shared_ptr<NVEAGLView> getEAGLView();
    std::shared_ptr<eagl::EAGLContext> getCurrentContext() const;
    // `handler` is called with the target's picture; an empty handler is ignored.
    void captureImage(std::function<void(const std::shared_ptr<uikit::UIImage>&)> handler);
    std::weak_ptr<InternalOpenGLESRenderer> getRenderer() const;

private:
    std::shared_ptr<InternalOpenGLESRenderer> renderer() const;

    universal_sdk::TrackingParametersInternal* trackingParameters_ = nullptr;
    std::atomic<std::uint32_t> preferredFramesPerSecond_;
    std::shared_ptr<apple::InternalOpenGLESRenderingDataSource> dataSource_;
    mutable std::mutex rendererMutex_;
    std::shared_ptr<InternalOpenGLESRenderer> renderer_;
    OpenGLESRenderingParametersInternal parameters_;
};

}  // namespace norvaso::ios
