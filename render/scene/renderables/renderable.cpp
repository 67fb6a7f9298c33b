#include "render/scene/renderables/renderable.h"

#include "render/scene/renderables/utility_3d.h"

namespace norvaso::sdk_render_core {

void Renderable::calculateTurnedRotationMatrix() {
    globalRotationMatrix = PVRTMat4::RotationY(globalRotationY) * PVRTMat4::RotationX(globalRotationX) *
                           PVRTMat4::RotationZ(globalRotationZ);
}

void RenderableInstance::setEnabled(bool e) {
    enabled = e;
    dirty = true;
}

void RenderableInstance::setGlobalScale(float s) {
    globalScale = s;
    dirty = true;
}

void RenderableInstance::updateDistance() {
    distance = position.length();
}

void RenderableInstance::calculateDbsFactor(float factor, float minDistance, float maxDistance) {
    if (dirty) {
        updateDistance();
    }
    if ((flags & DISTANCE_BASED_SCALING) != 0) {
        postScalingFactor = Utility3d::getInstance().scalingFunction(distance, factor, minDistance, maxDistance);
    }
}

}  // namespace norvaso::sdk_render_core
