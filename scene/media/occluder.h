#pragma once

#include <cstdint>
#include <string>

#include "scene/media/model.h"

namespace norvaso::sdk_core {

// A model drawn as an occluder: what lies behind its geometry is hidden. Its geometry comes
// from a model archive, exactly like a model's.
class Occluder : public Model {
public:
    using Model::Model;

    void resume() override;

protected:
    sdk_render_core::Renderable3dModel* makeRenderCoreModel() override;
};

// The occluder shapes the model manager computes from a few numbers: loaded and initialised
// from construction on, never downloaded, never calling back.
class OccluderPrimitive : public Occluder {
public:
    OccluderPrimitive(bool enabled, bool mirrored, const DrawableTriggers& triggers,
                      QuorvelEngine& engine, sdk_render_core::Core3DEngine& core3DEngine);

    // Nothing arrives from a cache for a shape.
    void modelLoaded(const std::string& /*folder*/) override {}
    void resume() override;

protected:
    // Builds the shape and marks the primitive loaded and initialised; called by the concrete
    // kinds once their numbers are stored.
    void createShape();
};

class OccluderBox : public OccluderPrimitive {
public:
    OccluderBox(bool enabled, bool mirrored, const DrawableTriggers& triggers,
                QuorvelEngine& engine, sdk_render_core::Core3DEngine& core3DEngine, float width,
                float height, float depth);

    float width, height, depth;

protected:
    sdk_render_core::Renderable3dModel* makeRenderCoreModel() override;
};

class OccluderCylinder : public OccluderPrimitive {
public:
    OccluderCylinder(bool enabled, bool mirrored, const DrawableTriggers& triggers,
                     QuorvelEngine& engine, sdk_render_core::Core3DEngine& core3DEngine,
                     float radius, uint32_t slices, float height);

    float radius;
    uint32_t slices;
    float height;

protected:
    sdk_render_core::Renderable3dModel* makeRenderCoreModel() override;
};

class OccluderSphere : public OccluderPrimitive {
public:
    OccluderSphere(bool enabled, bool mirrored, const DrawableTriggers& triggers,
                   QuorvelEngine& engine, sdk_render_core::Core3DEngine& core3DEngine,
                   float radius, uint32_t slices, uint32_t stacks);

    float radius;
    uint32_t slices;
    uint32_t stacks;

protected:
    sdk_render_core::Renderable3dModel* makeRenderCoreModel() override;
};

}  // namespace norvaso::sdk_core
