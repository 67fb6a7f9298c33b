#include "engine3d/core/scene/node_clone_context.h"

namespace gameplay {

namespace {

template <typename Map, typename Key>
typename Map::mapped_type findIn(const Map& map, Key key) {
    auto it = map.find(key);
    return it != map.end() ? it->second : nullptr;
}

}  // namespace

Animation* NodeCloneContext::findClonedAnimation(const Animation* animation) const {
    return findIn(_clonedAnimations, animation);
}

void NodeCloneContext::registerClonedAnimation(const Animation* original, Animation* clone) {
    _clonedAnimations[original] = clone;
}

Node* NodeCloneContext::findClonedNode(const Node* node) const {
    return findIn(_clonedNodes, node);
}

void NodeCloneContext::registerClonedNode(const Node* original, Node* clone) {
    _clonedNodes[original] = clone;
}

void NodeCloneContext::addMeshSkinAndClone(MeshSkin* original, MeshSkin* clone) {
    _clonedMeshSkins[original] = clone;
}

}  // namespace gameplay
