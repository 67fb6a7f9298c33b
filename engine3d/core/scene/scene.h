#pragma once

#include <string>
#include <vector>

#include "engine3d/base/ref.h"
#include "engine3d/base/vector3.h"
#include "engine3d/core/scene/node.h"

namespace gameplay {

class Camera;

// A list of top-level nodes with an active camera and the ambient colour materials read. The
// scene holds one reference on each top-level node and on the active camera. Every scene is in
// one process-wide list from construction to destruction (getScene finds it there).
//
// The visit templates walk each top-level tree depth first; a visitor returning false prunes
// the subtree below that node. The visible-node iterator (reset, getNext) walks the enabled
// nodes that draw, light, look or lie in the active camera's frustum.
//
// Threads: the render thread only (the process-wide list and the iterator are unguarded).
class Scene : public Ref {
  public:
    // A null id gives the empty id.
    static Scene* create(const char* id = nullptr);
    // A scene read from a ".gpb" bundle (any case) or, for any other path, a scene file; null
    // when it cannot be read. The caller owns one reference.
    static Scene* load(const char* filePath);
    // The first scene of the process-wide list with that id (null: the first scene); null
    // when none.
    static Scene* getScene(const char* id = nullptr);

    const char* getId() const { return _id.c_str(); }
    void setId(const char* id) { _id = id != nullptr ? id : ""; }

    // The first top-level match, then (recursive) the first match below each top-level node.
    Node* findNode(const char* id, bool recursive = true, bool exactMatch = true) const;
    // Appends the matching top-level nodes, then (recursive) those below; returns how many.
    unsigned int findNodes(const char* id, std::vector<Node*>& nodes, bool recursive = true,
                           bool exactMatch = true) const;

    // A new node added to the scene (the scene holds its only reference).
    Node* addNode(const char* id = nullptr);
    // Moves node to the end of the top-level list (from another scene or a parent). A camera
    // on the node itself becomes active when the scene has none.
    void addNode(Node* node);
    // Nothing unless node is a top-level node of this scene; then one reference is released.
    void removeNode(Node* node);
    void removeAllNodes();

    Node* getFirstNode() const { return _firstNode; }
    unsigned int getNodeCount() const { return _nodeCount; }

    Camera* getActiveCamera() const { return _activeCamera; }
    void setActiveCamera(Camera* camera);
    // Stores the flag only.
    void bindAudioListenerToCamera(bool bind) { _bindAudioListenerToCamera = bind; }

    const Vector3& getAmbientColor() const { return _ambientColor; }
    void setAmbientColor(float red, float green, float blue) { _ambientColor.set(red, green, blue); }

    // Calls Node::update on every enabled top-level node.
    void update(float elapsedTime);

    template <class T>
    void visit(T* instance, bool (T::*visitMethod)(Node*));
    template <class T, class C>
    void visit(T* instance, bool (T::*visitMethod)(Node*, C), C cookie);
    void visit(bool (*visitMethod)(Node*));
    template <class C>
    void visit(bool (*visitMethod)(Node*, C), C cookie);
    // Walks the trees calling nothing (script visitors are not part of this engine).
    void visit(const char* visitMethod);

    template <class T>
    void visitNode(Node* node, T* instance, bool (T::*visitMethod)(Node*));
    template <class T, class C>
    void visitNode(Node* node, T* instance, bool (T::*visitMethod)(Node*, C), C cookie);
    void visitNode(Node* node, bool (*visitMethod)(Node*));
    template <class C>
    void visitNode(Node* node, bool (*visitMethod)(Node*, C), C cookie);
    void visitNode(Node* node, const char* visitMethod);

    // The visible-node iterator: reset, then getNext until null.
    void reset();
    Node* getNext();
    // The first visible node among node and its following siblings; null when none.
    Node* findNextVisibleSibling(Node* node);
    bool isNodeVisible(Node* node);

  private:
    explicit Scene(const char* id);
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    std::string _id;
    Camera* _activeCamera = nullptr;
    Node* _firstNode = nullptr;
    Node* _lastNode = nullptr;
    unsigned int _nodeCount = 0;
    Vector3 _ambientColor;
    bool _bindAudioListenerToCamera = true;
    Node* _nextItr = nullptr;
    bool _nextReset = true;
};

template <class T>
void Scene::visit(T* instance, bool (T::*visitMethod)(Node*)) {
    for (Node* node = _firstNode; node != nullptr; node = node->getNextSibling()) {
        visitNode(node, instance, visitMethod);
    }
}

template <class T, class C>
void Scene::visit(T* instance, bool (T::*visitMethod)(Node*, C), C cookie) {
    for (Node* node = _firstNode; node != nullptr; node = node->getNextSibling()) {
        visitNode(node, instance, visitMethod, cookie);
    }
}

template <class C>
void Scene::visit(bool (*visitMethod)(Node*, C), C cookie) {
    for (Node* node = _firstNode; node != nullptr; node = node->getNextSibling()) {
        visitNode(node, visitMethod, cookie);
    }
}

template <class T>
void Scene::visitNode(Node* node, T* instance, bool (T::*visitMethod)(Node*)) {
    if (!(instance->*visitMethod)(node)) return;
    for (Node* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        visitNode(child, instance, visitMethod);
    }
}

template <class T, class C>
void Scene::visitNode(Node* node, T* instance, bool (T::*visitMethod)(Node*, C), C cookie) {
    if (!(instance->*visitMethod)(node, cookie)) return;
    for (Node* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        visitNode(child, instance, visitMethod, cookie);
    }
}

template <class C>
void Scene::visitNode(Node* node, bool (*visitMethod)(Node*, C), C cookie) {
    if (!visitMethod(node, cookie)) return;
    for (Node* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        visitNode(child, visitMethod, cookie);
    }
}

}  // namespace gameplay
