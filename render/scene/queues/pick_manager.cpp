#include "render/scene/queues/pick_manager.h"

#include "engine3d/base/vector3.h"
#include "engine3d/core/effect/effect.h"
#include "engine3d/core/game/game.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/pass.h"
#include "engine3d/core/material/technique.h"
#include "engine3d/core/model/model.h"
#include "engine3d/graphics/depth_stencil_target.h"
#include "engine3d/graphics/frame_buffer.h"
#include "engine3d/graphics/gl.h"
#include "engine3d/graphics/mesh.h"
#include "render/scene/queues/picker.h"

namespace norvaso::sdk_render_core {

namespace {

constexpr const char* kFrameBufferId = "PickingFrameBuffer";

constexpr const char* kPickingVertexShader =
    "attribute vec4 a_position;\n"
    "uniform mat4 u_worldViewProjectionMatrix;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = u_worldViewProjectionMatrix * a_position;\n"
    "}\n";

constexpr const char* kPickingFragmentShader =
    "#ifdef OPENGL_ES\n"
    "precision highp float;\n"
    "#endif\n"
    "uniform vec4 u_diffuseColor;\n"
    "void main()\n"
    "{\n"
    "    gl_FragColor = u_diffuseColor;\n"
    "}\n";

// The framebuffer of width x height with its depth-stencil target, checked complete; null when
// it cannot be made (the framebuffer bound before is bound again).
gameplay::FrameBuffer* createPickingFrameBuffer(unsigned int width, unsigned int height) {
    gameplay::FrameBuffer* frameBuffer = gameplay::FrameBuffer::create(kFrameBufferId, width, height);
    if (frameBuffer == nullptr) return nullptr;
    if (frameBuffer->getWidth() != width || frameBuffer->getHeight() != height) {
        frameBuffer->release();
        return nullptr;
    }
    gameplay::DepthStencilTarget* depth =
        gameplay::DepthStencilTarget::create(kFrameBufferId, gameplay::DepthStencilTarget::DEPTH_STENCIL, width, height);
    if (depth == nullptr) {
        frameBuffer->release();
        return nullptr;
    }
    frameBuffer->setDepthStencilTarget(depth);
    depth->release();
    // The engine does not report an incomplete framebuffer (a size the driver refuses): drawing
    // and reading it would give undefined pixels.
    gameplay::FrameBuffer* previous = frameBuffer->bind();
    const GLenum status = gameplay::gl().glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (previous != nullptr) {
        previous->bind();
    } else {
        gameplay::FrameBuffer::bindDefault();
    }
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        frameBuffer->release();
        return nullptr;
    }
    return frameBuffer;
}

}  // namespace

PickManager::~PickManager() {
    if (_pickingFrameBuffer != nullptr) _pickingFrameBuffer->release();
    if (_pickingMaterial != nullptr) _pickingMaterial->release();
}

void PickManager::begin() {
    _previousFrameBuffer = nullptr;
    gameplay::Game* game = gameplay::Game::getInstance();
    if (game == nullptr) return;
    if (_pickingFrameBuffer == nullptr) {
        const gameplay::Rectangle& viewport = game->getViewport();
        // Before the view is laid out (or while it is paused) the viewport is empty: a
        // framebuffer of no size could not be drawn into or read.
        if (!(viewport.width >= 1.0f && viewport.height >= 1.0f)) return;
        _pickingFrameBuffer = createPickingFrameBuffer(static_cast<unsigned int>(viewport.width),
                                                       static_cast<unsigned int>(viewport.height));
        if (_pickingFrameBuffer == nullptr) return;
    }
    _previousFrameBuffer = _pickingFrameBuffer->bind();
    _savedViewport = game->getViewport();
    game->setViewport(gameplay::Rectangle(0.0f, 0.0f, static_cast<float>(_pickingFrameBuffer->getWidth()),
                                          static_cast<float>(_pickingFrameBuffer->getHeight())));
}

void PickManager::end() {
    if (_previousFrameBuffer == nullptr) return;
    _previousFrameBuffer->bind();
    _previousFrameBuffer = nullptr;
    if (gameplay::Game* game = gameplay::Game::getInstance()) game->setViewport(_savedViewport);
}

void PickManager::createPickingMaterial() {
    gameplay::Effect* effect = gameplay::Effect::createFromSource(kPickingVertexShader, kPickingFragmentShader);
    if (effect == nullptr) return;
    gameplay::Material* material = gameplay::Material::create(effect);
    effect->release();
    if (material == nullptr) return;
    material->getStateBlock()->setDepthTest(true);
    if (_pickingMaterial != nullptr) _pickingMaterial->release();
    _pickingMaterial = material;
}

RenderableInstance* PickManager::pick(gameplay::Scene& scene, float x, float y, const gameplay::Ray& ray,
                                      float maxDistance, std::vector<std::string>* names) {
    // Without the picking framebuffer bound, the draws and the clear would land in the view.
    if (_previousFrameBuffer == nullptr || gameplay::FrameBuffer::getCurrent() != _pickingFrameBuffer) return nullptr;
    gameplay::Game* game = gameplay::Game::getInstance();
    if (game == nullptr) return nullptr;
    if (_pickingMaterial == nullptr) createPickingMaterial();
    if (_pickingMaterial == nullptr) return nullptr;

    // One point drawn with a fresh material on the picking effect before the scene.
    gameplay::Technique* technique = _pickingMaterial->getTechniqueByIndex(0);
    gameplay::Pass* pass = technique != nullptr ? technique->getPassByIndex(0) : nullptr;
    if (pass != nullptr && pass->getEffect() != nullptr) {
        const gameplay::Vector3 origin(0.0f, 0.0f, 0.0f);
        gameplay::Mesh* mesh = gameplay::Mesh::createLines(&origin, 1);
        gameplay::Model* model = gameplay::Model::create(mesh);
        gameplay::Material* material = gameplay::Material::create(pass->getEffect());
        model->setMaterial(material, -1);
        model->draw(false);
        mesh->release();
        material->release();
        model->release();
    }

    game->clear(gameplay::Game::CLEAR_COLOR_DEPTH, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0);
    Picker picker(scene, _pickingMaterial);
    return picker.pick(x, y, ray, maxDistance, names);
}

}  // namespace norvaso::sdk_render_core
