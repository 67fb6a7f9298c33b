#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <TooN/TooN.h>

#include "vision/base/layer.h"

namespace ostrel {

// What a renderer needs of one sub-mesh of a mapped object: flat lists, three floats per vertex
// for positions and normals, two per vertex for texture coordinates.
struct SubMeshRenderingData {
    std::vector<float> vertexPositions;
    std::vector<float> vertexNormals;
    std::vector<float> textureCoordinates;
    std::int32_t textureId = -1;
};

// One texture of a mapped object: its images share the mesh texture's pixels (null where the
// texture has none) and its colour is the diffuse reflectivity with alpha 1.
struct TextureData {
    std::shared_ptr<Layer<unsigned char>> diffuseImage;
    std::shared_ptr<Layer<unsigned char>> specularImage;
    TooN::Vector<4, float> diffuseColor = TooN::Zeros;
};

// The renderable form of a mapped object's mesh (Map::getMeshRenderingData).
struct MeshRenderingData {
    bool hasSubMeshes = false;
    std::map<int, TextureData> textures;
    std::vector<SubMeshRenderingData> subMeshes;
};

}  // namespace ostrel
