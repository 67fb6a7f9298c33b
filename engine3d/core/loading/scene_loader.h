#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine3d/base/properties_cache.h"

namespace gameplay {

class Node;
class Properties;
class Scene;

// Builds a scene from a scene file (the properties format): the bundle its "path" names, then
// per node id the node urls that pull nodes out of other bundles or rename existing ones,
// transform adjustments, materials, lights, cameras and tags, the animations to bind, the
// active camera and the ambient colour. Node urls apply first, then every property but
// collision objects, then collision objects, then tags.
//
// Every name in the file resolves through FileSystem, so under a FileSystem::Root a name that
// leaves the root is a missing file: the item is skipped. Missing files, nodes, materials,
// lights and cameras are skipped silently; audio, particle, terrain, sprite, tile-set, text,
// script and collision-object entries have no effect here.
//
// Threads: the render thread only. A loader lives for one load call.
class SceneLoader {
public:
    // The scene of the file at url ("file[#namespace]"), one reference for the caller; null when
    // the file does not parse, its first (or selected) namespace is not "scene", or the bundle
    // it names yields no scene.
    static Scene* load(const char* url);

    // Node property kinds (bit values, so that a mask selects kinds).
    enum PropertyType : unsigned int {
        AUDIO = 1,
        MATERIAL = 2,
        PARTICLE = 4,
        TERRAIN = 8,
        LIGHT = 16,
        CAMERA = 32,
        COLLISION_OBJECT = 64,
        TRANSLATE = 128,
        ROTATE = 256,
        SCALE = 512,
        URL = 1024,
        SCRIPT = 2048,
        SPRITE = 4096,
        TILESET = 8192,
        TEXT = 16384
    };

private:
    struct SceneNodeProperty {
        PropertyType type;
        std::string value;
        int index = -1;  // the mesh part of a material, -1 for the shared one
        bool isUrl = false;
    };

    struct SceneNode {
        std::string id;
        bool exactMatch = true;
        std::vector<Node*> nodes;  // the engine nodes it stands for (no references)
        std::vector<SceneNode> children;
        std::vector<SceneNodeProperty> properties;
        std::map<std::string, std::string> tags;
    };

    struct SceneAnimation {
        std::string animationId;
        std::string targetId;
        std::string url;
    };

    SceneLoader() = default;

    Scene* loadInternal(const char* url);
    void buildReferenceTables(Properties* sceneProperties);
    void parseNode(Properties* ns, SceneNode* parent, const std::string& path);
    void addSceneNodeProperty(SceneNode& sceneNode, PropertyType type, const std::string& value,
                              bool urlCapable, int index = -1);
    void addSceneAnimation(const char* animationId, const char* targetId, const char* url);
    void loadReferencedFiles();
    void applyNodeUrls(SceneNode& sceneNode, Node* parent);
    void applyNodeProperties(SceneNode& sceneNode, unsigned int mask);
    void applyNodeProperty(Node* node, const SceneNodeProperty& property);
    void applyTags(SceneNode& sceneNode);
    void createAnimations();

    std::map<std::string, Properties*> _namespaces;  // url -> namespace (not owned)
    std::vector<std::unique_ptr<Properties>> _files;  // what loadReferencedFiles parsed
    PropertiesCache _fileCache;
    std::vector<SceneAnimation> _animations;
    std::vector<SceneNode> _sceneNodes;
    std::string _sceneFilePath;
    Scene* _scene = nullptr;
};

}  // namespace gameplay
