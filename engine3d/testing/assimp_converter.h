#pragma once

#include <optional>
#include <string>

#include "engine3d/testing/bundle_writer.h"

namespace gameplay::testkit {

// Turns a model file that assimp imports (FBX, glTF, X, 3DS, Collada, PLY, STL, OBJ, ...) into
// the bundle the engine reads, for tests and benchmarks: the node hierarchy with local
// transforms; per node one mesh of its assimp meshes (positions, normals, texture coordinates,
// and blend weights and indices when skinned), one part per assimp mesh and so one material
// per part; a skin per skinned node (joint references and inverse bind poses, identity bind
// shape); cameras and lights on their nodes; every animation channel with its source keys
// (scale, rotation and translation as separate channels, times in milliseconds).
//
// Names: node ids are assimp's node names (an empty name becomes "node<N>", a repeated one gets
// "_<N>" appended); mesh ids are the node id followed by "_mesh"; material names are assimp's
// ("material<N>" when empty). The scene's active camera is the first camera's node.
//
// A test-only tool: linked into tests and benchmarks, never into the product. Nothing in the
// conversion changes geometry; no post-processing is asked of assimp beyond triangulation.
std::optional<GpbFile> convertWithAssimp(const std::string& modelPath);

// assimp-testmodels' models folder ("/usr/share/assimp/models/").
std::string assimpTestModel(const std::string& relative);

}  // namespace gameplay::testkit
