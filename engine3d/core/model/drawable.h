#pragma once

namespace gameplay {

class MeshSkin;
class Node;
class NodeCloneContext;

// What a node draws. A node holds a reference on its drawable through the drawable's Ref base
// (every drawable of the engine is also a Ref); the drawable keeps a plain pointer back.
//
// Threads: the render thread only.
class Drawable {
  public:
    Drawable() = default;
    virtual ~Drawable() = default;
    Drawable(const Drawable&) = delete;
    Drawable& operator=(const Drawable&) = delete;

    // Draws with the GL context current; returns the number of parts drawn over.
    virtual unsigned int draw(bool wireframe = false) = 0;
    // A copy for a cloned node tree (one reference for the caller).
    virtual Drawable* clone(NodeCloneContext& context) = 0;

    // The skin that deforms what it draws (a skinned model's); null for the others. The matrix
    // palette binding asks on every draw, where a cast to the drawable's type costs more.
    virtual MeshSkin* getSkin() const { return nullptr; }

    Node* getNode() const { return _node; }
    // Called by Node::setDrawable.
    virtual void setNode(Node* node) { _node = node; }

  protected:
    Node* _node = nullptr;
};

}  // namespace gameplay
