// Mesh batches over the sprite shaders: capacities by primitive type, growth, strip joins and
// the draw calls a batch makes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine3d/core/effect/vertex_attribute_binding.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/pass.h"
#include "engine3d/core/material/technique.h"
#include "engine3d/stock/mesh_batch.h"
#include "engine3d/stock/stock_testing.h"
#include "engine3d/testing/gl_recorder.h"
#include "gpu/offscreen_target.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"

namespace gameplay {
namespace {

using testkit::GlRecorder;

// Position 3, texture coordinate 2, colour 4: what the sprite shaders read.
VertexFormat spriteLayout() {
    const VertexFormat::Element elements[] = {VertexFormat::Element(VertexFormat::POSITION, 3),
                                              VertexFormat::Element(VertexFormat::TEXCOORD0, 2),
                                              VertexFormat::Element(VertexFormat::COLOR, 4)};
    return VertexFormat(elements, 3);
}
constexpr unsigned int kFloatsPerVertex = 9;

class MeshBatchTest : public testkit::StockTest {
  protected:
    void SetUp() override {
        StockTest::SetUp();
        _material = Material::create("res/shaders/sprite.vert", "res/shaders/sprite.frag", nullptr);
        ASSERT_NE(_material, nullptr);
    }
    void TearDown() override {
        if (_material != nullptr) _material->release();
        StockTest::TearDown();
    }

    MeshBatch* make(Mesh::PrimitiveType type, bool indexed, unsigned int capacity,
                    unsigned int growSize) {
        return MeshBatch::create(spriteLayout(), type, _material, indexed, capacity, growSize);
    }

