#pragma once

#include "engine3d/core/scene/node.h"

namespace gameplay {

class MeshSkin;

// A node that skins meshes: it knows every skin that uses it (the skins do not reference it;
// its parent holds it), and a joint of several skins recomputes its link matrix for each.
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

    // Appends skin (duplicates are kept, as each setJoint adds one).
    void addSkin(MeshSkin* skin);
    // Drops the first entry of skin; nothing when absent.
    void removeSkin(MeshSkin* skin);

  private:
    explicit Joint(const char* id);
    // Leaves the skins that still hold it with an empty slot.
    ~Joint() override;

    // The first entry is part of the joint; later ones are allocated (here, held by a vector).
    std::vector<MeshSkin*> _skins;
};

}  // namespace gameplay
