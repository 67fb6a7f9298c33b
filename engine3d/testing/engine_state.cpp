#include "engine3d/testing/engine_state.h"

#include "engine3d/base/file_system.h"
#include "engine3d/base/logger.h"
#include "engine3d/core/effect/effect.h"
#include "engine3d/core/effect/vertex_attribute_binding.h"
#include "engine3d/core/game/game.h"
#include "engine3d/core/game/platform.h"
#include "engine3d/core/loading/scene_initializer.h"
#include "engine3d/core/material/render_state.h"
#include "engine3d/core/scene/transform.h"
#include "engine3d/graphics/depth_stencil_target.h"
#include "engine3d/graphics/frame_buffer.h"
#include "engine3d/graphics/gl.h"
#include "engine3d/graphics/render_target.h"
#include "engine3d/graphics/texture.h"

namespace gameplay::testkit {

void resetEngineState() {
    FileSystem::reset();
    for (const Logger::Level level :
         {Logger::LEVEL_INFO, Logger::LEVEL_WARN, Logger::LEVEL_ERROR}) {
        Logger::set(level, static_cast<void (*)(Logger::Level, const char*)>(nullptr));
        Logger::setEnabled(level, true);
    }
    setGlFunctions(nullptr);
    glErrorCode = GL_NO_ERROR;
    Game::resetStatics();
    Platform::reset();
    Transform::resetStatics();
    Texture::reset();
    RenderState::reset();
    FrameBuffer::reset();
    RenderTarget::reset();
    DepthStencilTarget::reset();
    Effect::reset();
    VertexAttributeBinding::reset();
    SceneInitializer::setDecodedTextureBudget(SceneInitializer::kDefaultDecodedTextureBudget);
}

}  // namespace gameplay::testkit
