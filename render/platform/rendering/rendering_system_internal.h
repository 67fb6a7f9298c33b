#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "render/platform/camera/camera_frame_renderer.h"
#include "render/platform/camera/managed_camera_frame_converter.h"
#include "render/platform/rendering/rendering_parameters.h"
#include "render/platform/system/apple_system_resources.h"
#include "sdk/foundation/error.h"
#include "sdk/runtime/managed_camera_frame_ring_buffer.h"
#include "sdk/runtime/rendering_api.h"
#include "sdk/runtime/rendering_plugin_modules.h"

namespace norvaso::eagl {
class EAGLContext;
}

namespace norvaso::metal {
class MTLCommandQueue;
class MTLDevice;
class MTLRenderCommandEncoder;
}  // namespace norvaso::metal

namespace norvaso::sdk {
class NorvasoPlatformComponent;
}

namespace norvaso::universal_sdk {
class CameraParametersInternal;
class RuntimeParametersInternal;
class TrackingParametersInternal;
}  // namespace norvaso::universal_sdk

namespace norvaso::apple {

using AppleSystemResourceManager = render::AppleSystemResources;
// The platform layer's camera module; the rendering systems only pass it on.
class AppleCameraModuleInternal;

// The platform layer's video camera system of one graphics API, made by createVideoCameraSystem.
class VideoCameraSystem {
public:
    virtual ~VideoCameraSystem() = default;
};

// Drives the frames of a rendering system. The base does nothing and starts successfully.
class Renderer {
public:
    virtual ~Renderer() = default;
    virtual void configure() {}
    virtual sdk::CallStatus start() { return sdk::CallStatus::Success(); }
    virtual void resume() {}
    virtual void suspend() {}
    virtual void stop() {}
};

// What the host gives an internal OpenGL ES system: the handlers run after the SDK's update and
// after its draw (with the display link's time stamp and frame duration, in seconds). Both must
// be non-empty.
class InternalOpenGLESRenderingDataSource {
public:
    virtual ~InternalOpenGLESRenderingDataSource() = default;
    virtual std::function<void()> getInternalUpdateHandler() = 0;
    virtual std::function<void(double timestamp, double duration)> getInternalDrawHandler() = 0;
};

// What the host gives an internal Metal system: the handlers run after the SDK's update and
// after its draw (with the frame's render command encoder, null when the frame has no
// drawable). Both must be non-empty.
class InternalMetalRenderingDataSource {
public:
    virtual ~InternalMetalRenderingDataSource() = default;
    virtual std::function<void()> getInternalUpdateHandler() = 0;
    virtual std::function<void(const std::shared_ptr<metal::MTLRenderCommandEncoder>& encoder)>
    getInternalDrawHandler() = 0;
};

// What the host gives an external OpenGL ES system: the context it renders with, and the context
// and texture the camera frame is drawn into when it asks for a texture.
class ExternalOpenGLESRenderingDataSource {
public:
    virtual ~ExternalOpenGLESRenderingDataSource() = default;
    virtual std::shared_ptr<eagl::EAGLContext> getEAGLContext() = 0;
    virtual std::shared_ptr<eagl::EAGLContext> getCameraFrameRenderingEAGLContext() = 0;
    virtual unsigned int getCameraFrameRenderingTargetTextureId() = 0;
};

// What the host gives an external Metal system: the device (may be null), the command queue and
// the pixel format it renders with.
class ExternalMetalRenderingDataSource {
public:
    virtual ~ExternalMetalRenderingDataSource() = default;
    virtual std::shared_ptr<metal::MTLDevice> getMetalDevice() = 0;
    virtual std::shared_ptr<metal::MTLCommandQueue> getMetalCommandQueue() = 0;
    virtual unsigned long getMetalPixelFormat() = 0;
};

// The rendering plug-in modules of one system, ordered by address, each at most once. Plug-ins
// add and remove modules from their own threads while the rendering thread walks the set, so
// every access takes the set's mutex and a walk holds it throughout: once remove() returns on
// another thread the module is not called again. A change made from inside a walk (a module
// removing itself from its render call) takes effect when the walk ends.
template <typename Module>
class RenderingPluginModuleSet {
public:
    void add(Module* module) { change(module, true); }
    void remove(Module* module) { change(module, false); }

