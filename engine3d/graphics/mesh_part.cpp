#include "engine3d/graphics/mesh_part.h"

#include <cstdint>

namespace gameplay {

unsigned int indexSizeOf(GLenum indexFormat) {
    switch (indexFormat) {
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_UNSIGNED_SHORT:
        return 2;
    case GL_UNSIGNED_INT:
        return 4;
    default:
        return 0;
    }
}

bool writeBufferRange(GLenum target, GLuint buffer, const void* data, unsigned int elementSize,
                      unsigned int elementCount, unsigned int start, unsigned int count,
                      bool dynamic) {
    gl().glBindBuffer(target, buffer);
    // Sizes are formed in 64 bits: a hostile count times a stride must not wrap into a small
    // size that the driver would accept.
    const std::uint64_t size = elementSize;
    if (start == 0 && count == 0) {
        gl().glBufferData(target, static_cast<GLsizeiptr>(size * elementCount), data,
                          dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        return true;
    }
    if (start >= elementCount) return false;
    if (count == 0) count = elementCount - start;
    if (static_cast<std::uint64_t>(start) + count > elementCount) return false;
    gl().glBufferSubData(target, static_cast<GLintptr>(size * start),
                         static_cast<GLsizeiptr>(size * count), data);
    return true;
}

MeshPart* MeshPart::create(Mesh* mesh, unsigned int meshIndex, GLenum primitiveType,
                           GLenum indexFormat, unsigned int indexCount, bool dynamic) {
    const unsigned int indexSize = indexSizeOf(indexFormat);
    GLuint buffer = 0;
    gl().glGenBuffers(1, &buffer);
    gl().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    if (indexSize == 0) {
        gl().glDeleteBuffers(1, &buffer);
        return nullptr;
    }
    gl().glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                      static_cast<GLsizeiptr>(static_cast<std::uint64_t>(indexSize) * indexCount),
                      nullptr, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);

    auto* part = new MeshPart();
    part->_mesh = mesh;
    part->_meshIndex = meshIndex;
    part->_primitiveType = primitiveType;
    part->_indexFormat = indexFormat;
    part->_indexCount = indexCount;
    part->_indexBuffer = buffer;
    part->_dynamic = dynamic;
    return part;
}

MeshPart::~MeshPart() {
    if (_indexBuffer != 0) gl().glDeleteBuffers(1, &_indexBuffer);
}

void MeshPart::setIndexData(const void* indexData, unsigned int indexStart,
                            unsigned int indexCount) {
    const unsigned int indexSize = indexSizeOf(_indexFormat);
    if (indexSize == 0) return;
    writeBufferRange(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer, indexData, indexSize, _indexCount,
                     indexStart, indexCount, _dynamic);
}

}  // namespace gameplay
