#include "engine3d/stock/mesh_batch.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine3d/core/effect/vertex_attribute_binding.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/pass.h"
#include "engine3d/core/material/technique.h"
#include "engine3d/graphics/gl.h"

namespace gameplay {
namespace {

// 16-bit indices: an indexed batch holds at most this many.
constexpr std::uint64_t kMaxIndexCapacity = 65535;

// The fewest primitives whose vertex capacity holds `vertices` (at least 1); 0 for an
// unsupported primitive type.
std::uint64_t capacityFor(Mesh::PrimitiveType primitiveType, std::uint64_t vertices) {
    const std::uint64_t fixed = MeshBatch::vertexCapacityFor(primitiveType, 0);
    const std::uint64_t perPrimitive = MeshBatch::vertexCapacityFor(primitiveType, 1) - fixed;
    if (perPrimitive == 0) return 0;
    const std::uint64_t beyond = vertices > fixed ? vertices - fixed : 0;
    return std::max<std::uint64_t>(1, (beyond + perPrimitive - 1) / perPrimitive);
}

}  // namespace

std::uint64_t MeshBatch::vertexCapacityFor(Mesh::PrimitiveType primitiveType, std::uint64_t n) {
    switch (primitiveType) {
        case Mesh::POINTS: return n;
        case Mesh::LINES: return 2 * n;
        case Mesh::LINE_STRIP: return n + 1;
        case Mesh::TRIANGLES: return 3 * n;
        case Mesh::TRIANGLE_STRIP: return n + 2;
    }
    return 0;
}

MeshBatch::MeshBatch(const VertexFormat& vertexFormat, Mesh::PrimitiveType primitiveType,
                     Material* material, bool indexed, unsigned int growSize)
    : _vertexFormat(vertexFormat), _primitiveType(primitiveType), _material(material),
      _indexed(indexed), _growSize(growSize) {
    _material->addRef();
}

MeshBatch::~MeshBatch() {
    _material->release();
}

MeshBatch* MeshBatch::create(const VertexFormat& vertexFormat, Mesh::PrimitiveType primitiveType,
                             const char* materialPath, bool indexed, unsigned int initialCapacity,
                             unsigned int growSize) {
    if (materialPath == nullptr) return nullptr;
    Material* material = Material::create(materialPath);
    if (material == nullptr) return nullptr;
    MeshBatch* batch =
        create(vertexFormat, primitiveType, material, indexed, initialCapacity, growSize);
    material->release();
    return batch;
}

MeshBatch* MeshBatch::create(const VertexFormat& vertexFormat, Mesh::PrimitiveType primitiveType,
                             Material* material, bool indexed, unsigned int initialCapacity,
                             unsigned int growSize) {
    if (material == nullptr) return nullptr;
    auto* batch = new MeshBatch(vertexFormat, primitiveType, material, indexed, growSize);
    batch->resize(initialCapacity);
    return batch;
}

bool MeshBatch::resize(unsigned int capacity) {
    if (capacity == 0) return false;
    if (capacity == _capacity) return true;
    const std::uint64_t vertexCapacity = vertexCapacityFor(_primitiveType, capacity);
    if (vertexCapacity == 0) return false;
    if (_indexed && vertexCapacity > kMaxIndexCapacity) return false;
    const std::uint64_t vertexSize = _vertexFormat.getVertexSize();
    if (vertexCapacity > std::numeric_limits<unsigned int>::max() ||
        vertexCapacity * vertexSize > std::numeric_limits<std::size_t>::max() / 2) {
        return false;
    }

    // Storage may shrink: what lies past the new end goes, and so do indices that name a vertex
    // that went (the driver would read them from client memory past the array).
    const auto newVertexCapacity = static_cast<unsigned int>(vertexCapacity);
    const unsigned int keptVertices = std::min(_vertexCount, newVertexCapacity);
    auto vertices = std::make_unique<unsigned char[]>(vertexCapacity * vertexSize);
    if (keptVertices > 0) std::memcpy(vertices.get(), _vertices.get(), keptVertices * vertexSize);
    std::unique_ptr<std::uint16_t[]> indices;
    unsigned int keptIndices = 0;
    if (_indexed) {
        indices = std::make_unique<std::uint16_t[]>(vertexCapacity);
        const unsigned int copied = std::min(_indexCount, newVertexCapacity);
        while (keptIndices < copied && _indices[keptIndices] < keptVertices) ++keptIndices;
        if (keptIndices > 0) {
            std::memcpy(indices.get(), _indices.get(), keptIndices * sizeof(std::uint16_t));
        }
    }

    _vertices = std::move(vertices);
    _indices = std::move(indices);
    _vertexCount = keptVertices;
    _indexCount = keptIndices;
    _capacity = capacity;
    _vertexCapacity = newVertexCapacity;
    _indexCapacity = newVertexCapacity;
    updateVertexAttributeBindings();
    return true;
}

void MeshBatch::updateVertexAttributeBindings() {
    for (unsigned int t = 0; t < _material->getTechniqueCount(); ++t) {
        Technique* technique = _material->getTechniqueByIndex(t);
        for (unsigned int p = 0; p < technique->getPassCount(); ++p) {
            Pass* pass = technique->getPassByIndex(p);
            VertexAttributeBinding* binding =
                VertexAttributeBinding::create(_vertexFormat, _vertices.get(), pass->getEffect());
            pass->setVertexAttributeBinding(binding);
            if (binding != nullptr) binding->release();
        }
    }
}

void MeshBatch::start() {
    _vertexCount = 0;
    _indexCount = 0;
    _started = true;
}

void MeshBatch::add(const float* vertices, unsigned int vertexCount, const std::uint16_t* indices,
                    unsigned int indexCount) {
    addBytes(reinterpret_cast<const unsigned char*>(vertices), vertexCount, indices, indexCount);
}

void MeshBatch::add(const void* vertices, std::size_t /*vertexSize*/, unsigned int vertexCount,
                    const std::uint16_t* indices, unsigned int indexCount) {
    addBytes(static_cast<const unsigned char*>(vertices), vertexCount, indices, indexCount);
}

void MeshBatch::addBytes(const unsigned char* vertices, unsigned int vertexCount,
                         const std::uint16_t* indices, unsigned int indexCount) {
    if (vertexCount > 0 && vertices == nullptr) return;
    if (!_indexed || indices == nullptr) indexCount = 0;

    // A strip that already holds indices is joined to the new one by two degenerate triangles:
    // the last index again, then the first new vertex.
    const bool joinStrip = _indexed && _primitiveType == Mesh::TRIANGLE_STRIP && _vertexCount > 0 &&
                           _indexCount > 0 && indexCount > 0;
    const std::uint64_t newVertexCount = std::uint64_t{_vertexCount} + vertexCount;
    const std::uint64_t newIndexCount =
        std::uint64_t{_indexCount} + indexCount + (joinStrip ? 2 : 0);

    const auto fits = [&] {
        return newVertexCount <= _vertexCapacity && (!_indexed || newIndexCount <= _indexCapacity);
    };
    if (!fits()) {
        if (_growSize == 0) return;
        const std::uint64_t needed = std::max(newVertexCount, _indexed ? newIndexCount : 0);
        const std::uint64_t wanted = capacityFor(_primitiveType, needed);
        if (wanted == 0) return;
        // The first capacity + k x grow size at or past the wanted one, found in one step.
        const std::uint64_t grows =
            wanted > _capacity ? (wanted - _capacity + _growSize - 1) / _growSize : 1;
        const std::uint64_t capacity = _capacity + grows * _growSize;
        if (capacity > std::numeric_limits<unsigned int>::max()) return;
        if (!resize(static_cast<unsigned int>(capacity))) return;
    }

    const unsigned int vertexSize = _vertexFormat.getVertexSize();
    if (vertexCount > 0) {
        std::memcpy(_vertices.get() + std::size_t{_vertexCount} * vertexSize, vertices,
                    std::size_t{vertexCount} * vertexSize);
    }
    if (indexCount > 0) {
        std::uint16_t* out = _indices.get() + _indexCount;
        const auto base = static_cast<std::uint16_t>(_vertexCount);
        if (joinStrip) {
            *out++ = _indices[_indexCount - 1];
            *out++ = base;
        }
        for (unsigned int i = 0; i < indexCount; ++i) {
            *out++ = static_cast<std::uint16_t>(indices[i] + base);
        }
        _indexCount = static_cast<unsigned int>(newIndexCount);
    }
    _vertexCount = static_cast<unsigned int>(newVertexCount);
}

void MeshBatch::draw() {
    if (_vertexCount == 0 || (_indexed && _indexCount == 0)) return;
    // Indices come from client memory: no element buffer may be bound.
    gl().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    Technique* technique = _material->getTechnique();
    if (technique == nullptr) return;
    for (unsigned int p = 0; p < technique->getPassCount(); ++p) {
        Pass* pass = technique->getPassByIndex(p);
        pass->bind();
        if (_indexed) {
            gl().glDrawElements(_primitiveType, static_cast<GLsizei>(_indexCount),
                                GL_UNSIGNED_SHORT, _indices.get());
        } else {
            gl().glDrawArrays(_primitiveType, 0, static_cast<GLsizei>(_vertexCount));
        }
        pass->unbind();
    }
}

}  // namespace gameplay
