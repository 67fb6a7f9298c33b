#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "engine3d/base/bounding_box.h"
#include "engine3d/base/bounding_sphere.h"

namespace gameplay {

class AnimationClip;
class Light;
class Material;
class Node;
class Properties;
class Scene;
class Vector3;

// Loads one 3D model as a ready-to-draw node tree: a ".gpb" bundle file, or a model folder
// (an unpacked model archive) holding "model.gpb" and optionally "model.scene" and
// "model.animation". It creates the animation clips "model.animation" describes, wires every lit
// material to the closest light of the type it wants, and moves the top-level nodes under one
// new root. The helpers below answer a loaded model's clips, bounds and counts.
//
// Everything in a model folder is outside input. For the whole of a load, file access is
// confined to the model folder (or the bundle's folder): any name the model's files give that
// leads outside it (bundles, scene and properties files, materials, shaders and their includes,
// textures, animations) is a missing file, and the item is skipped as a missing file is.
//
// A load sets the process-wide resource path to the model's folder and leaves it there, so
// later relative names resolve inside it (callers pass absolute paths for their own files).
//
// Threads: the render thread only. The resource path and the parsed "model.animation" are
// process-wide and unguarded: two loads must not overlap.
class SceneInitializer {
public:
    SceneInitializer() = delete;

    // The root of the model at path (a ".gpb" file, any case, or a folder given with a trailing
    // '/'), one reference for the caller; null for a missing path, another extension (".nv3"
    // archives are unpacked first), a folder without "model.gpb", or a scene that does not load.
    // The scene's ambient colour goes to ambientOut when given. A null rootId is "_ROOT_NODE_".
    static Node* load(const char* path, const char* rootId, Vector3* ambientOut);

    // A ".gpb" file as a scene whose one top-level node is the new root (one reference for the
    // caller); null for another extension or a bundle that does not load.
    static Scene* loadScene(const char* path, const char* rootId);

    // Adds the clips of the subtree's animations (each animation's default clip under the
    // animation's id, then every clip under its own id; later names win); answers the map's size.
    static int getAnimationClips(Node* node, std::map<std::string, AnimationClip*>& clips);

    // The merged boxes of the subtree's nodes with a valid box; the zero box when none is.
    static BoundingBox getBoundingBox(Node* node);
    // Centred on that box with the box's diagonal as radius; zero for the zero box.
    static BoundingSphere getBoundingSphere(Node* node);
    // Over the subtree: the vertices of every model's mesh, the nodes, the mesh parts.
    static unsigned int getVertexCount(Node* node);
    static unsigned int getNodesCount(Node* node);
    static unsigned int getMeshCount(Node* node);

    // Set only while a model is initialised: the parsed "model.animation".
    static Properties* animationProperties;

    // The bytes of decoded texture pixels one load may take (Image::DecodeBudget), a setting:
    // a model's PNG textures together decode to at most this much; the one that would pass it
    // is refused with an error before it is decoded, and its material goes without it. The
    // default is what the largest texture a real model carries needs: 4,096 x 4,096 RGBA.
    static constexpr std::size_t kDefaultDecodedTextureBudget = std::size_t{4096} * 4096 * 4;
    static void setDecodedTextureBudget(std::size_t bytes);
    static std::size_t getDecodedTextureBudget();

private:
    static Node* initializeAndCreateRootNode(Scene* scene, const char* rootId);
    static bool initializeNode(Node* node);
    static void initializeMaterialWithLight(Node* node, Material* material);
    static Light* getClosestLight(Node* node, unsigned int type);
};

// Same length and equal bytes after tolower.
bool isEqualIgnoreCase(const std::string& a, const std::string& b);

}  // namespace gameplay
