#include "render/scene/models/procedural_models.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/scene/scene_testing.h"

namespace norvaso::sdk_render_core {
namespace {

using Triangle = std::array<std::uint32_t, 3>;

std::vector<Triangle> triangles(const RenderableProceduralModel& shape) {
    std::vector<Triangle> out;
    const std::vector<std::uint32_t>& indices = shape.getIndices();
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) out.push_back({indices[i], indices[i + 1], indices[i + 2]});
    return out;
}

// Every index names a vertex, and every coordinate is finite for finite parameters.
void expectWellFormed(const RenderableProceduralModel& shape) {
    EXPECT_EQ(shape.getVertices().size() % 3, 0u);
    EXPECT_EQ(shape.getIndices().size() % 3, 0u);
    for (std::uint32_t index : shape.getIndices()) ASSERT_LT(index, shape.getVertexCount());
    for (float v : shape.getVertices()) ASSERT_TRUE(std::isfinite(v));
}

class ProceduralShapesTest : public ::testing::Test {
  protected:
    testing::CoreHarness harness;
    ModelManager& manager = harness.models();
};

TEST_F(ProceduralShapesTest, BoxCornersAndFaces) {
    RenderableBoxModel box(nullptr, nullptr, manager, true, 2, 4, 6);
    const std::vector<float> corners = {-1, 2, 3, -1, -2, 3, 1, 2, 3, 1, -2, 3,
                                        -1, 2, -3, -1, -2, -3, 1, 2, -3, 1, -2, -3};
    EXPECT_EQ(box.getVertices(), corners);
    ASSERT_EQ(box.getIndices().size(), 36u);
    expectWellFormed(box);
    // Each face's two triangles lie in its plane: the three corners share the face coordinate.
    for (const Triangle& t : triangles(box)) {
        int sharedAxes = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const float a = box.getVertices()[t[0] * 3 + axis];
            sharedAxes += a == box.getVertices()[t[1] * 3 + axis] && a == box.getVertices()[t[2] * 3 + axis];
        }
        EXPECT_EQ(sharedAxes, 1);
    }
}

TEST_F(ProceduralShapesTest, SphereOfTwoRingsIsThreeCopiesOfEachPole) {
    RenderableSphereModel sphere(nullptr, nullptr, manager, true, 2, 2, 3);
    ASSERT_EQ(sphere.getVertexCount(), 6u);
    for (std::size_t v = 0; v < 6; ++v) {
        EXPECT_NEAR(sphere.getVertices()[v * 3 + 0], 0, 1e-6);
        EXPECT_NEAR(sphere.getVertices()[v * 3 + 1], v < 3 ? -2 : 2, 1e-6);
        EXPECT_NEAR(sphere.getVertices()[v * 3 + 2], 0, 1e-6);
    }
    EXPECT_EQ(triangles(sphere), (std::vector<Triangle>{{4, 1, 0}, {0, 3, 4}, {5, 2, 1}, {1, 4, 5}}));
}

TEST_F(ProceduralShapesTest, SphereVerticesLieOnTheSphere) {
    RenderableSphereModel sphere(nullptr, nullptr, manager, true, 3, 9, 17);
    ASSERT_EQ(sphere.getVertexCount(), 9u * 17u);
    EXPECT_EQ(sphere.getIndices().size(), 6u * 8u * 16u);
    expectWellFormed(sphere);
    for (std::size_t v = 0; v < sphere.getVertexCount(); ++v) {
        const float* p = &sphere.getVertices()[v * 3];
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 3, 1e-5);
    }
}