    Material* _material = nullptr;
};

// `count` vertices whose first float numbers them from `first`.
std::vector<float> numberedVertices(unsigned int count, float first = 0.0f) {
    std::vector<float> vertices(count * kFloatsPerVertex, 0.0f);
    for (unsigned int i = 0; i < count; ++i) vertices[i * kFloatsPerVertex] = first + i;
    return vertices;
}

TEST_F(MeshBatchTest, VertexCapacityFollowsThePrimitiveTypeAndLineLoopsAreRefused) {
    struct Case {
        Mesh::PrimitiveType type;
        unsigned int vertices;  // for 10 primitives; 0: refused
    };
    const Case cases[] = {{Mesh::POINTS, 10},       {Mesh::LINES, 20},
                          {Mesh::LINE_STRIP, 11},   {Mesh::TRIANGLES, 30},
                          {Mesh::TRIANGLE_STRIP, 12}, {static_cast<Mesh::PrimitiveType>(GL_LINE_LOOP), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        MeshBatch* batch = make(c.type, true, 10, 16);
        ASSERT_NE(batch, nullptr);
        EXPECT_EQ(batch->getVertexCapacity(), c.vertices);
        EXPECT_EQ(batch->getIndexCapacity(), c.vertices);
        EXPECT_EQ(batch->getCapacity(), c.vertices == 0 ? 0u : 10u);
        if (c.vertices == 0) {
            // Nothing can be added to a batch that cannot be sized.
            const std::vector<float> vertices = numberedVertices(3);
            const std::uint16_t indices[] = {0, 1, 2};
            batch->add(vertices.data(), 3, indices, 3);
            EXPECT_EQ(batch->getVertexCount(), 0u);
            EXPECT_FALSE(batch->setCapacity(4));
        }
        delete batch;
    }
}

TEST_F(MeshBatchTest, TwoQuadsInAnIndexedStripAreJoinedByDegenerateTriangles) {
    MeshBatch* batch = make(Mesh::TRIANGLE_STRIP, true, 16, 16);
    const std::vector<float> quad = numberedVertices(4);
    const std::uint16_t indices[] = {0, 1, 2, 3};
    batch->start();
    batch->add(quad.data(), 4, indices, 4);
    batch->add(quad.data(), 4, indices, 4);
    const std::vector<std::uint16_t> expected = {0, 1, 2, 3, 3, 4, 4, 5, 6, 7};
    EXPECT_EQ(std::vector<std::uint16_t>(batch->getIndices(),
                                         batch->getIndices() + batch->getIndexCount()),
              expected);
    EXPECT_EQ(batch->getVertexCount(), 8u);

    // A started batch starts empty again: no join to what the previous frame held.
    batch->start();
    batch->add(quad.data(), 4, indices, 4);
    EXPECT_EQ(batch->getIndexCount(), 4u);
    EXPECT_EQ(batch->getIndices()[0], 0);
    delete batch;
}

TEST_F(MeshBatchTest, AStripThatHoldsNoIndicesYetIsNotJoined) {
    // Vertices alone first: there is no last index to repeat.
    MeshBatch* batch = make(Mesh::TRIANGLE_STRIP, true, 16, 16);
    const std::vector<float> quad = numberedVertices(4);
    const std::uint16_t indices[] = {0, 1, 2, 3};
    batch->add(quad.data(), 4);
    batch->add(quad.data(), 4, indices, 4);
    EXPECT_EQ(std::vector<std::uint16_t>(batch->getIndices(),
                                         batch->getIndices() + batch->getIndexCount()),
              (std::vector<std::uint16_t>{4, 5, 6, 7}));
    delete batch;
}

TEST_F(MeshBatchTest, AnIndexedBatchStaysBelow65536IndicesAndAFailedResizeKeepsItsArrays) {
    MeshBatch* batch = make(Mesh::TRIANGLES, true, 100, 16);
    const std::vector<float> triangle = numberedVertices(3, 7.0f);
    const std::uint16_t indices[] = {0, 1, 2};
    batch->add(triangle.data(), 3, indices, 3);
    const unsigned char* vertices = batch->getVertices();

    EXPECT_FALSE(batch->setCapacity(21846));  // 65538 indices
    EXPECT_EQ(batch->getCapacity(), 100u);
    EXPECT_EQ(batch->getVertices(), vertices);
    EXPECT_EQ(batch->getVertexCount(), 3u);

    EXPECT_TRUE(batch->setCapacity(21845));  // 65535 indices
    EXPECT_EQ(batch->getIndexCapacity(), 65535u);
    EXPECT_EQ(batch->getVertexCount(), 3u);
    EXPECT_EQ(reinterpret_cast<const float*>(batch->getVertices())[kFloatsPerVertex], 8.0f);
    EXPECT_EQ(batch->getIndices()[2], 2);
    EXPECT_FALSE(batch->setCapacity(0));
    delete batch;

    // Without indices nothing limits the size.
    MeshBatch* plain = make(Mesh::TRIANGLES, false, 100, 16);
    EXPECT_TRUE(plain->setCapacity(21846));
    EXPECT_EQ(plain->getIndices(), nullptr);
    delete plain;
}

TEST_F(MeshBatchTest, GrowingRemakesEveryPassBindingOverTheNewStorage) {
    norvaso::testing::TempDir dir;
    const auto pass = [](const std::string& id) {
        return "        pass " + id + "\n        {\n            vertexShader = res/shaders/sprite.vert\n"
               "            fragmentShader = res/shaders/sprite.frag\n        }\n";
    };
    const std::string path = (dir.path() / "two.material").string();
    norvaso::testing::writeFileText(
        path, "material two\n{\n    technique a\n    {\n" + pass("p") + pass("q") + "    }\n"
              "    technique b\n    {\n" + pass("r") + "    }\n}\n");
    MeshBatch* batch = MeshBatch::create(spriteLayout(), Mesh::POINTS, path.c_str(), false, 2, 3);
    ASSERT_NE(batch, nullptr);
    Material* material = batch->getMaterial();
    std::vector<Pass*> passes;
    for (unsigned int t = 0; t < material->getTechniqueCount(); ++t) {
        Technique* technique = material->getTechniqueByIndex(t);
        for (unsigned int p = 0; p < technique->getPassCount(); ++p) {
            passes.push_back(technique->getPassByIndex(p));
        }
    }
    // The material's own technique "color_picking" follows each file technique.
    ASSERT_GE(passes.size(), 3u);
    std::vector<VertexAttributeBinding*> before;
    for (Pass* p : passes) {
        ASSERT_NE(p->getVertexAttributeBinding(), nullptr);
        before.push_back(p->getVertexAttributeBinding());
    }

    const std::vector<float> points = numberedVertices(3);
    batch->start();
    batch->add(points.data(), 3);  // 3 > 2: grows to 2 + 3
    EXPECT_EQ(batch->getCapacity(), 5u);
    for (std::size_t i = 0; i < passes.size(); ++i) {
        EXPECT_NE(passes[i]->getVertexAttributeBinding(), nullptr);
        EXPECT_NE(passes[i]->getVertexAttributeBinding(), before[i]);
    }

    // The draw points the position attribute at the new storage.
    GlRecorder recorder;
    batch->draw();
    bool pointsAtStorage = false;
    for (const auto& call : recorder.callsNamed("glVertexAttribPointer")) {
        pointsAtStorage |= static_cast<std::uintptr_t>(call.args[5]) ==
                           reinterpret_cast<std::uintptr_t>(batch->getVertices());
    }
    EXPECT_TRUE(pointsAtStorage);
    delete batch;
    EXPECT_EQ(MeshBatch::create(spriteLayout(), Mesh::POINTS, "missing.material", false), nullptr);
}

TEST_F(MeshBatchTest, GrowthAddsWholeGrowStepsAndGrowSizeZeroDropsWhatDoesNotFit) {
    MeshBatch* growing = make(Mesh::TRIANGLES, false, 2, 4);
    const std::vector<float> many = numberedVertices(30);
    growing->add(many.data(), 30);  // 10 triangles: 2 + 2 x 4
    EXPECT_EQ(growing->getCapacity(), 10u);
    EXPECT_EQ(growing->getVertexCount(), 30u);
    delete growing;

    MeshBatch* fixed = make(Mesh::TRIANGLES, true, 2, 0);
    const std::uint16_t indices[] = {0, 1, 2};
    const std::vector<float> triangle = numberedVertices(3);
    fixed->add(triangle.data(), 3, indices, 3);
    fixed->add(triangle.data(), 3, indices, 3);
    fixed->add(triangle.data(), 3, indices, 3);  // a third does not fit: dropped whole
    EXPECT_EQ(fixed->getVertexCount(), 6u);
    EXPECT_EQ(fixed->getIndexCount(), 6u);
    EXPECT_EQ(fixed->getCapacity(), 2u);

    // Hostile counts: null data adds nothing; a count past any capacity is dropped.
    fixed->add(static_cast<const float*>(nullptr), 3, indices, 3);
    MeshBatch* capped = make(Mesh::TRIANGLES, true, 2, 1000);
    capped->add(many.data(), 3, indices, 3);
    std::vector<std::uint16_t> tooMany(70000, 0);
    capped->add(many.data(), 3, tooMany.data(), static_cast<unsigned int>(tooMany.size()));
    EXPECT_EQ(capped->getIndexCount(), 3u);
    EXPECT_EQ(fixed->getVertexCount(), 6u);
    delete capped;
    delete fixed;
}

TEST_F(MeshBatchTest, ShrinkingKeepsOnlyWhatTheSmallerStorageHolds) {
    MeshBatch* batch = make(Mesh::TRIANGLES, true, 4, 4);
    const std::vector<float> vertices = numberedVertices(6);
    const std::uint16_t indices[] = {0, 1, 2, 3, 4, 5};
    batch->add(vertices.data(), 6, indices, 6);
    ASSERT_TRUE(batch->setCapacity(1));  // 3 vertices and 3 indices
    EXPECT_EQ(batch->getVertexCount(), 3u);
    EXPECT_EQ(batch->getIndexCount(), 3u);

    // Indices that name a vertex past the kept ones go too.
    MeshBatch* reversed = make(Mesh::TRIANGLES, true, 4, 4);
    const std::uint16_t backwards[] = {5, 4, 3, 2, 1, 0};
    reversed->add(vertices.data(), 6, backwards, 6);
    ASSERT_TRUE(reversed->setCapacity(1));
    EXPECT_EQ(reversed->getVertexCount(), 3u);
    EXPECT_EQ(reversed->getIndexCount(), 0u);
    GlRecorder recorder;
    reversed->draw();
    EXPECT_EQ(recorder.count("glDrawElements"), 0u);
    delete reversed;
    delete batch;
}

TEST_F(MeshBatchTest, DrawIssuesOneCallPerPassFromClientMemory) {
    auto target = norvaso::gpu::OffscreenTarget::create(8, 8);
    ASSERT_TRUE(target.isSuccess());
    target.value.bind();
    MeshBatch* indexed = make(Mesh::TRIANGLE_STRIP, true, 8, 8);
    MeshBatch* plain = make(Mesh::LINES, false, 8, 8);
    {
        GlRecorder recorder;
        indexed->draw();
        plain->draw();
        EXPECT_EQ(recorder.count("glDrawElements") + recorder.count("glDrawArrays"), 0u);
    }
    const std::vector<float> quad = numberedVertices(4);
    const std::uint16_t indices[] = {0, 1, 2, 3};
    indexed->add(quad.data(), 4, indices, 4);
    plain->add(quad.data(), 4);
    GlRecorder recorder;
    indexed->draw();
    plain->draw();
    const auto elements = recorder.callsNamed("glDrawElements");
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].args[0], GL_TRIANGLE_STRIP);
    EXPECT_EQ(elements[0].args[1], 4);
    EXPECT_EQ(elements[0].args[2], GL_UNSIGNED_SHORT);
    EXPECT_EQ(static_cast<std::uintptr_t>(elements[0].args[3]),
              reinterpret_cast<std::uintptr_t>(indexed->getIndices()));
    const auto arrays = recorder.callsNamed("glDrawArrays");
    ASSERT_EQ(arrays.size(), 1u);
    EXPECT_EQ(arrays[0].args, (std::vector<double>{GL_LINES, 0, 4}));
    // Client arrays are read only while vertex array 0 is bound.
    const auto names = recorder.names();
    std::size_t lastArray = names.size();
    std::size_t firstDraw = names.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "glDrawElements" && firstDraw == names.size()) firstDraw = i;
        if (names[i] == "glBindVertexArrayOES" && i < firstDraw) lastArray = i;
    }
    if (lastArray < names.size()) EXPECT_EQ(recorder.calls()[lastArray].args[0], 0);
    // No element buffer may be bound while client indices are read.
    const auto buffers = recorder.callsNamed("glBindBuffer");
    ASSERT_FALSE(buffers.empty());
    EXPECT_EQ(buffers[0].args, (std::vector<double>{GL_ELEMENT_ARRAY_BUFFER, 0}));
    // The driver took the client arrays.
    EXPECT_EQ(gl().glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    delete plain;
    delete indexed;
}

}  // namespace
}  // namespace gameplay
