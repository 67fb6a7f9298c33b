#pragma once

#include <string>
#include <vector>

#include "engine3d/base/bounding_box.h"
#include "engine3d/base/bounding_sphere.h"
#include "engine3d/base/ref.h"
#include "engine3d/base/vector3.h"
#include "engine3d/graphics/gl.h"
#include "engine3d/graphics/mesh_part.h"
#include "engine3d/graphics/vertex_format.h"

namespace gameplay {

// One vertex buffer with its vertex format, primitive type and bounds, and the index buffers
// (parts) drawn from it. The mesh owns its parts; its GL buffers are deleted with it.
//
// Threads: render thread, with the engine's context current.
class Mesh : public Ref {
  public:
    // Both fixed to GLenum: bundle files give these values, and one outside the named ones must
    // still be a value of the type (the mesh part refuses an unknown index format; GL reports an
    // unknown primitive when drawing).
    enum IndexFormat : GLenum {
        INDEX8 = GL_UNSIGNED_BYTE,
        INDEX16 = GL_UNSIGNED_SHORT,
        INDEX32 = GL_UNSIGNED_INT
    };
    enum PrimitiveType : GLenum {
        TRIANGLES = GL_TRIANGLES,
        TRIANGLE_STRIP = GL_TRIANGLE_STRIP,
        LINES = GL_LINES,
        LINE_STRIP = GL_LINE_STRIP,
        POINTS = GL_POINTS
    };

    // A vertex buffer sized for `vertexCount` vertices of `vertexFormat`, with no data (dynamic:
    // GL_DYNAMIC_DRAW, else GL_STATIC_DRAW); triangles, no parts, empty bounds.
    static Mesh* createMesh(const VertexFormat& vertexFormat, unsigned int vertexCount,
                            bool dynamic = false);

    // The quad from (x, y) to (x + width, y + height) at z 0 facing +z, with texture
    // coordinates (s1, t1) at (x, y) to (s2, t2) at the far corner; a triangle strip of 4
    // vertices of position 3, normal 3, texture coordinate 0 2.
    static Mesh* createQuad(float x, float y, float width, float height, float s1 = 0.0f,
                            float t1 = 0.0f, float s2 = 1.0f, float t2 = 1.0f);
    // The quad covering normalised device coordinates: position 2, texture coordinate 0 2.
    static Mesh* createQuadFullscreen();
    // The quad through four points in strip order, its normal that of the first triangle.
    static Mesh* createQuad(const Vector3& p1, const Vector3& p2, const Vector3& p3,
                            const Vector3& p4);
    // A line strip through `pointCount` points (position 3). Null for a null array.
    static Mesh* createLines(const Vector3* points, unsigned int pointCount);
    // The box's edges as one line strip of 18 corners (position 3).
    static Mesh* createBoundingBox(const BoundingBox& box);

    const std::string& getUrl() const { return _url; }
    void setUrl(const std::string& url) { _url = url; }
    const VertexFormat& getVertexFormat() const { return _vertexFormat; }
    unsigned int getVertexCount() const { return _vertexCount; }
    unsigned int getVertexSize() const { return _vertexFormat.getVertexSize(); }
    GLuint getVertexBuffer() const { return _vertexBuffer; }
    bool isDynamic() const { return _dynamic; }
    PrimitiveType getPrimitiveType() const { return _primitiveType; }
    void setPrimitiveType(PrimitiveType type) { _primitiveType = type; }

    // With start and count both 0, re-specifies the whole buffer from `vertexData`; otherwise
    // writes `vertexCount` vertices (0: up to the last one) from vertex `vertexStart` on. A range
    // that does not lie inside the buffer writes nothing.
    void setVertexData(const void* vertexData, unsigned int vertexStart = 0,
                       unsigned int vertexCount = 0);

    // A new part with `indexCount` indices and no data, appended; null (nothing added) when the
    // index format is not one of the three.
    MeshPart* addPart(PrimitiveType primitiveType, IndexFormat indexFormat,
                      unsigned int indexCount, bool dynamic = false);
    unsigned int getPartCount() const { return static_cast<unsigned int>(_parts.size()); }
    // Null past the last part.
    MeshPart* getPart(unsigned int index) const {
        return index < _parts.size() ? _parts[index] : nullptr;
    }

    const BoundingBox& getBoundingBox() const { return _boundingBox; }
    void setBoundingBox(const BoundingBox& box) { _boundingBox = box; }
    const BoundingSphere& getBoundingSphere() const { return _boundingSphere; }
    void setBoundingSphere(const BoundingSphere& sphere) { _boundingSphere = sphere; }

  private:
    explicit Mesh(const VertexFormat& vertexFormat);
    ~Mesh() override;

    std::string _url;
    VertexFormat _vertexFormat;
    unsigned int _vertexCount = 0;
    GLuint _vertexBuffer = 0;
    PrimitiveType _primitiveType = TRIANGLES;
    std::vector<MeshPart*> _parts;
    bool _dynamic = false;
    BoundingBox _boundingBox;
    BoundingSphere _boundingSphere;
};

}  // namespace gameplay
