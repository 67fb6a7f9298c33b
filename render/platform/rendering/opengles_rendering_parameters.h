#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "render/platform/rendering/rendering_parameters.h"

namespace norvaso::eagl {
class EAGLContext;
}

namespace norvaso::ios {

using EAGLContextChangedHandler = std::function<void(std::shared_ptr<eagl::EAGLContext>)>;

// The parameters of the OpenGL ES systems: the OpenGL ES version, the context the SDK renders
// with and who wants to hear when it changes. Plug-ins register from their own threads while the
// rendering thread sets the context, so the context and the handlers are under one mutex, and
// handlers run outside it (one may register another).
class OpenGLESRenderingParametersInternal : public universal_sdk::RenderingParametersInternal {
public:
    explicit OpenGLESRenderingParametersInternal(sdk::OpenGLESRenderingAPI api);

    static sdk::RenderingAPI convertOpenGLESRenderingAPI(sdk::OpenGLESRenderingAPI api) {
        return sdk::toRenderingAPI(api);
    }
    void setOpenGLESRenderingAPI(sdk::OpenGLESRenderingAPI api);
    sdk::OpenGLESRenderingAPI getOpenGLESRenderingAPI() const { return openGLESRenderingAPI_; }

    std::shared_ptr<eagl::EAGLContext> getEAGLContext() const;
    // Stores the context, then calls every handler with it.
    void setEAGLContext(std::shared_ptr<eagl::EAGLContext> context);
    // An id already present keeps its first handler. Not called on registration.
    void addEAGLContextChangedHandler(std::uint64_t id, EAGLContextChangedHandler handler);
    void removeEAGLContextChangedHandler(std::uint64_t id);

protected:
    std::uint32_t cameraFrameRenderingTargetTextureId_ = 0;

private:
    sdk::OpenGLESRenderingAPI openGLESRenderingAPI_;
    mutable std::mutex mutex_;
    std::shared_ptr<eagl::EAGLContext> context_;
    std::unordered_map<std::uint64_t, EAGLContextChangedHandler> contextChangedHandlers_;
};

// Where an external system draws: 0 into the host's bound framebuffer, 1 the camera frame only,
// into the host's texture.
enum class ExternalOpenGLESRenderDestination : int { CurrentFramebuffer = 0, Texture = 1 };

class ExternalOpenGLESRenderingParametersInternal : public OpenGLESRenderingParametersInternal {
public:
    using OpenGLESRenderingParametersInternal::OpenGLESRenderingParametersInternal;

    ExternalOpenGLESRenderDestination getRenderDestination() const { return renderDestination_; }
    void setRenderDestination(ExternalOpenGLESRenderDestination destination) {
        renderDestination_ = destination;
    }
    std::uint32_t getCameraFrameRenderingTargetTextureId() const {
        return cameraFrameRenderingTargetTextureId_;
    }
    void setCameraFrameRenderingTargetTextureId(std::uint32_t id) {
        cameraFrameRenderingTargetTextureId_ = id;
    }

private:
    ExternalOpenGLESRenderDestination renderDestination_ =
        ExternalOpenGLESRenderDestination::CurrentFramebuffer;
};

// The view of the OpenGL ES parameters that plug-ins use.
class OpenGLESRenderingParameters : public sdk::RenderingParameters {
public:
    explicit OpenGLESRenderingParameters(OpenGLESRenderingParametersInternal& parameters)
        : RenderingParameters(parameters), parameters_(parameters) {}

    std::shared_ptr<eagl::EAGLContext> getEAGLContext() const { return parameters_.getEAGLContext(); }
    void addEAGLContextChangedHandler(std::uint64_t id, EAGLContextChangedHandler handler) {
        parameters_.addEAGLContextChangedHandler(id, std::move(handler));
    }
    void removeEAGLContextChangedHandler(std::uint64_t id) {
        parameters_.removeEAGLContextChangedHandler(id);
    }

private:
    OpenGLESRenderingParametersInternal& parameters_;
};

}  // namespace norvaso::ios
