#include "scene/media/occluder.h"

#include "render/scene/core/core_3d_engine.h"
#include "render/scene/models/model_manager.h"

namespace norvaso::sdk_core {

sdk_render_core::Renderable3dModel* Occluder::makeRenderCoreModel() {
    sdk_render_core::ModelManager* manager = modelManager();
    return manager != nullptr ? manager->createRenderable3dModel(modelFolder_, this, true)
                              : nullptr;
}

void Occluder::resume() {
    // As a model does: an occluder paused after loading but before its first instance was
    // ready would otherwise never come back.
    Model::resume();
}

OccluderPrimitive::OccluderPrimitive(bool enabled, bool mirrored,
                                     const DrawableTriggers& triggers, QuorvelEngine& engine,
                                     sdk_render_core::Core3DEngine& core3DEngine)
    : Occluder(enabled, mirrored, triggers, engine, core3DEngine, std::string(), false, false,
               false, nullptr) {}

void OccluderPrimitive::createShape() {
    buildRenderCoreModel();
    markLoadedAndInitialized();
}

void OccluderPrimitive::resume() {
    if (!initialized_.load()) {
        return;
    }
    buildRenderCoreModel();
    updateRenderables();
    renderableChanged();
}

OccluderBox::OccluderBox(bool enabled, bool mirrored, const DrawableTriggers& triggers,
                         QuorvelEngine& engine, sdk_render_core::Core3DEngine& core3DEngine,
                         float width, float height, float depth)
    : OccluderPrimitive(enabled, mirrored, triggers, engine, core3DEngine),
      width(width),
      height(height),
      depth(depth) {
    createShape();
}

sdk_render_core::Renderable3dModel* OccluderBox::makeRenderCoreModel() {
    sdk_render_core::ModelManager* manager = modelManager();
    return manager != nullptr ? manager->createRenderableBox(width, height, depth, this, true)
                              : nullptr;
}

OccluderCylinder::OccluderCylinder(bool enabled, bool mirrored, const DrawableTriggers& triggers,
                                   QuorvelEngine& engine,
                                   sdk_render_core::Core3DEngine& core3DEngine, float radius,
                                   uint32_t slices, float height)
    : OccluderPrimitive(enabled, mirrored, triggers, engine, core3DEngine),
      radius(radius),
      slices(slices),
      height(height) {
    createShape();
}

sdk_render_core::Renderable3dModel* OccluderCylinder::makeRenderCoreModel() {
    sdk_render_core::ModelManager* manager = modelManager();
    return manager != nullptr
               ? manager->createRenderableCylinder(radius, slices, height, this, true)
               : nullptr;
}

OccluderSphere::OccluderSphere(bool enabled, bool mirrored, const DrawableTriggers& triggers,
                               QuorvelEngine& engine, sdk_render_core::Core3DEngine& core3DEngine,
                               float radius, uint32_t slices, uint32_t stacks)
    : OccluderPrimitive(enabled, mirrored, triggers, engine, core3DEngine),
      radius(radius),
      slices(slices),
      stacks(stacks) {
    createShape();
}

sdk_render_core::Renderable3dModel* OccluderSphere::makeRenderCoreModel() {
    sdk_render_core::ModelManager* manager = modelManager();
    return manager != nullptr
               ? manager->createRenderableSphere(radius, slices, stacks, this, true)
               : nullptr;
}

}  // namespace norvaso::sdk_core
