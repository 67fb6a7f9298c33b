#pragma once

#include <cstdint>
#include <memory>

#include "engine3d/graphics/mesh.h"
#include "engine3d/graphics/vertex_format.h"

namespace gameplay {

class Material;

// Many small pieces of geometry of one vertex format, collected in client memory and drawn with
// one material in one draw call per pass. Capacity counts primitives; the vertex and index
// capacities follow from it by primitive type (points n, lines 2n, line strip n + 1, triangles
// 3n, triangle strip n + 2; line loops are not supported) and an indexed batch stays below
// 65536 indices (16-bit indices). Geometry that does not fit grows the batch by the grow size;
// with a grow size of 0, or when growing fails, the geometry is dropped whole.
//
// Every change of storage re-makes each pass's client-memory vertex attribute binding, so a
// pointer into the old storage never reaches the driver.
//
// Threads: the render thread only, with the engine's context current.
class MeshBatch {
  public:
    // Loads the material file; null when it cannot be made. A batch that cannot be sized to
    // initialCapacity (see setCapacity) starts with no storage and grows on the first add.
    static MeshBatch* create(const VertexFormat& vertexFormat,
                             Mesh::PrimitiveType primitiveType, const char* materialPath,
                             bool indexed, unsigned int initialCapacity = 1024,
                             unsigned int growSize = 1024);
    // Takes one reference to material (null: null).
    static MeshBatch* create(const VertexFormat& vertexFormat,
                             Mesh::PrimitiveType primitiveType, Material* material,
                             bool indexed, unsigned int initialCapacity = 1024,
                             unsigned int growSize = 1024);
    ~MeshBatch();
    MeshBatch(const MeshBatch&) = delete;
    MeshBatch& operator=(const MeshBatch&) = delete;

    // Primitives the storage holds.
    unsigned int getCapacity() const { return _capacity; }
    // Resizes the storage; false (nothing changed) for 0, an unsupported primitive type or an
    // indexed batch that would reach 65536 indices. Shrinking drops the vertices and indices
    // past the new end (and indices that name a dropped vertex).
    bool setCapacity(unsigned int capacity) { return resize(capacity); }

    unsigned int getVertexCapacity() const { return _vertexCapacity; }
    unsigned int getIndexCapacity() const { return _indexCapacity; }
    unsigned int getVertexCount() const { return _vertexCount; }
    unsigned int getIndexCount() const { return _indexCount; }
    const unsigned char* getVertices() const { return _vertices.get(); }
    // Null for a batch without indices.
    const std::uint16_t* getIndices() const { return _indices.get(); }
    const VertexFormat& getVertexFormat() const { return _vertexFormat; }
    Mesh::PrimitiveType getPrimitiveType() const { return _primitiveType; }
    Material* getMaterial() const { return _material; }
    bool isIndexed() const { return _indexed; }
    unsigned int getGrowSize() const { return _growSize; }

    // Empties the batch and marks it started.
    void start();
    bool isStarted() const { return _started; }
    // Clears the mark; draws nothing.
    void finish() { _started = false; }
    // One draw call per pass of the material's current technique; nothing when the batch is
    // empty (or indexed without indices).
    void draw();

    // Appends vertexCount vertices of the batch's format (floats) and, for an indexed batch,
    // indexCount indices relative to the first added vertex; a triangle strip that already
    // holds geometry is joined to it by two degenerate triangles. Null data with a count
    // adds nothing.
    void add(const float* vertices, unsigned int vertexCount, const std::uint16_t* indices = nullptr,
             unsigned int indexCount = 0);
    // The same for vertices of any layout; vertexSize is not used (the format gives it).
    void add(const void* vertices, std::size_t vertexSize, unsigned int vertexCount,
             const std::uint16_t* indices = nullptr, unsigned int indexCount = 0);

    // Vertices that a capacity of n primitives needs; 0 for an unsupported primitive type.
    static std::uint64_t vertexCapacityFor(Mesh::PrimitiveType primitiveType, std::uint64_t n);

  private:
    MeshBatch(const VertexFormat& vertexFormat, Mesh::PrimitiveType primitiveType,
              Material* material, bool indexed, unsigned int growSize);

    bool resize(unsigned int capacity);
    void updateVertexAttributeBindings();
    void addBytes(const unsigned char* vertices, unsigned int vertexCount,
                  const std::uint16_t* indices, unsigned int indexCount);

    VertexFormat _vertexFormat;
    Mesh::PrimitiveType _primitiveType;
    Material* _material;
    bool _indexed;
    unsigned int _capacity = 0;
    unsigned int _growSize;
    unsigned int _vertexCapacity = 0;
    unsigned int _indexCapacity = 0;
    unsigned int _vertexCount = 0;
    unsigned int _indexCount = 0;
    std::unique_ptr<unsigned char[]> _vertices;
    std::unique_ptr<std::uint16_t[]> _indices;
    bool _started = false;
};

}  // namespace gameplay
