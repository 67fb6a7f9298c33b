#include "render/scene/models/procedural_models.h"

#include <atomic>
#include <cmath>

namespace norvaso::sdk_render_core {

namespace {

std::atomic<std::uint64_t> maxVertexCount{RenderableProceduralModel::kDefaultMaxVertexCount};

constexpr float kShapePi = 3.1415927f;
constexpr float kShapeHalfPi = 1.5707964f;
constexpr float kShapeTwoPi = 6.2831855f;

}  // namespace

void RenderableProceduralModel::setMaxVertexCount(std::uint64_t count) { maxVertexCount.store(count); }

std::uint64_t RenderableProceduralModel::getMaxVertexCount() { return maxVertexCount.load(); }

RenderableProceduralModel::RenderableProceduralModel(gameplay::Node* model, void* owner, ModelManager& manager,
                                                     bool occluder)
    : Renderable3dModel(model, std::string(), owner, manager, occluder) {}

RenderableBoxModel::RenderableBoxModel(gameplay::Node* model, void* owner, ModelManager& manager, bool occluder,
                                       float width, float height, float depth)
    : RenderableProceduralModel(model, owner, manager, occluder), width(width), height(height), depth(depth) {
    _calculateBoxData();
}

void RenderableBoxModel::_calculateBoxData() {
    const float a = width / 2, b = height / 2, c = depth / 2;
    vertices = {-a, b, c, -a, -b, c, a, b, c, a, -b, c, -a, b, -c, -a, -b, -c, a, b, -c, a, -b, -c};
    indices = {1, 0, 2, 2, 3, 1,   // front
               7, 6, 4, 4, 5, 7,   // back
               0, 4, 6, 6, 2, 0,   // top
               5, 1, 3, 3, 7, 5,   // bottom
               3, 2, 6, 6, 7, 3,   // right
               5, 4, 0, 0, 1, 5};  // left
}

RenderableSphereModel::RenderableSphereModel(gameplay::Node* model, void* owner, ModelManager& manager,
                                             bool occluder, float radius, std::uint32_t slices, std::uint32_t stacks)
    : RenderableProceduralModel(model, owner, manager, occluder), radius(radius), slices(slices), stacks(stacks) {
    _calculateSphereData();
}

void RenderableSphereModel::_calculateSphereData() {
    // Below two rings or two points per ring the angle steps divide by zero, and with zero the
    // triangle loops would run from 0 to an unsigned -2.
    const std::uint64_t vertexCount = std::uint64_t{slices} * stacks;
    if (slices < 2 || stacks < 2 || vertexCount > getMaxVertexCount()) return;
    vertices.reserve(vertexCount * 3);
    indices.reserve(std::uint64_t{6} * (slices - 1) * (stacks - 1));
    const float ringStep = 1.0f / static_cast<float>(slices - 1);
    const float pointStep = 1.0f / static_cast<float>(stacks - 1);
    for (std::uint32_t i = 0; i < slices; ++i) {
        const float theta = ringStep * (static_cast<float>(i) * kShapePi);
        for (std::uint32_t j = 0; j < stacks; ++j) {
            const float phi = pointStep * (static_cast<float>(j) * (2 * kShapePi));
            vertices.push_back(radius * std::sin(theta) * std::cos(phi));
            vertices.push_back(radius * std::sin(theta - kShapeHalfPi));
            vertices.push_back(radius * std::sin(theta) * std::sin(phi));
        }
    }
    for (std::uint32_t c = 0; c + 1 < slices; ++c) {
        for (std::uint32_t i = 0; i + 1 < stacks; ++i) {
            const std::uint32_t l = c * stacks + i;
            const std::uint32_t g = (c + 1) * stacks + i;
            indices.insert(indices.end(), {g + 1, l + 1, l, l, g, g + 1});
        }
    }
}

RenderableCylinderModel::RenderableCylinderModel(gameplay::Node* model, void* owner, ModelManager& manager,
                                                 bool occluder, float radius, std::uint32_t slices, float height)
    : RenderableProceduralModel(model, owner, manager, occluder), radius(radius), slices(slices), height(height) {
    _calculateCylinderData();
}

void RenderableCylinderModel::_calculateCylinderData() {
    const std::uint64_t vertexCount = 2 + std::uint64_t{2} * slices;
    if (vertexCount > getMaxVertexCount()) return;
    const std::uint32_t n = slices;
    vertices.reserve(vertexCount * 3);
    indices.reserve(std::uint64_t{12} * n);
    const float half = height / 2;
    vertices.insert(vertices.end(), {0, -half, 0, 0, half, 0});
    for (std::uint32_t i = 0; i < n; ++i) {
        const float alpha = (kShapeTwoPi / static_cast<float>(n)) * static_cast<float>(i);
        const float x = radius * std::cos(alpha), z = radius * std::sin(alpha);
        vertices.insert(vertices.end(), {x, -half, z, x, half, z});
    }
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t next = k + 1 < n ? 4 + 2 * k : 2;
        indices.insert(indices.end(), {next, 2 + 2 * k, 0});
    }
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t next = k + 1 < n ? 5 + 2 * k : 3;
        indices.insert(indices.end(), {1, 3 + 2 * k, next});
    }
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t b = 2 + 2 * k, u = 3 + 2 * k;
        const std::uint32_t b2 = k + 1 < n ? b + 2 : 2, u2 = k + 1 < n ? u + 2 : 3;
        indices.insert(indices.end(), {u2, u, b, b, b2, u2});
    }
}

}  // namespace norvaso::sdk_render_core
