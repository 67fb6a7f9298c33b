#include "engine3d/stock/sprite_support.h"

#include "engine3d/base/properties.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/stock/sprite_batch.h"

namespace gameplay {

void setSpriteBlendState(RenderState::StateBlock* state, int mode) {
    switch (mode) {
        case 0: state->setBlend(false); break;
        case 1:
            state->setBlend(true);
            state->setBlendSrc(RenderState::BLEND_SRC_ALPHA);
            state->setBlendDst(RenderState::BLEND_ONE_MINUS_SRC_ALPHA);
            break;
        case 2:
            state->setBlend(true);
            state->setBlendSrc(RenderState::BLEND_SRC_ALPHA);
            state->setBlendDst(RenderState::BLEND_ONE);
            break;
        case 3:
            state->setBlend(true);
            state->setBlendSrc(RenderState::BLEND_ZERO);
            state->setBlendDst(RenderState::BLEND_SRC_COLOR);
            break;
        default: break;
    }
}

bool readSpriteColor(Properties* properties, const char* name, Vector4* color) {
    if (!properties->exists(name)) return false;
    switch (properties->getType(name)) {
        case Properties::VECTOR3: {
            Vector3 rgb;
            properties->getVector3(name, &rgb);
            color->set(rgb.x, rgb.y, rgb.z, 1.0f);
            break;
        }
        case Properties::VECTOR4: properties->getVector4(name, color); break;
        default: properties->getColor(name, color); break;
    }
    return true;
}

Vector3 spritePlacement(Node* node, SpriteBatch* batch) {
    Vector3 position(0.0f, 0.0f, 0.0f);
    Scene* scene = node != nullptr ? node->getScene() : nullptr;
    if (scene == nullptr) return position;
    Camera* camera = scene->getActiveCamera();
    if (Node* cameraNode = camera != nullptr ? camera->getNode() : nullptr) {
        batch->setProjectionMatrix(node->getProjectionMatrix());
        const Vector3 eye = cameraNode->getTranslationWorld();
        position.x -= eye.x;
        position.y -= eye.y;
    }
    const Vector3 translation = node->getTranslationWorld();
    position.set(position.x + translation.x, position.y + translation.y, position.z + translation.z);
    return position;
}

}  // namespace gameplay
