#pragma once

#include <vector>

#include "engine3d/base/matrix.h"
#include "engine3d/base/vector4.h"
#include "engine3d/core/scene/transform.h"

namespace gameplay {

class Model;
class Node;
class NodeCloneContext;

// The joints that deform a skinned model and its matrix palette: three rows per joint of the
// joint's link matrix (model space ← joint ← bind pose). The skin does not reference its joints
// (their parents hold them) and is owned by its model. A joint slot may be empty; its palette
// rows stay the identity rows setJointCount wrote. Any node can fill a slot: the node empties
// the slot when it is destroyed, and the skin removes itself from every node it holds when it
// is destroyed or given a new joint count, so neither side reads the other once it is gone.
//
// Threads: the render thread only.
class MeshSkin : public Transform::Listener {
    friend class Model;
    friend class Node;

  public:
    MeshSkin() = default;
    ~MeshSkin() override;
    MeshSkin(const MeshSkin&) = delete;
    MeshSkin& operator=(const MeshSkin&) = delete;

    const Matrix& getBindShape() const { return _bindShape; }
    void setBindShape(const float* matrix);

    // Empties the joints and root joints and holds n empty slots with identity palette rows.
    void setJointCount(unsigned int jointCount);
    unsigned int getJointCount() const { return static_cast<unsigned int>(_joints.size()); }
    // Null for an empty slot or an index past the end.
    Node* getJoint(unsigned int index) const;
    // The first joint with that id, or null.
    Node* getJoint(const char* id) const;
    // The slot of node, or (unsigned) -1.
    unsigned int getJointIndex(Node* node) const;
    // Puts node into the slot (an index past the end is ignored).
    void setJoint(Node* node, unsigned int index);
    // Null and nodes already present are ignored.
    void addRootJoint(Node* node);
    const std::vector<Node*>& getRootJoints() const { return _rootJoints; }
    // Takes over one reference on a node that nothing but this skin keeps alive (a skeleton a
    // model file holds outside every tree); the reference is given back when the skin goes.
    void holdNode(Node* node);

    // 3 × joint count rows, brought up to date from the model's node and each joint's cached
    // link matrix; null for no joints or a model on no node. The rows are recomputed only when
    // something they are made of changed since the last call: a joint moved (or its inverse
    // bind pose was set), a slot changed, or the model's node, its world matrix or its initial
    // world matrix differ; otherwise they are answered as they are.
    Vector4* getMatrixPalette() const;
    unsigned int getMatrixPaletteSize() const { return static_cast<unsigned int>(_matrixPalette.size()); }

    Model* getModel() const { return _model; }

    // A skin with the same bind shape and no joints, recorded in the context (the node clone
    // fills its joints).
    MeshSkin* clone(NodeCloneContext& context) const;

    // With cookie 1, marks the bounds of the model's node dirty.
    void transformChanged(Transform* transform, long cookie) override;

  private:
    void clearJoints();
    // Empties every slot holding joint (a node being destroyed).
    void forgetJoint(Node* joint);

    Matrix _bindShape;
    // Set by the joints (Node::transformChanged, setInverseBindPose) and by slot changes.
    mutable bool _paletteDirty = true;
    // What the palette was last computed from.
    mutable const Node* _paletteNode = nullptr;
    mutable Matrix _paletteWorld;
    mutable Matrix _paletteInitialWorld;
    std::vector<Node*> _joints;
    std::vector<Node*> _rootJoints;
    std::vector<Node*> _heldNodes;
    mutable std::vector<Vector4> _matrixPalette;
    Model* _model = nullptr;
};

}  // namespace gameplay
