#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "render/platform/rendering/internal_opengles_rendering_system.h"
#include "render/platform/rendering/opengles_rendering_system.h"

namespace norvaso::sdk {

// The public face of an OpenGL ES rendering system, for hosts and plug-ins.
class OpenGLESRenderingSystem {
public:
    explicit OpenGLESRenderingSystem(ios::OpenGLESRenderingSystemInternal& system)
        : system_(system) {}
    virtual ~OpenGLESRenderingSystem() = default;

    // Whether a context of that OpenGL ES version can be made here.
    static bool isAvailable(OpenGLESRenderingAPI api);
    OpenGLESRenderingAPI getOpenGLESRenderingAPI() const {
        return system_.getOpenGLESRenderingParametersInternal().getOpenGLESRenderingAPI();
    }

private:
    ios::OpenGLESRenderingSystemInternal& system_;
};

class InternalOpenGLESRenderingSystem : public OpenGLESRenderingSystem {
public:
    explicit InternalOpenGLESRenderingSystem(ios::InternalOpenGLESRenderingSystemInternal& system)
        : OpenGLESRenderingSystem(system), system_(system) {}

    void setPreferredFramesPerSecond(std::uint32_t fps) { system_.setPreferredFramesPerSecond(fps); }
    std::uint32_t preferredFramesPerSecond() const { return system_.preferredFramesPerSecond(); }
    std::shared_ptr<NVEAGLView> getEAGLView() { return system_.getEAGLView(); }
    std::shared_ptr<eagl::EAGLContext> getCurrentContext() const { return system_.getCurrentContext(); }
    void captureImage(std::function<void(const std::shared_ptr<uikit::UIImage>&)> handler) {
        system_.captureImage(std::move(handler));
    }
    // The render loop's driver (a host that steps the display waits for its frames); null before
    // the system is connected.
    std::shared_ptr<NVGCDDriver> getDriver() const {
        const std::shared_ptr<ios::InternalOpenGLESRenderer> renderer = system_.getRenderer().lock();
        return renderer ? renderer->getDriver() : nullptr;
    }

private:
    ios::InternalOpenGLESRenderingSystemInternal& system_;
};

class ExternalOpenGLESRenderingSystem : public OpenGLESRenderingSystem {
public:
    explicit ExternalOpenGLESRenderingSystem(ios::ExternalOpenGLESRenderingSystemInternal& system)
        : OpenGLESRenderingSystem(system), system_(system) {}

    std::function<void()> getExternalUpdateHandler() { return system_.getExternalUpdateHandler(); }
    std::function<void()> getExternalDrawHandler() { return system_.getExternalDrawHandler(); }
    void setRenderDestination(ios::ExternalOpenGLESRenderDestination destination) {
        system_.setRenderDestination(destination);
    }
    void currentContextDies() { system_.currentContextDies(); }
    void newContextAvailable() { system_.newContextAvailable(); }

private:
    ios::ExternalOpenGLESRenderingSystemInternal& system_;
};

}  // namespace norvaso::sdk
