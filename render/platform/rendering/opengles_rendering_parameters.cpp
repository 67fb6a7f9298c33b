#include "render/platform/rendering/opengles_rendering_parameters.h"

#include <vector>

namespace norvaso::ios {

OpenGLESRenderingParametersInternal::OpenGLESRenderingParametersInternal(
    sdk::OpenGLESRenderingAPI api)
    : openGLESRenderingAPI_(api) {
    setActiveRenderingAPI(sdk::toRenderingAPI(api));
    contextChangedHandlers_.max_load_factor(1.0f);
}

void OpenGLESRenderingParametersInternal::setOpenGLESRenderingAPI(sdk::OpenGLESRenderingAPI api) {
    openGLESRenderingAPI_ = api;
    setActiveRenderingAPI(sdk::toRenderingAPI(api));
}

std::shared_ptr<eagl::EAGLContext> OpenGLESRenderingParametersInternal::getEAGLContext() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return context_;
}

void OpenGLESRenderingParametersInternal::setEAGLContext(
    std::shared_ptr<eagl::EAGLContext> context) {
    std::vector<EAGLContextChangedHandler> handlers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        context_ = context;
        handlers.reserve(contextChangedHandlers_.size());
        for (const auto& entry : contextChangedHandlers_) handlers.push_back(entry.second);
    }
    for (const auto& handler : handlers) {
        if (handler) handler(context);
    }
}

void OpenGLESRenderingParametersInternal::addEAGLContextChangedHandler(
    std::uint64_t id, EAGLContextChangedHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    contextChangedHandlers_.emplace(id, std::move(handler));
}

void OpenGLESRenderingParametersInternal::removeEAGLContextChangedHandler(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    contextChangedHandlers_.erase(id);
}

}  // namespace norvaso::ios
