#pragma once

// Small meshes and file helpers of the mesh tests.

#include <fstream>
#include <string>
#include <vector>

#include "vision/objecttracking/mesh.h"

namespace ostrel::testing {

inline Vec3f vec(float x, float y, float z) {
    return TooN::makeVector(x, y, z);
}

inline void addVertex(Mesh& mesh, float x, float y, float z) {
    mesh.vertices.emplace_back();
    mesh.vertices.back().position = vec(x, y, z);
}

inline void addFace(Mesh& mesh, std::vector<int> corners, int subMesh = 0,
                    std::vector<int> keys = {}) {
    Polygon face;
    if (keys.empty()) keys.assign(corners.size(), -1);
    face.vertexIndices = std::move(corners);
    face.texCoordIndices = std::move(keys);
    face.subMeshIdx = subMesh;
    mesh.faces.push_back(std::move(face));
}

// One sub-mesh per texture key, at the key's position, with the key -1 coordinate.
inline void addSubMeshes(Mesh& mesh, int count) {
    for (int k = 0; k < count; ++k) {
        mesh.subMeshes.emplace_back();
        mesh.subMeshes.back().textureId = k;
        mesh.subMeshes.back().indivTexCoords[-1] = vec(0, 0, 0);
    }
}

// The closed unit cube [0, 1]^3 as six outward-wound quads (vertex x + 2y + 4z), triangulated
// into twelve triangles with attributes and relations.
inline Mesh unitCube() {
    Mesh mesh;
    for (int i = 0; i < 8; ++i)
        addVertex(mesh, float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1));
    addSubMeshes(mesh, 1);
    for (const std::vector<int>& quad : std::vector<std::vector<int>>{
             {0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}})
        addFace(mesh, quad);
    mesh.computeMeshScale();
    mesh.convertMeshPolygonsToTriangles();
    mesh.computeAttributesAndRelations();
    return mesh;
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace ostrel::testing
