#pragma once

// Shared by the render-queue and picking tests: a renderable that draws nothing, and model nodes
// made from meshes without parts whose vertex count names them in the recorded draw calls.

#include <string>
#include <vector>

#include "engine3d/core/effect/effect.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/graphics/mesh.h"
#include "engine3d/graphics/vertex_format.h"
#include "engine3d/testing/gl_recorder.h"
#include "render/scene/renderables/renderable.h"

namespace norvaso::sdk_render_core::testing {

struct StubRenderable : Renderable {
    StubRenderable() : Renderable(nullptr) {}
    void draw(RenderableInstance&, const PVRTMat4&) override {}
    void removeRenderableInstance(RenderableInstance*) override {}
    bool isHitByRay(PVRTVec3, PVRTVec3, RenderableInstance&, float&, float&) override { return false; }
};

// An enabled instance of its own enabled renderable.
struct StubInstance {
    StubRenderable renderable;
    RenderableInstance instance{1, renderable, 0, nullptr};
    StubInstance() { instance.setEnabled(true); }
};

// A model of `vertexCount` vertices (no parts) drawn with `material`, on a new node below
// `parent` (or at the top of `scene` when parent is null), with the tags given.
inline gameplay::Node* addModelNode(gameplay::Scene* scene, gameplay::Node* parent, const char* id,
                                    unsigned int vertexCount, gameplay::Material* material,
                                    const std::vector<const char*>& tags = {}) {
    static const gameplay::VertexFormat::Element kPosition[] = {{gameplay::VertexFormat::POSITION, 3}};
    gameplay::Mesh* mesh = gameplay::Mesh::createMesh(gameplay::VertexFormat(kPosition, 1), vertexCount);
    gameplay::Model* model = gameplay::Model::create(mesh);
    mesh->release();
    model->setMaterial(material);
    gameplay::Node* node = gameplay::Node::create(id);
    node->setDrawable(model);
    model->release();
    for (const char* tag : tags) node->setTag(tag);
    if (parent != nullptr) {
        parent->addChild(node);
    } else {
        scene->addNode(node);
    }
    node->release();
    return node;
}

// The vertex counts of the whole-mesh draws recorded, in order.
inline std::vector<int> drawnVertexCounts(const gameplay::testkit::GlRecorder& recorder) {
    std::vector<int> counts;
    for (const gameplay::testkit::GlCall& call : recorder.callsNamed("glDrawArrays")) {
        counts.push_back(static_cast<int>(call.args[2]));
    }
    return counts;
}

}  // namespace norvaso::sdk_render_core::testing
