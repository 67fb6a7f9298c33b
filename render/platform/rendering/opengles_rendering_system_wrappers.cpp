#include "render/platform/rendering/opengles_rendering_system_wrappers.h"

#include "platform/shims/eagl/eagl_context.h"

namespace norvaso::sdk {

bool OpenGLESRenderingSystem::isAvailable(OpenGLESRenderingAPI api) {
    return static_cast<bool>(eagl::EAGLContext::create(
        ios::InternalOpenGLESRenderer::convertToEAGLRenderingAPI(api)));
}

}  // namespace norvaso::sdk
