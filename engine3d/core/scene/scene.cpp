#include "engine3d/core/scene/scene.h"

#include <algorithm>

#include "engine3d/core/loading/bundle.h"
#include "engine3d/core/loading/scene_initializer.h"
#include "engine3d/core/loading/scene_loader.h"
#include "engine3d/core/scene/camera.h"

namespace gameplay {

namespace {

// Every live scene, in creation order.
std::vector<Scene*>& sceneList() {
    static std::vector<Scene*> scenes;
    return scenes;
}

}  // namespace

Scene::Scene(const char* id) : _id(id != nullptr ? id : "") {
    sceneList().push_back(this);
}

Scene::~Scene() {
    if (_activeCamera != nullptr) {
        _activeCamera->release();
        _activeCamera = nullptr;
    }
    removeAllNodes();
    auto& scenes = sceneList();
    scenes.erase(std::find(scenes.begin(), scenes.end(), this));
}

Scene* Scene::create(const char* id) {
    return new Scene(id);
}

Scene* Scene::load(const char* filePath) {
    if (filePath == nullptr) return nullptr;
    const std::string path(filePath);
    if (path.size() > 3 && isEqualIgnoreCase(path.substr(path.size() - 4), ".gpb")) {
        Bundle* bundle = Bundle::create(filePath);
        if (bundle == nullptr) return nullptr;
        Scene* scene = bundle->loadScene(nullptr);
        bundle->release();
        return scene;
    }
    return SceneLoader::load(filePath);
}

Scene* Scene::getScene(const char* id) {
    for (Scene* scene : sceneList()) {
        if (id == nullptr || scene->_id == id) return scene;
    }
    return nullptr;
}

Node* Scene::findNode(const char* id, bool recursive, bool exactMatch) const {
    if (id == nullptr) return nullptr;
    for (Node* node = _firstNode; node != nullptr; node = node->getNextSibling()) {
        if (exactMatch ? node->_id == id : node->_id.rfind(id, 0) == 0) return node;
    }
    if (recursive) {
        for (Node* node = _firstNode; node != nullptr; node = node->getNextSibling()) {
            if (Node* match = node->findNode(id, true, exactMatch)) return match;
        }
    }
    return nullptr;
}

unsigned int Scene::findNodes(const char* id, std::vector<Node*>& nodes, bool recursive,
                              bool exactMatch) const {
    if (id == nullptr) return 0;
    unsigned int found = 0;
    for (Node* node = _firstNode; node != nullptr; node = node->getNextSibling()) {
        if (exactMatch ? node->_id == id : node->_id.rfind(id, 0) == 0) {
            nodes.push_back(node);
            ++found;
        }
    }
    if (recursive) {
        for (Node* node = _firstNode; node != nullptr; node = node->getNextSibling()) {
            found += node->findNodes(id, nodes, true, exactMatch);
        }
    }
    return found;
}

Node* Scene::addNode(const char* id) {
    Node* node = Node::create(id);
    addNode(node);
    node->release();
    return node;
}

void Scene::addNode(Node* node) {
    if (node == nullptr || node->_scene == this) return;
    node->addRef();
    if (node->_scene != nullptr) {
        node->_scene->removeNode(node);
    } else if (node->_parent != nullptr) {
        node->_parent->removeChild(node);
    }

    if (_lastNode == nullptr) {
        _firstNode = node;
    } else {
        _lastNode->_nextSibling = node;
        node->_prevSibling = _lastNode;
    }
    _lastNode = node;
    node->_scene = this;
    ++_nodeCount;

    if (_activeCamera == nullptr && node->getCamera() != nullptr) {
        setActiveCamera(node->getCamera());
    }
}

void Scene::removeNode(Node* node) {
    if (node == nullptr || node->_scene != this) return;
    if (node == _firstNode) _firstNode = node->_nextSibling;
    if (node == _lastNode) _lastNode = node->_prevSibling;
    if (node->_prevSibling != nullptr) node->_prevSibling->_nextSibling = node->_nextSibling;
    if (node->_nextSibling != nullptr) node->_nextSibling->_prevSibling = node->_prevSibling;
    node->_nextSibling = nullptr;
    node->_prevSibling = nullptr;
    node->_scene = nullptr;
    --_nodeCount;
    node->release();
}

void Scene::removeAllNodes() {
    while (_lastNode != nullptr) removeNode(_lastNode);
}

void Scene::setActiveCamera(Camera* camera) {
    if (_activeCamera == camera) return;
    if (_activeCamera != nullptr) _activeCamera->release();
    _activeCamera = camera;
    if (_activeCamera != nullptr) _activeCamera->addRef();
}

void Scene::update(float elapsedTime) {
    for (Node* node = _firstNode; node != nullptr; node = node->getNextSibling()) {
        if (node->isEnabled()) node->update(elapsedTime);
    }
}

void Scene::visit(bool (*visitMethod)(Node*)) {
    for (Node* node = _firstNode; node != nullptr; node = node->getNextSibling()) {
        visitNode(node, visitMethod);
    }
}

void Scene::visit(const char* visitMethod) {
    for (Node* node = _firstNode; node != nullptr; node = node->getNextSibling()) {
        visitNode(node, visitMethod);
    }
}

void Scene::visitNode(Node* node, bool (*visitMethod)(Node*)) {
    if (!visitMethod(node)) return;
    for (Node* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        visitNode(child, visitMethod);
    }
}

void Scene::visitNode(Node* node, const char* visitMethod) {
    for (Node* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        visitNode(child, visitMethod);
    }
}

// --- Visible-node iterator -------------------------------------------------------------------

void Scene::reset() {
    _nextItr = nullptr;
    _nextReset = true;
}

bool Scene::isNodeVisible(Node* node) {
    if (!node->isEnabled()) return false;
    if (node->getDrawable() != nullptr || node->getLight() != nullptr ||
        node->getCamera() != nullptr) {
        return true;
    }
    if (_activeCamera == nullptr) return true;
    return node->getBoundingSphere().intersects(_activeCamera->getFrustum());
}

Node* Scene::findNextVisibleSibling(Node* node) {
    for (; node != nullptr; node = node->getNextSibling()) {
        if (isNodeVisible(node)) return node;
    }
    return nullptr;
}

Node* Scene::getNext() {
    if (_nextReset) {
        _nextReset = false;
        _nextItr = findNextVisibleSibling(_firstNode);
        return _nextItr;
    }
    if (_nextItr == nullptr) return nullptr;
    Node* next = findNextVisibleSibling(_nextItr->getFirstChild());
    if (next == nullptr) next = findNextVisibleSibling(_nextItr->getNextSibling());
    for (Node* ancestor = _nextItr->getParent(); next == nullptr && ancestor != nullptr;
         ancestor = ancestor->getParent()) {
        next = findNextVisibleSibling(ancestor->getNextSibling());
    }
    _nextItr = next;
    return next;
}

}  // namespace gameplay
