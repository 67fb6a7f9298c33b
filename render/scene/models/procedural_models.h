#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/scene/models/renderable_3d_model.h"

namespace norvaso::sdk_render_core {

// A 3D model computed from a few numbers instead of read from a file: positions only, centred on
// the origin, and a triangle list. The arrays are made once by the shape's constructor; the model
// manager turns them into an engine mesh with its occluder material when the shape is first
// added to a scene.
class RenderableProceduralModel : public Renderable3dModel {
  public:
    // The most vertices a computed shape may have, a setting: the counts come from a world's
    // script, and a shape that would pass it is made empty (no vertices, no triangles), as is a
    // sphere too degenerate to have a surface. The default takes a sphere of 1024 x 1024.
    static constexpr std::uint64_t kDefaultMaxVertexCount = 1048576;
    static void setMaxVertexCount(std::uint64_t count);
    static std::uint64_t getMaxVertexCount();

    const std::vector<float>& getVertices() const { return vertices; }
    const std::vector<std::uint32_t>& getIndices() const { return indices; }
    std::size_t getVertexCount() const { return vertices.size() / 3; }

  protected:
    RenderableProceduralModel(gameplay::Node* model, void* owner, ModelManager& manager, bool occluder);

    // x, y, z of each vertex in turn.
    std::vector<float> vertices;
    // Three vertex numbers per triangle.
    std::vector<std::uint32_t> indices;
};

class RenderableBoxModel : public RenderableProceduralModel {
  public:
    RenderableBoxModel(gameplay::Node* model, void* owner, ModelManager& manager, bool occluder, float width,
                       float height, float depth);

    float width, height, depth;

  private:
    void _calculateBoxData();
};

class RenderableSphereModel : public RenderableProceduralModel {
  public:
    RenderableSphereModel(gameplay::Node* model, void* owner, ModelManager& manager, bool occluder, float radius,
                          std::uint32_t slices, std::uint32_t stacks);

    float radius;
    std::uint32_t slices, stacks;

  private:
    void _calculateSphereData();
};

class RenderableCylinderModel : public RenderableProceduralModel {
  public:
    RenderableCylinderModel(gameplay::Node* model, void* owner, ModelManager& manager, bool occluder, float radius,
                            std::uint32_t slices, float height);

    float radius;
    std::uint32_t slices;
    float height;

  private:
    void _calculateCylinderData();
};

}  // namespace norvaso::sdk_render_core
