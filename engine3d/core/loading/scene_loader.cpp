#include "engine3d/core/loading/scene_loader.h"

#include <cstdlib>
#include <cstring>

#include "engine3d/base/file_system.h"
#include "engine3d/base/properties.h"
#include "engine3d/base/quaternion.h"
#include "engine3d/base/vector3.h"
#include "engine3d/core/loading/bundle.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/light.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/graphics/mesh.h"

namespace gameplay {

namespace {

// Every kind but collision objects and urls: urls apply before, collision objects after.
constexpr unsigned int kFirstPropertyPass = 0x7BBF;

// "file#id": the file when it exists (an empty file part stands for the resource folder, which
// exists) and the id after the last '#'; otherwise no file and the whole url as the id. Without
// '#': the url as a file when it exists, else as an id.
void splitURL(const std::string& url, std::string& file, std::string& id) {
    file.clear();
    id.clear();
    if (url.empty()) return;
    const std::size_t hash = url.rfind('#');
    if (hash != std::string::npos) {
        const std::string part = url.substr(0, hash);
        if (part.empty() || FileSystem::fileExists(part.c_str())) {
            file = part;
            id = url.substr(hash + 1);
        } else {
            id = url;
        }
    } else if (FileSystem::fileExists(url.c_str())) {
        file = url;
    } else {
        id = url;
    }
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The node property kinds of child namespaces and url-capable keys.
struct NamedKind {
    const char* name;
    SceneLoader::PropertyType type;
};
constexpr NamedKind kReferenceKinds[] = {
    {"audio", SceneLoader::AUDIO},       {"material", SceneLoader::MATERIAL},
    {"particle", SceneLoader::PARTICLE}, {"terrain", SceneLoader::TERRAIN},
    {"light", SceneLoader::LIGHT},       {"camera", SceneLoader::CAMERA},
    {"collisionObject", SceneLoader::COLLISION_OBJECT},
    {"sprite", SceneLoader::SPRITE},     {"tileset", SceneLoader::TILESET},
    {"text", SceneLoader::TEXT},
};
constexpr NamedKind kPlainKinds[] = {
    {"translate", SceneLoader::TRANSLATE},
    {"rotate", SceneLoader::ROTATE},
    {"scale", SceneLoader::SCALE},
    {"script", SceneLoader::SCRIPT},
};

// Sets the "transparent" tag when a material the model draws with blends.
void tagTransparent(Node* node, Model* model) {
    bool blends = false;
    Mesh* mesh = model->getMesh();
    if (mesh != nullptr && mesh->getPartCount() > 0) {
        for (unsigned int i = 0; i < mesh->getPartCount() && !blends; ++i) {
            Material* material = model->getMaterial(static_cast<int>(i));
            blends = material != nullptr && material->getStateBlock()->getBlend();
        }
    } else if (Material* material = model->getMaterial(-1)) {
        blends = material->getStateBlock()->getBlend();
    }
    if (blends) node->setTag("transparent", "");
}

}  // namespace

Scene* SceneLoader::load(const char* url) {
    if (url == nullptr) return nullptr;
    SceneLoader loader;
    return loader.loadInternal(url);
}

Scene* SceneLoader::loadInternal(const char* url) {
    std::string id;
    splitURL(url, _sceneFilePath, id);
    if (_sceneFilePath.empty()) _sceneFilePath = url;

    std::unique_ptr<Properties> file(Properties::create(url));
    if (!file) return nullptr;
    Properties* sceneProperties = file.get();
    if (sceneProperties->getNamespace()[0] == '\0') {
        sceneProperties->rewind();
        sceneProperties = sceneProperties->getNextNamespace();
        if (sceneProperties == nullptr) return nullptr;
    }
    if (std::strcmp(sceneProperties->getNamespace(), "scene") != 0) return nullptr;

    std::string bundlePath;
    const bool hasBundle = sceneProperties->getPath("path", &bundlePath);

    buildReferenceTables(sceneProperties);
    loadReferencedFiles();

    if (hasBundle) {
        Bundle* bundle = Bundle::create(bundlePath.c_str());
        if (bundle == nullptr) return nullptr;
        _scene = bundle->loadScene(nullptr);
        bundle->release();
        if (_scene == nullptr) return nullptr;
    } else {
        _scene = Scene::create(sceneProperties->getId());
    }

    for (SceneNode& sceneNode : _sceneNodes) applyNodeUrls(sceneNode, nullptr);
    for (SceneNode& sceneNode : _sceneNodes) applyNodeProperties(sceneNode, kFirstPropertyPass);
    for (SceneNode& sceneNode : _sceneNodes) applyNodeProperties(sceneNode, COLLISION_OBJECT);
    for (SceneNode& sceneNode : _sceneNodes) applyTags(sceneNode);

    if (const char* cameraId = sceneProperties->getString("activeCamera")) {
        Node* cameraNode = _scene->findNode(cameraId, true, true);
        if (cameraNode != nullptr && cameraNode->getCamera() != nullptr)
            _scene->setActiveCamera(cameraNode->getCamera());
    }
    Vector3 ambient;
    if (sceneProperties->getVector3("ambientColor", &ambient))
        _scene->setAmbientColor(ambient.x, ambient.y, ambient.z);

    createAnimations();
    return _scene;
}

void SceneLoader::buildReferenceTables(Properties* sceneProperties) {
    sceneProperties->rewind();
    while (Properties* ns = sceneProperties->getNextNamespace()) {
        const char* name = ns->getNamespace();
        if (std::strcmp(name, "node") == 0) {
            if (ns->getId()[0] == '\0') continue;
            parseNode(ns, nullptr, _sceneFilePath + "#" + ns->getId() + "/");
        } else if (std::strcmp(name, "animations") == 0) {
            ns->rewind();
            while (Properties* animation = ns->getNextNamespace()) {
                if (std::strcmp(animation->getNamespace(), "animation") != 0) continue;
                const char* animationId = animation->getId();
                const char* url = animation->getString("url");
                const char* target = animation->getString("target");
                if (animationId[0] != '\0' && url != nullptr && target != nullptr)
                    addSceneAnimation(animationId, target, url);
            }
        }
    }
}

void SceneLoader::parseNode(Properties* ns, SceneNode* parent, const std::string& path) {
    std::vector<SceneNode>& siblings = parent != nullptr ? parent->children : _sceneNodes;
    siblings.emplace_back();
    const std::size_t index = siblings.size() - 1;
    siblings[index].id = ns->getId();

    ns->rewind();
    while (Properties* child = ns->getNextNamespace()) {
        const std::string name = child->getNamespace();
        if (name == "node") {
            // Recursion appends to this node's children: look the node up again afterwards.
            parseNode(child, &siblings[index], path + child->getId() + "/");
            continue;
        }
        if (name == "tags") {
            child->rewind();
            while (const char* tag = child->getNextProperty()) {
                const char* value = child->getString();
                siblings[index].tags[tag] = value != nullptr ? value : "";
            }
            continue;
        }
        for (const NamedKind& kind : kReferenceKinds) {
            if (name != kind.name) continue;
            const std::string url = path + name + "/" + child->getId();
            _namespaces[url] = child;
            addSceneNodeProperty(siblings[index], kind.type, url, true);
        }
    }

    ns->rewind();
    while (const char* key = ns->getNextProperty()) {
        const std::string name = key;
        const char* valueText = ns->getString();
        const std::string value = valueText != nullptr ? valueText : "";
        if (name == "url") {
            addSceneNodeProperty(siblings[index], URL, value, true);
        } else if (startsWith(name, "material")) {
            const std::size_t bracket = name.find('[');
            int part = -1;
            if (bracket != std::string::npos && name.size() - bracket > 2)
                part = std::atoi(name.c_str() + bracket + 1);
            addSceneNodeProperty(siblings[index], MATERIAL, value, true, part);
        } else {
            for (const NamedKind& kind : kReferenceKinds) {
                if (name == kind.name) addSceneNodeProperty(siblings[index], kind.type, value, true);
            }
            for (const NamedKind& kind : kPlainKinds) {
                if (name == kind.name) addSceneNodeProperty(siblings[index], kind.type, value, false);
            }
        }
    }
}

void SceneLoader::addSceneNodeProperty(SceneNode& sceneNode, PropertyType type,
                                       const std::string& value, bool urlCapable, int index) {
    bool isUrl = false;
    if (urlCapable && !value.empty() && value.find('.') != std::string::npos &&
        value.find(".gpb") == std::string::npos) {
        isUrl = true;
        _namespaces.emplace(value, nullptr);
    }
    std::string stored = value;
    if (type == URL && stored.size() > 1 && stored.back() == '*') {
        stored.pop_back();
        sceneNode.exactMatch = false;
    }
    sceneNode.properties.push_back({type, stored, index, isUrl});
}

void SceneLoader::addSceneAnimation(const char* animationId, const char* targetId, const char* url) {
    _namespaces.emplace(url, nullptr);
    _animations.push_back({animationId, targetId, url});
}

void SceneLoader::loadReferencedFiles() {
    // The cache parses each file once; each url gets its own copy of the namespace it selects.
    for (auto& entry : _namespaces) {
        if (entry.second != nullptr) continue;
        Properties* selected = Properties::create(entry.first.c_str(), &_fileCache);
        if (selected == nullptr) continue;
        _files.emplace_back(selected);
        entry.second = selected;
    }
}

void SceneLoader::applyNodeUrls(SceneNode& sceneNode, Node* parent) {
    auto addNode = [&](Node* node) {
        if (parent != nullptr) {
            parent->addChild(node);
        } else {
            _scene->addNode(node);
        }
    };

    int urlIndex = -1;
    for (std::size_t i = 0; i < sceneNode.properties.size(); ++i) {
        if (sceneNode.properties[i].type == URL) urlIndex = static_cast<int>(i);
    }

    if (urlIndex < 0) {
        Node* node = parent != nullptr ? parent->findNode(sceneNode.id.c_str(), true, true)
                                       : _scene->findNode(sceneNode.id.c_str(), true, true);
        if (node == nullptr) {
            node = Node::create(sceneNode.id.c_str());
            addNode(node);
            node->release();
        }
        sceneNode.nodes.push_back(node);
    } else {
        std::string file;
        std::string id;
        splitURL(sceneNode.properties[static_cast<std::size_t>(urlIndex)].value, file, id);
        Bundle* bundle = file.empty() ? nullptr : Bundle::create(file.c_str());
        if (bundle != nullptr) {
            if (sceneNode.exactMatch) {
                if (Node* node = bundle->loadNode(id.c_str(), _scene)) {
                    node->setId(sceneNode.id.c_str());
                    addNode(node);
                    sceneNode.nodes.push_back(node);
                    node->release();
                }
            } else {
                for (unsigned int i = 0; i < bundle->getObjectCount(); ++i) {
                    const std::string objectId = bundle->getObjectId(i);
                    if (objectId.compare(0, id.size(), id) != 0) continue;
                    Node* node = bundle->loadNode(objectId.c_str());
                    if (node == nullptr) continue;
                    node->setId((sceneNode.id + objectId.substr(id.size())).c_str());
                    addNode(node);
                    sceneNode.nodes.push_back(node);
                    node->release();
                }
            }
            bundle->release();
        } else if (file.empty()) {
            if (sceneNode.exactMatch) {
                Node* node = parent != nullptr ? parent->findNode(id.c_str(), true, true)
                                               : _scene->findNode(id.c_str(), true, true);
                if (node != nullptr) {
                    node->setId(sceneNode.id.c_str());
                    sceneNode.nodes.push_back(node);
                }
            } else {
                std::vector<Node*> found;
                if (parent != nullptr) {
                    parent->findNodes(id.c_str(), found, true, false);
                } else {
                    _scene->findNodes(id.c_str(), found, true, false);
                }
                for (Node* node : found) {
                    const std::string rest = std::string(node->getId()).substr(id.size());
                    node->setId((sceneNode.id + rest).c_str());
                    sceneNode.nodes.push_back(node);
                }
            }
        }
        sceneNode.properties.erase(sceneNode.properties.begin() + urlIndex);
    }

    for (Node* node : sceneNode.nodes) {
        for (SceneNode& child : sceneNode.children) applyNodeUrls(child, node);
    }
}

void SceneLoader::applyNodeProperties(SceneNode& sceneNode, unsigned int mask) {
    for (const SceneNodeProperty& property : sceneNode.properties) {
        if ((property.type & mask) == 0) continue;
        for (Node* node : sceneNode.nodes) applyNodeProperty(node, property);
    }
    for (SceneNode& child : sceneNode.children) applyNodeProperties(child, mask);
}

void SceneLoader::applyNodeProperty(Node* node, const SceneNodeProperty& property) {
    switch (property.type) {
    case TRANSLATE:
    case SCALE: {
        Vector3 value;
        if (!Properties::parseVector3(property.value.c_str(), &value)) return;
        if (property.type == TRANSLATE) {
            node->translate(value);
        } else {
            node->scale(value);
        }
        return;
    }
    case ROTATE: {
        Quaternion rotation;
        if (Properties::parseAxisAngle(property.value.c_str(), &rotation)) node->rotate(rotation);
        return;
    }
    case URL:
    case SCRIPT:
        return;
    default:
        break;
    }

    const auto found = _namespaces.find(property.value);
    if (found == _namespaces.end() || found->second == nullptr) return;
    Properties* ns = found->second;
    ns->rewind();
    if (ns->getNamespace()[0] == '\0') {
        ns = ns->getNextNamespace();
        if (ns == nullptr) return;
    }

    if (property.type == MATERIAL) {
        Model* model = dynamic_cast<Model*>(node->getDrawable());
        if (model == nullptr) return;
        if (Material* material = Material::create(ns)) {
            model->setMaterial(material, property.index);
            material->release();
        }
        tagTransparent(node, model);
    } else if (property.type == LIGHT) {
        if (Light* light = Light::create(ns)) {
            node->setLight(light);
            light->release();
        }
    } else if (property.type == CAMERA) {
        if (Camera* camera = Camera::create(ns)) {
            node->setCamera(camera);
            camera->release();
        }
    }
}

void SceneLoader::applyTags(SceneNode& sceneNode) {
    for (Node* node : sceneNode.nodes) {
        for (const auto& [name, value] : sceneNode.tags) node->setTag(name.c_str(), value.c_str());
    }
    for (SceneNode& child : sceneNode.children) applyTags(child);
}

void SceneLoader::createAnimations() {
    for (const SceneAnimation& animation : _animations) {
        Node* target = _scene->findNode(animation.targetId.c_str(), true, true);
        if (target == nullptr) continue;
        const auto found = _namespaces.find(animation.url);
        if (found == _namespaces.end() || found->second == nullptr) continue;
        target->createAnimation(animation.animationId.c_str(), found->second);
    }
}

}  // namespace gameplay
