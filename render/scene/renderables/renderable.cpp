#include "render/scene/renderables/renderable.h"

#include <cstddef>

#include "render/scene/renderables/utility_3d.h"

namespace norvaso::sdk_render_core {

// A tracked frame's copy writes the update flag and reads both marks of every instance: they
// must stay on the first cache line (see the member order).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(RenderableInstance, locationModelMark) + sizeof(std::uint64_t) <= 64 &&
                  offsetof(RenderableInstance, locationProjectionMark) < 64 &&
                  offsetof(RenderableInstance, updateFlags) < 64,
              "the marks and the update flag share the instance's first cache line");
#pragma GCC diagnostic pop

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
