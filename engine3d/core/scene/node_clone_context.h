#pragma once

#include <map>

namespace gameplay {

class Animation;
class Camera;
class Light;
class MeshSkin;
class Node;
class MethodBinding;

// The bookkeeping of one node-tree clone: for each kind of object met while cloning, the map
// from a source object to its clone, so that an object reached twice (an animation driving
// several nodes, a skin's joints) is cloned once and the clones refer to each other.
//
// Threads: the render thread only; one context per clone operation.
class NodeCloneContext {
  public:
    NodeCloneContext() = default;
    NodeCloneContext(const NodeCloneContext&) = delete;
    NodeCloneContext& operator=(const NodeCloneContext&) = delete;

    // Null when the source was not recorded.
    Animation* findClonedAnimation(const Animation* animation) const;
    void registerClonedAnimation(const Animation* original, Animation* clone);
    Node* findClonedNode(const Node* node) const;
    void registerClonedNode(const Node* original, Node* clone);
    void addMeshSkinAndClone(MeshSkin* original, MeshSkin* clone);

    std::map<const Animation*, Animation*>& getClonedAnimations() { return _clonedAnimations; }
    std::map<const Node*, Node*>& getClonedNodes() { return _clonedNodes; }
    std::map<MeshSkin*, MeshSkin*>& getClonedMeshSkins() { return _clonedMeshSkins; }
    std::map<const Camera*, Camera*>& getClonedCameras() { return _clonedCameras; }
    std::map<const Light*, Light*>& getClonedLights() { return _clonedLights; }
    std::map<MethodBinding*, MethodBinding*>& getClonedMethodBindings() {
        return _clonedMethodBindings;
    }

  private:
    std::map<const Animation*, Animation*> _clonedAnimations;
    std::map<const Node*, Node*> _clonedNodes;
    std::map<MeshSkin*, MeshSkin*> _clonedMeshSkins;
    std::map<const Camera*, Camera*> _clonedCameras;
    std::map<const Light*, Light*> _clonedLights;
    std::map<MethodBinding*, MethodBinding*> _clonedMethodBindings;
};

}  // namespace gameplay