TEST_F(ProceduralShapesTest, CylinderOfThreeSlices) {
    RenderableCylinderModel cylinder(nullptr, nullptr, manager, true, 1, 3, 4);
    ASSERT_EQ(cylinder.getVertexCount(), 8u);
    EXPECT_EQ(triangles(cylinder), (std::vector<Triangle>{{4, 2, 0},
                                                          {6, 4, 0},
                                                          {2, 6, 0},
                                                          {1, 3, 5},
                                                          {1, 5, 7},
                                                          {1, 7, 3},
                                                          {5, 3, 2},
                                                          {2, 4, 5},
                                                          {7, 5, 4},
                                                          {4, 6, 7},
                                                          {3, 7, 6},
                                                          {6, 2, 3}}));
    // Bottom rim at -h/2 and top rim at h/2, on the circle.
    for (std::size_t v = 2; v < 8; ++v) {
        const float* p = &cylinder.getVertices()[v * 3];
        EXPECT_NEAR(p[0] * p[0] + p[2] * p[2], 1, 1e-6);
        EXPECT_EQ(p[1], v % 2 == 0 ? -2 : 2);
    }
}

TEST_F(ProceduralShapesTest, CylinderWithoutSlicesIsItsTwoCentres) {
    RenderableCylinderModel cylinder(nullptr, nullptr, manager, true, 1, 0, 4);
    EXPECT_EQ(cylinder.getVertices(), (std::vector<float>{0, -2, 0, 0, 2, 0}));
    EXPECT_TRUE(cylinder.getIndices().empty());
}

// Slices or stacks below two divided by zero (and, with zero, bounded the triangle loops by an
// unsigned -2); counts past the vertex limit wrapped the 32-bit vertex numbers or exhausted
// memory. Such shapes are empty.
TEST_F(ProceduralShapesTest, DegenerateOrHugeShapesAreEmpty) {
    struct Case {
        std::uint32_t slices, stacks;
    };
    for (const Case c : {Case{0, 0}, Case{0, 5}, Case{5, 0}, Case{1, 1}, Case{1, 5}, Case{5, 1}, Case{65536, 65536},
                         Case{4294967295u, 2}, Case{1025, 1025}}) {
        SCOPED_TRACE(::testing::Message() << c.slices << " x " << c.stacks);
        RenderableSphereModel sphere(nullptr, nullptr, manager, true, 1, c.slices, c.stacks);
        EXPECT_TRUE(sphere.getVertices().empty());
        EXPECT_TRUE(sphere.getIndices().empty());
    }
    RenderableSphereModel largest(nullptr, nullptr, manager, true, 1, 1024, 1024);
    EXPECT_EQ(largest.getVertexCount(), 1048576u);
    expectWellFormed(largest);

    RenderableCylinderModel huge(nullptr, nullptr, manager, true, 1, 4294967295u, 1);
    EXPECT_TRUE(huge.getVertices().empty());
    EXPECT_TRUE(huge.getIndices().empty());

    // The limit is a setting.
    RenderableProceduralModel::setMaxVertexCount(100);
    RenderableSphereModel atLimit(nullptr, nullptr, manager, true, 1, 10, 10);
    RenderableSphereModel overLimit(nullptr, nullptr, manager, true, 1, 10, 11);
    RenderableCylinderModel cylinderOver(nullptr, nullptr, manager, true, 1, 50, 1);
    RenderableProceduralModel::setMaxVertexCount(RenderableProceduralModel::kDefaultMaxVertexCount);
    EXPECT_EQ(atLimit.getVertexCount(), 100u);
    EXPECT_EQ(overLimit.getVertexCount(), 0u);
    EXPECT_EQ(cylinderOver.getVertexCount(), 0u);
}

TEST_F(ProceduralShapesTest, NonFiniteSizesStillIndexTheirVertices) {
    const float nan = std::nanf("");
    RenderableSphereModel sphere(nullptr, nullptr, manager, true, nan, 4, 4);
    RenderableCylinderModel cylinder(nullptr, nullptr, manager, true, INFINITY, 5, nan);
    for (const RenderableProceduralModel* shape : {static_cast<RenderableProceduralModel*>(&sphere),
                                                   static_cast<RenderableProceduralModel*>(&cylinder)}) {
        EXPECT_FALSE(shape->getIndices().empty());
        for (std::uint32_t index : shape->getIndices()) EXPECT_LT(index, shape->getVertexCount());
    }
}

}  // namespace
}  // namespace norvaso::sdk_render_core
