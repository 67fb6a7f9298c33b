#pragma once

#include "engine3d/graphics/gl.h"

namespace gameplay {

class Mesh;

// One index buffer of a mesh: the indices of one primitive list drawn with the mesh's vertices.
// Owned by its mesh (not reference counted); the index buffer goes with it.
//
// Threads: render thread, with the engine's context current.
class MeshPart {
  public:
    ~MeshPart();
    MeshPart(const MeshPart&) = delete;
    MeshPart& operator=(const MeshPart&) = delete;

    unsigned int getMeshIndex() const { return _meshIndex; }
    // The GL primitive (Mesh::PrimitiveType).
    GLenum getPrimitiveType() const { return _primitiveType; }
    unsigned int getIndexCount() const { return _indexCount; }
    // GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT or GL_UNSIGNED_INT (Mesh::IndexFormat).
    GLenum getIndexFormat() const { return _indexFormat; }
    GLuint getIndexBuffer() const { return _indexBuffer; }
    bool isDynamic() const { return _dynamic; }

    // With start and count both 0, re-specifies the whole buffer (index count × index size
    // bytes) from `indexData`; otherwise writes `indexCount` indices (0: up to the last one) from
    // index `indexStart` on. A range that does not lie inside the buffer writes nothing.
    void setIndexData(const void* indexData, unsigned int indexStart, unsigned int indexCount);

  private:
    friend class Mesh;

    MeshPart() = default;

    // A part sized for `indexCount` indices with no data; null when the format is not one of
    // the three.
    static MeshPart* create(Mesh* mesh, unsigned int meshIndex, GLenum primitiveType,
                            GLenum indexFormat, unsigned int indexCount, bool dynamic);

    Mesh* _mesh = nullptr;
    unsigned int _meshIndex = 0;
    GLenum _primitiveType = GL_TRIANGLES;
    GLenum _indexFormat = 0;
    unsigned int _indexCount = 0;
    GLuint _indexBuffer = 0;
    bool _dynamic = false;
};

// Bytes per index of an index format: 1, 2 or 4; 0 for any other value.
unsigned int indexSizeOf(GLenum indexFormat);

// Shared by vertex and index data: with start and count 0 the whole buffer of `elementCount`
// elements is specified, else the sub-range [start, start + count) (count 0: to the end) is
// written. False (nothing written) when the range leaves the buffer.
bool writeBufferRange(GLenum target, GLuint buffer, const void* data, unsigned int elementSize,
                      unsigned int elementCount, unsigned int start, unsigned int count,
                      bool dynamic);

}  // namespace gameplay
