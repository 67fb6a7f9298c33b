#include "engine3d/graphics/mesh.h"

#include <cstdint>

namespace gameplay {

namespace {

constexpr VertexFormat::Element kQuadElements[] = {{VertexFormat::POSITION, 3},
                                                   {VertexFormat::NORMAL, 3},
                                                   {VertexFormat::TEXCOORD0, 2}};
constexpr VertexFormat::Element kPositionElement[] = {{VertexFormat::POSITION, 3}};

// A static mesh of `vertexCount` vertices filled from `vertices`, drawn as `primitive`.
Mesh* createFilled(const VertexFormat& format, unsigned int vertexCount, const float* vertices,
                   Mesh::PrimitiveType primitive) {
    Mesh* mesh = Mesh::createMesh(format, vertexCount, false);
    if (mesh == nullptr) return nullptr;
    mesh->setPrimitiveType(primitive);
    mesh->setVertexData(vertices, 0, vertexCount);
    return mesh;
}

}  // namespace

Mesh::Mesh(const VertexFormat& vertexFormat) : _vertexFormat(vertexFormat) {}

Mesh::~Mesh() {
    for (MeshPart* part : _parts) delete part;
    if (_vertexBuffer != 0) gl().glDeleteBuffers(1, &_vertexBuffer);
}

Mesh* Mesh::createMesh(const VertexFormat& vertexFormat, unsigned int vertexCount,
                       bool dynamic) {
    GLuint buffer = 0;
    gl().glGenBuffers(1, &buffer);
    gl().glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl().glBufferData(GL_ARRAY_BUFFER,
                      static_cast<GLsizeiptr>(static_cast<std::uint64_t>(vertexCount) *
                                              vertexFormat.getVertexSize()),
                      nullptr, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    auto* mesh = new Mesh(vertexFormat);
    mesh->_vertexCount = vertexCount;
    mesh->_vertexBuffer = buffer;
    mesh->_dynamic = dynamic;
    return mesh;
}

void Mesh::setVertexData(const void* vertexData, unsigned int vertexStart,
                         unsigned int vertexCount) {
    writeBufferRange(GL_ARRAY_BUFFER, _vertexBuffer, vertexData, getVertexSize(), _vertexCount,
                     vertexStart, vertexCount, _dynamic);
}

MeshPart* Mesh::addPart(PrimitiveType primitiveType, IndexFormat indexFormat,
                        unsigned int indexCount, bool dynamic) {
    MeshPart* part = MeshPart::create(this, getPartCount(), primitiveType, indexFormat,
                                      indexCount, dynamic);
    if (part != nullptr) _parts.push_back(part);
    return part;
}

Mesh* Mesh::createQuad(float x, float y, float width, float height, float s1, float t1, float s2,
                       float t2) {
    const float x2 = x + width;
    const float y2 = y + height;
    const float vertices[] = {x,  y2, 0, 0, 0, 1, s1, t2,  //
                              x,  y,  0, 0, 0, 1, s1, t1,  //
                              x2, y2, 0, 0, 0, 1, s2, t2,  //
                              x2, y,  0, 0, 0, 1, s2, t1};
    return createFilled(VertexFormat(kQuadElements, 3), 4, vertices, TRIANGLE_STRIP);
}

Mesh* Mesh::createQuadFullscreen() {
    const VertexFormat::Element elements[] = {{VertexFormat::POSITION, 2},
                                              {VertexFormat::TEXCOORD0, 2}};
    const float vertices[] = {-1, 1, 0, 1, -1, -1, 0, 0, 1, 1, 1, 1, 1, -1, 1, 0};
    return createFilled(VertexFormat(elements, 2), 4, vertices, TRIANGLE_STRIP);
}

Mesh* Mesh::createQuad(const Vector3& p1, const Vector3& p2, const Vector3& p3,
                       const Vector3& p4) {
    Vector3 normal;
    Vector3::cross(Vector3(p1, p2), Vector3(p2, p3), &normal);
    normal.normalize();
    const float n[] = {normal.x, normal.y, normal.z};
    const float vertices[] = {p1.x, p1.y, p1.z, n[0], n[1], n[2], 0, 1,  //
                              p2.x, p2.y, p2.z, n[0], n[1], n[2], 0, 0,  //
                              p3.x, p3.y, p3.z, n[0], n[1], n[2], 1, 1,  //
                              p4.x, p4.y, p4.z, n[0], n[1], n[2], 1, 0};
    return createFilled(VertexFormat(kQuadElements, 3), 4, vertices, TRIANGLE_STRIP);
}

Mesh* Mesh::createLines(const Vector3* points, unsigned int pointCount) {
    if (points == nullptr) return nullptr;
    std::vector<float> vertices;
    vertices.reserve(static_cast<std::size_t>(pointCount) * 3);
    for (unsigned int i = 0; i < pointCount; ++i) {
        vertices.insert(vertices.end(), {points[i].x, points[i].y, points[i].z});
    }
    return createFilled(VertexFormat(kPositionElement, 1), pointCount, vertices.data(),
                        LINE_STRIP);
}

Mesh* Mesh::createBoundingBox(const BoundingBox& box) {
    Vector3 corners[8];
    box.getCorners(corners);
    static constexpr unsigned int kStrip[18] = {7, 6, 1, 0, 7, 4, 3, 0, 0,
                                                1, 2, 3, 4, 5, 2, 1, 6, 5};
    Vector3 points[18];
    for (unsigned int i = 0; i < 18; ++i) points[i] = corners[kStrip[i]];
    return createLines(points, 18);
}

}  // namespace gameplay