    // Calls `walk` with the modules, under the lock.
    template <typename Walk>
    void walk(Walk&& walk) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (walking_) {
            walk(modules_);
            return;
        }
        walking_ = true;
        struct EndWalk {
            RenderingPluginModuleSet& set;
            ~EndWalk() {
                set.walking_ = false;
                for (const auto& [module, add] : set.deferred_) {
                    if (add) {
                        set.modules_.insert(module);
                    } else {
                        set.modules_.erase(module);
                    }
                }
                set.deferred_.clear();
            }
        } endWalk{*this};
        walk(modules_);
    }

    std::set<Module*> modules() const {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return modules_;
    }

private:
    void change(Module* module, bool add) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (walking_) {
            deferred_.emplace_back(module, add);
        } else if (add) {
            modules_.insert(module);
        } else {
            modules_.erase(module);
        }
    }

    mutable std::recursive_mutex mutex_;
    std::set<Module*> modules_;
    bool walking_ = false;
    std::vector<std::pair<Module*, bool>> deferred_;
};

// The GPU side of one AR view: the camera background, the rendering plug-in modules and, in the
// internal systems, the render loop that drives the SDK's update and draw.
class RenderingSystemInternal {
public:
    explicit RenderingSystemInternal(sdk::RenderingAPI api);
    virtual ~RenderingSystemInternal();
    RenderingSystemInternal(const RenderingSystemInternal&) = delete;
    RenderingSystemInternal& operator=(const RenderingSystemInternal&) = delete;

    virtual universal_sdk::RenderingParametersInternal& getRenderingParametersInternal() = 0;
    virtual std::shared_ptr<VideoCameraSystem> createVideoCameraSystem(
        AppleSystemResourceManager& resources) = 0;
    virtual std::unique_ptr<universal_sdk::ManagedCameraFrameConverter>
    createManagedCameraFrameConverter() = 0;
    virtual std::unique_ptr<universal_sdk::CameraFrameRendererDataSource>
    createDefaultCameraFrameRendererDataSource(universal_sdk::RuntimeParametersInternal& runtime,
                                               universal_sdk::CameraParametersInternal& camera) = 0;
    virtual universal_sdk::CameraFrameRenderer* getCameraFrameRenderer() = 0;
    virtual void connect(sdk::NorvasoPlatformComponent& component,
                         AppleSystemResourceManager& resources,
                         AppleCameraModuleInternal& cameraModule,
                         universal_sdk::CameraParametersInternal& camera,
                         universal_sdk::RuntimeParametersInternal& runtime,
                         universal_sdk::TrackingParametersInternal& tracking) = 0;
    virtual void disconnect() = 0;
    virtual sdk::CallStatus start() = 0;
    virtual void resume() = 0;
    virtual void render() = 0;
    virtual void suspend() = 0;
    virtual void stop() = 0;
    // The base versions throw std::logic_error: a system serves only the modules of its API.
    virtual void addOpenGLESRenderingPluginModule(sdk::OpenGLESRenderingPluginModule* module);
    virtual void addMetalRenderingPluginModule(sdk::MetalRenderingPluginModule* module);
    virtual void removeOpenGLESRenderingPluginModule(sdk::OpenGLESRenderingPluginModule* module);
    virtual void removeMetalRenderingPluginModule(sdk::MetalRenderingPluginModule* module);

    sdk::RenderingAPI getRenderingAPI() const { return renderingAPI_; }
    universal_sdk::ManagedCameraFrameRingBuffer& getInputPluginCameraFrameRingBuffer() {
        return inputPluginCameraFrameRingBuffer_;
    }
    // A source over the input-plug-in ring through a new converter. Each source shares its
    // converter, so an earlier converter lives on while the renderer still draws through an
    // earlier source.
    std::unique_ptr<universal_sdk::CameraFrameRendererDataSource>
    createCameraFrameInputPluginModuleDataSource(universal_sdk::RuntimeParametersInternal& runtime,
                                                 universal_sdk::CameraParametersInternal& camera);

private:
    const sdk::RenderingAPI renderingAPI_;
    universal_sdk::ManagedCameraFrameRingBuffer inputPluginCameraFrameRingBuffer_{5};
    std::shared_ptr<universal_sdk::ManagedCameraFrameConverter> managedCameraFrameConverter_;
};

}  // namespace norvaso::apple
