#include "engine3d/graphics/mesh.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "engine3d/graphics/graphics_testing.h"
#include "engine3d/testing/gl_recorder.h"

namespace gameplay {
namespace {

using testkit::GlRecorder;

// The buffer's bytes as the driver holds them, through glMapBufferRange.
std::vector<std::uint8_t> bufferBytes(GLenum target, GLuint buffer) {
    glBindBuffer(target, buffer);
    GLint size = 0;
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size > 0) {
        const void* mapped = glMapBufferRange(target, 0, size, GL_MAP_READ_BIT);
        EXPECT_NE(mapped, nullptr);
        if (mapped != nullptr) std::memcpy(bytes.data(), mapped, bytes.size());
        glUnmapBuffer(target);
    }
    glBindBuffer(target, 0);
    return bytes;
}

template <typename T>
std::vector<T> bufferValues(GLenum target, GLuint buffer) {
    const std::vector<std::uint8_t> bytes = bufferBytes(target, buffer);
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

const VertexFormat::Element kPosition[] = {{VertexFormat::POSITION, 3}};

class MeshTest : public testkit::EngineGraphicsTest {};

TEST_F(MeshTest, VertexDataWholeBufferAndSubRanges) {
    Mesh* mesh = Mesh::createMesh(VertexFormat(kPosition, 1), 16, true);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getVertexSize(), 12u);
    EXPECT_EQ(mesh->getPrimitiveType(), Mesh::TRIANGLES);
    EXPECT_EQ(mesh->getPartCount(), 0u);
    EXPECT_TRUE(mesh->getBoundingBox().isEmpty());

    std::vector<float> whole(16 * 3);
    std::iota(whole.begin(), whole.end(), 0.0f);
    mesh->setVertexData(whole.data(), 0, 0);
    EXPECT_EQ(bufferValues<float>(GL_ARRAY_BUFFER, mesh->getVertexBuffer()), whole);

    // From vertex 10 to the last: six vertices taken from the start of the data.
    const std::vector<float> tail(6 * 3, -1.0f);
    mesh->setVertexData(tail.data(), 10, 0);
    std::vector<float> expected = whole;
    std::fill(expected.begin() + 30, expected.end(), -1.0f);
    EXPECT_EQ(bufferValues<float>(GL_ARRAY_BUFFER, mesh->getVertexBuffer()), expected);

    const std::vector<float> two(2 * 3, 7.0f);
    mesh->setVertexData(two.data(), 3, 2);
    std::fill(expected.begin() + 9, expected.begin() + 15, 7.0f);
    EXPECT_EQ(bufferValues<float>(GL_ARRAY_BUFFER, mesh->getVertexBuffer()), expected);

    // Ranges that leave the buffer write nothing, whatever the counts.
    const std::vector<float> many(16 * 3, 9.0f);
    for (const auto& [start, count] : {std::pair{16u, 0u}, {15u, 2u}, {0xFFFFFFFFu, 1u},
                                       {1u, 0xFFFFFFFFu}}) {
        mesh->setVertexData(many.data(), start, count);
    }
    EXPECT_EQ(bufferValues<float>(GL_ARRAY_BUFFER, mesh->getVertexBuffer()), expected);
    mesh->release();
}

template <typename Index>
void checkIndexRanges(Mesh::IndexFormat format) {
    Mesh* mesh = Mesh::createMesh(VertexFormat(kPosition, 1), 4);
    MeshPart* part = mesh->addPart(Mesh::LINES, format, 12, false);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->getIndexFormat(), static_cast<GLenum>(format));
    EXPECT_EQ(part->getMeshIndex(), 0u);
    std::vector<Index> whole(12);
    std::iota(whole.begin(), whole.end(), Index(1));
    part->setIndexData(whole.data(), 0, 0);
    EXPECT_EQ(bufferValues<Index>(GL_ELEMENT_ARRAY_BUFFER, part->getIndexBuffer()), whole);

    const std::vector<Index> tail(2, Index(200));
    part->setIndexData(tail.data(), 10, 0);
    std::vector<Index> expected = whole;
    expected[10] = expected[11] = Index(200);
    part->setIndexData(tail.data(), 12, 1);
    EXPECT_EQ(bufferValues<Index>(GL_ELEMENT_ARRAY_BUFFER, part->getIndexBuffer()), expected);
    mesh->release();
}

TEST_F(MeshTest, IndexDataOfEachFormat) {
    checkIndexRanges<std::uint8_t>(Mesh::INDEX8);
    checkIndexRanges<std::uint16_t>(Mesh::INDEX16);
    checkIndexRanges<std::uint32_t>(Mesh::INDEX32);
}

TEST_F(MeshTest, PartsOfAnotherIndexFormatAreNotAdded) {
    Mesh* mesh = Mesh::createMesh(VertexFormat(kPosition, 1), 4);
    ASSERT_NE(mesh->addPart(Mesh::TRIANGLES, Mesh::INDEX16, 3), nullptr);
    GlRecorder recorder;
    EXPECT_EQ(mesh->addPart(Mesh::TRIANGLES, static_cast<Mesh::IndexFormat>(GL_FLOAT), 3),
              nullptr);
    // The buffer made for it is deleted again.
    EXPECT_EQ(recorder.count("glGenBuffers"), recorder.count("glDeleteBuffers"));
    EXPECT_EQ(mesh->getPartCount(), 1u);
    EXPECT_EQ(mesh->getPart(1), nullptr);
    ASSERT_NE(mesh->addPart(Mesh::LINES, Mesh::INDEX32, 2), nullptr);
    EXPECT_EQ(mesh->getPart(1)->getMeshIndex(), 1u);
    mesh->release();
}

