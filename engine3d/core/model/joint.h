#pragma once

#include "engine3d/core/scene/node.h"

namespace gameplay {

class MeshSkin;

// A node that skins meshes: a joint of several skins recomputes its link matrix for each. Like
// every node it knows the skins that use it (they do not reference it; its parent holds it).
//
// Threads: the render thread only.
class Joint : public Node {
  public:
    static Joint* create(const char* id);

    Type getType() const override;
    // The scene of the first of its skins whose model's node is in a scene; else the node rule.
    Scene* getScene() const override;
    // True when more than one skin uses this joint.
    bool isMultiSkinLink() const override;

  private:
    explicit Joint(const char* id);
    ~Joint() override = default;
};

}  // namespace gameplay
