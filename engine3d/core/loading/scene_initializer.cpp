#include "engine3d/core/loading/scene_initializer.h"

#include <sys/stat.h>

#include <cctype>
#include <cfloat>
#include <memory>
#include <optional>
#include <vector>

#include "engine3d/base/file_helpers.h"
#include "engine3d/base/file_system.h"
#include "engine3d/base/properties.h"
#include "engine3d/base/vector3.h"
#include "engine3d/core/animation/animation.h"
#include "engine3d/core/animation/animation_clip.h"
#include "engine3d/core/loading/bundle.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/material_parameter.h"
#include "engine3d/core/material/technique.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/light.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/graphics/image.h"
#include "engine3d/graphics/mesh.h"

namespace gameplay {

Properties* SceneInitializer::animationProperties = nullptr;

namespace {

std::size_t decodedTextureBudget = SceneInitializer::kDefaultDecodedTextureBudget;

constexpr const char* kDefaultRootId = "_ROOT_NODE_";

const std::string& animationFileName() {
    static const std::string name = "model.animation";
    return name;
}

// The text after the last '.', empty without one.
std::string extensionOf(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

// Pre-order walk of a subtree.
template <class Visit>
void visitSubtree(Node* node, Visit&& visit) {
    visit(node);
    for (Node* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
        visitSubtree(child, visit);
}

bool isValidBox(const BoundingBox& box) {
    return box.max.x > box.min.x && box.max.y > box.min.y && box.max.z > box.min.z;
}

Model* modelOf(Node* node) { return dynamic_cast<Model*>(node->getDrawable()); }

}  // namespace

bool isEqualIgnoreCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

void SceneInitializer::setDecodedTextureBudget(std::size_t bytes) {
    decodedTextureBudget = bytes;
}

std::size_t SceneInitializer::getDecodedTextureBudget() {
    return decodedTextureBudget;
}

Node* SceneInitializer::load(const char* path, const char* rootId, Vector3* ambientOut) {
    if (path == nullptr) return nullptr;
    // One budget for the whole load, however many materials name textures.
    const Image::DecodeBudget budget(decodedTextureBudget);
    struct stat info {};
    if (::stat(path, &info) != 0) return nullptr;

    if (S_ISREG(info.st_mode)) {
        if (!isEqualIgnoreCase(extensionOf(path), "gpb")) return nullptr;
        Scene* scene = loadScene(path, rootId);
        if (scene == nullptr) return nullptr;
        if (ambientOut != nullptr) *ambientOut = scene->getAmbientColor();
        Node* root = scene->getFirstNode();
        if (root != nullptr) root->addRef();
        scene->release();
        return root;
    }
    if (!S_ISDIR(info.st_mode)) return nullptr;

    FileSystem::setResourcePath(path);
    const FileSystem::Root confinement(path);
    if (!FileSystem::fileExists("model.gpb")) return nullptr;

    Scene* scene = nullptr;
    if (!FileSystem::fileExists("model.scene")) {
        if (Bundle* bundle = Bundle::create("model.gpb")) {
            scene = bundle->loadScene(nullptr);
            bundle->release();
        }
    } else {
        scene = Scene::load("model.scene");
    }
    if (scene == nullptr) return nullptr;
    if (ambientOut != nullptr) *ambientOut = scene->getAmbientColor();
    Node* root = initializeAndCreateRootNode(scene, rootId);
    scene->release();
    return root;
}

Scene* SceneInitializer::loadScene(const char* path, const char* rootId) {
    if (path == nullptr || !isEqualIgnoreCase(extensionOf(path), "gpb")) return nullptr;
    const Image::DecodeBudget budget(decodedTextureBudget);
    std::string directory;
    std::string file;
    splitFilePath(path, directory, file);
    FileSystem::setResourcePath((directory + "/").c_str());
    // The bundle's own folder (a bare name lies in the working folder), never the whole tree.
    const FileSystem::Root confinement(directory.empty() ? "." : directory);

    Bundle* bundle = Bundle::create(path);
    if (bundle == nullptr) return nullptr;
    Scene* scene = bundle->loadScene(nullptr);
    bundle->release();
    if (scene == nullptr) return nullptr;
    Node* root = initializeAndCreateRootNode(scene, rootId);
    scene->addNode(root);
    root->release();
    return scene;
}

Node* SceneInitializer::initializeAndCreateRootNode(Scene* scene, const char* rootId) {
    if (FileSystem::fileExists(animationFileName().c_str()))
        animationProperties = Properties::create(animationFileName().c_str());
    scene->visit(&SceneInitializer::initializeNode);
    delete animationProperties;
    animationProperties = nullptr;

    Node* root = Node::create(rootId != nullptr ? rootId : kDefaultRootId);
    while (Node* top = scene->getFirstNode()) root->addChild(top);
    return root;
}

bool SceneInitializer::initializeNode(Node* node) {
    if (animationProperties != nullptr) {
        // Every node on the path down to an animation's target hands it over: the animation
        // receives its clips once per such node.
        if (Animation* animation = node->getAnimation(nullptr))
            animation->createClips(animationProperties, animation->getId());
    }
    if (Model* model = modelOf(node)) {
        if (Material* shared = model->getMaterial(-1)) initializeMaterialWithLight(node, shared);
        for (unsigned int i = 0; i < model->getMeshPartCount(); ++i) {
            if (model->hasMaterial(i))
                initializeMaterialWithLight(node, model->getMaterial(static_cast<int>(i)));
        }
    }
    return true;
}

void SceneInitializer::initializeMaterialWithLight(Node* node, Material* material) {
    unsigned int type = 0;
    if (material->isDefined("SPOT_LIGHT")) {
        type = Light::SPOT;
    } else if (material->isDefined("POINT_LIGHT")) {
        type = Light::POINT;
    } else if (material->isDefined("DIRECTIONAL_LIGHT") || material->isDefined("SPECULAR")) {
        type = Light::DIRECTIONAL;
    } else {
        return;
    }
    Light* light = getClosestLight(node, type);
    if (light == nullptr) return;
    Node* lightNode = light->getNode();

    material->getParameter("u_lightColor")->setValue(light->getColor());
    if (type == Light::SPOT) {
        material->getParameter("u_spotLightInnerAngleCos")->setValue(light->getInnerAngleCos());
        material->getParameter("u_spotLightOuterAngleCos")->setValue(light->getOuterAngleCos());
        material->getParameter("u_spotLightRangeInverse")->setValue(light->getRangeInverse());
        material->getParameter("u_spotLightDirection")->bindValue(lightNode, &Node::getForwardVectorView);
        material->getParameter("u_spotLightPosition")->bindValue(lightNode, &Node::getTranslationView);
    } else if (type == Light::POINT) {
        material->getParameter("u_pointLightPosition")->bindValue(lightNode, &Node::getTranslationView);
        material->getParameter("u_pointLightRangeInverse")->setValue(light->getRangeInverse());
    } else if (Technique* technique = material->getTechniqueByIndex(0)) {
        technique->getParameter("u_lightDirection")->bindValue(lightNode, &Node::getForwardVectorView);
    }
}

Light* SceneInitializer::getClosestLight(Node* node, unsigned int type) {
    auto matches = [type](Node* candidate) {
        Light* light = candidate->getLight();
        return light != nullptr && static_cast<unsigned int>(light->getLightType()) == type ? light
                                                                                          : nullptr;
    };
    for (Node* level = node; level != nullptr; level = level->getParent()) {
        if (Light* own = matches(level)) return own;
        Node* first = level;
        while (first->getPreviousSibling() != nullptr) first = first->getPreviousSibling();
        for (Node* sibling = first; sibling != nullptr; sibling = sibling->getNextSibling()) {
            if (Light* light = matches(sibling)) return light;
        }
    }
    return nullptr;
}

int SceneInitializer::getAnimationClips(Node* node, std::map<std::string, AnimationClip*>& clips) {
    if (node == nullptr) return static_cast<int>(clips.size());
    visitSubtree(node, [&clips](Node* visited) {
        std::vector<Animation*> animations;
        visited->getAnimations(animations);
        for (Animation* animation : animations) {
            clips[animation->getId()] = animation->getClip(nullptr);
            for (unsigned int i = 0; i < animation->getClipCount(); ++i) {
                AnimationClip* clip = animation->getClip(i);
                clips[clip->getId()] = clip;
            }
        }
    });
    return static_cast<int>(clips.size());
}

BoundingBox SceneInitializer::getBoundingBox(Node* node) {
    BoundingBox merged(FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX);
    if (node != nullptr) {
        visitSubtree(node, [&merged](Node* visited) {
            const BoundingBox& box = visited->getBoundingBox();
            if (isValidBox(box)) merged.merge(box);
        });
    }
    return isValidBox(merged) ? merged : BoundingBox(0, 0, 0, 0, 0, 0);
}

BoundingSphere SceneInitializer::getBoundingSphere(Node* node) {
    const BoundingBox box = getBoundingBox(node);
    if (!isValidBox(box)) return BoundingSphere(Vector3(0, 0, 0), 0.0f);
    Vector3 center;
    Vector3::add(box.min, box.max, &center);
    center.scale(0.5f);
    Vector3 diagonal;
    Vector3::subtract(box.max, box.min, &diagonal);
    return BoundingSphere(center, diagonal.length());
}

unsigned int SceneInitializer::getVertexCount(Node* node) {
    unsigned int count = 0;
    if (node != nullptr) {
        visitSubtree(node, [&count](Node* visited) {
            Model* model = modelOf(visited);
            if (model != nullptr && model->getMesh() != nullptr) count += model->getMesh()->getVertexCount();
        });
    }
    return count;
}

unsigned int SceneInitializer::getNodesCount(Node* node) {
    unsigned int count = 0;
    if (node != nullptr) visitSubtree(node, [&count](Node*) { ++count; });
    return count;
}

unsigned int SceneInitializer::getMeshCount(Node* node) {
    unsigned int count = 0;
    if (node != nullptr) {
        visitSubtree(node, [&count](Node* visited) {
            if (Model* model = modelOf(visited)) count += model->getMeshPartCount();
        });
    }
    return count;
}

}  // namespace gameplay