TEST_F(MeshTest, DestroyingAMeshDeletesItsBuffers) {
    Mesh* mesh = Mesh::createMesh(VertexFormat(kPosition, 1), 4);
    const GLuint vertices = mesh->getVertexBuffer();
    const GLuint first = mesh->addPart(Mesh::TRIANGLES, Mesh::INDEX16, 3)->getIndexBuffer();
    const GLuint second = mesh->addPart(Mesh::TRIANGLES, Mesh::INDEX8, 3)->getIndexBuffer();
    GlRecorder recorder;
    mesh->release();
    std::vector<double> deleted;
    for (const auto& call : recorder.callsNamed("glDeleteBuffers")) {
        EXPECT_EQ(call.args[0], 1.0);
    }
    EXPECT_EQ(recorder.count("glDeleteBuffers"), 3u);
    for (const GLuint name : {vertices, first, second}) EXPECT_FALSE(glIsBuffer(name)) << name;
}

TEST_F(MeshTest, QuadFactories) {
    Mesh* quad = Mesh::createQuad(1.0f, 2.0f, 3.0f, 4.0f, 0.1f, 0.2f, 0.3f, 0.4f);
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->getPrimitiveType(), Mesh::TRIANGLE_STRIP);
    EXPECT_EQ(quad->getVertexCount(), 4u);
    EXPECT_EQ(quad->getVertexSize(), 32u);
    const std::vector<float> quadVertices = {1, 6, 0, 0, 0, 1, 0.1f, 0.4f,  //
                                             1, 2, 0, 0, 0, 1, 0.1f, 0.2f,  //
                                             4, 6, 0, 0, 0, 1, 0.3f, 0.4f,  //
                                             4, 2, 0, 0, 0, 1, 0.3f, 0.2f};
    EXPECT_EQ(bufferValues<float>(GL_ARRAY_BUFFER, quad->getVertexBuffer()), quadVertices);
    quad->release();

    Mesh* fullscreen = Mesh::createQuadFullscreen();
    EXPECT_EQ(fullscreen->getVertexSize(), 16u);
    const std::vector<float> fullscreenVertices = {-1, 1, 0, 1, -1, -1, 0, 0,
                                                   1,  1, 1, 1, 1,  -1, 1, 0};
    EXPECT_EQ(bufferValues<float>(GL_ARRAY_BUFFER, fullscreen->getVertexBuffer()),
              fullscreenVertices);
    fullscreen->release();

    // Points in the plane x = 2, walked so the first triangle faces -x.
    Mesh* points = Mesh::createQuad(Vector3(2, 1, 0), Vector3(2, 0, 0), Vector3(2, 1, 1),
                                    Vector3(2, 0, 1));
    const std::vector<float> pointVertices = {2, 1, 0, -1, 0, 0, 0, 1,  //
                                              2, 0, 0, -1, 0, 0, 0, 0,  //
                                              2, 1, 1, -1, 0, 0, 1, 1,  //
                                              2, 0, 1, -1, 0, 0, 1, 0};
    EXPECT_EQ(bufferValues<float>(GL_ARRAY_BUFFER, points->getVertexBuffer()), pointVertices);
    points->release();
}

TEST_F(MeshTest, LineFactories) {
    const Vector3 line[] = {{0, 0, 0}, {1, 2, 3}, {-4, 5, -6}};
    Mesh* lines = Mesh::createLines(line, 3);
    EXPECT_EQ(lines->getPrimitiveType(), Mesh::LINE_STRIP);
    EXPECT_EQ(bufferValues<float>(GL_ARRAY_BUFFER, lines->getVertexBuffer()),
              (std::vector<float>{0, 0, 0, 1, 2, 3, -4, 5, -6}));
    lines->release();
    EXPECT_EQ(Mesh::createLines(nullptr, 3), nullptr);

    const BoundingBox box(-1, -2, -3, 1, 2, 3);
    Vector3 corners[8];
    box.getCorners(corners);
    Mesh* outline = Mesh::createBoundingBox(box);
    EXPECT_EQ(outline->getPrimitiveType(), Mesh::LINE_STRIP);
    ASSERT_EQ(outline->getVertexCount(), 18u);
    const std::vector<float> vertices = bufferValues<float>(GL_ARRAY_BUFFER,
                                                            outline->getVertexBuffer());
    const int strip[18] = {7, 6, 1, 0, 7, 4, 3, 0, 0, 1, 2, 3, 4, 5, 2, 1, 6, 5};
    for (int i = 0; i < 18; ++i) {
        const Vector3& c = corners[strip[i]];
        EXPECT_EQ((std::vector<float>(vertices.begin() + 3 * i, vertices.begin() + 3 * i + 3)),
                  (std::vector<float>{c.x, c.y, c.z}))
            << "vertex " << i;
    }
    outline->release();
}

}  // namespace
}  // namespace gameplay
