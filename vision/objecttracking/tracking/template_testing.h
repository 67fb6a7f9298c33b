#pragma once

// Textured planes for the template term's tests: each a square [-1, 1]^2 at a depth z, its own
// sub-mesh and texture, the image laid on it so that pixel (u, v) of a W x H texture lies at
// (-1 + 2 u / W, -1 + 2 v / H, z).

#include <TooN/TooN.h>

#include <cmath>
#include <memory>
#include <vector>

#include "vision/base/layer.h"
#include "vision/map/container/map.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/mesh.h"

namespace ostrel::testing {

// A grey image (colour space 3) of value(x, y).
template <typename Value>
Layer<unsigned char> greyImage(int width, int height, Value value) {
    Layer<unsigned char> image(width, height, nullptr, FrameColorSpaceGreyscale);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) *image.ptr(x, y) = static_cast<unsigned char>(value(x, y));
    return image;
}

// Appends the plane at depth z as a new sub-mesh drawing texture `textureId` (whose image is set
// when given). `withCoordinates` false leaves the sub-mesh with the single "no coordinate" key.
inline void addTexturedPlane(Mesh& mesh, float z, int textureId, const Layer<unsigned char>* image,
                             bool withCoordinates = true) {
    const int first = static_cast<int>(mesh.vertices.size());
    const int subMesh = static_cast<int>(mesh.subMeshes.size());
    for (const auto& corner : {std::pair{-1.0f, -1.0f}, std::pair{1.0f, -1.0f}, std::pair{1.0f, 1.0f},
                               std::pair{-1.0f, 1.0f}}) {
        mesh.vertices.emplace_back();
        mesh.vertices.back().position = TooN::makeVector(corner.first, corner.second, z);
    }
    mesh.subMeshes.emplace_back();
    SubMeshData& part = mesh.subMeshes.back();
    part.textureId = textureId;
    part.indivTexCoords[-1] = TooN::Zeros;
    Polygon face;
    face.vertexIndices = {first, first + 1, first + 2, first + 3};
    face.texCoordIndices = {-1, -1, -1, -1};
    if (withCoordinates) {
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int k = 0; k < 4; ++k) {
            part.indivTexCoords[first + k] = TooN::makeVector(uv[k][0], uv[k][1], 0.0f);
            face.texCoordIndices[k] = first + k;
        }
    }
    face.subMeshIdx = subMesh;
    mesh.faces.push_back(face);
    if (image) mesh.textures[textureId].diffuseTexImage = *image;
}

// Triangulates the mesh and makes its relations, scale and render lists, as loading does.
inline std::shared_ptr<Mesh> finished(Mesh mesh) {
    mesh.computeMeshScale();
    mesh.convertMeshPolygonsToTriangles();
    mesh.computeAttributesAndRelations();
    mesh.updateSubMeshRenderingData();
    return std::make_shared<Mesh>(std::move(mesh));
}

inline void giveMesh(Map& map, std::shared_ptr<Mesh> mesh) {
    map.edgeModel = std::make_shared<EdgeModel>();
    map.edgeModel->mesh = std::move(mesh);
}

}  // namespace ostrel::testing
