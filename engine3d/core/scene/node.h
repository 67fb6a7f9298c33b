#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine3d/base/bounding_box.h"
#include "engine3d/base/bounding_sphere.h"
#include "engine3d/base/matrix.h"
#include "engine3d/base/ref.h"
#include "engine3d/base/vector3.h"
#include "engine3d/base/vector4.h"
#include "engine3d/core/scene/transform.h"

namespace gameplay {

class Animation;
class Camera;
class Drawable;
class Light;
class MeshSkin;
class NodeCloneContext;
class Scene;

// One element of the scene graph: a transform with an id, a place in a tree, string tags, an
// opaque user pointer and at most one drawable, camera and light. A parent (or the scene, for a
// top-level node) holds one reference on each child. The world matrix and the bounds are cached
// behind dirty bits that a transform change sets on the node and its whole subtree.
//
// A child composes with its parent's world matrix without the parent's geometric transform; a
// node's own getWorldMatrix includes its geometric transform. A tree never holds a cycle:
// adding a node below itself does nothing.
//
// The world-view family of matrices (getWorldViewMatrix and the like) is one result shared by
// all nodes per operation, valid until the next call of the same operation; the inverse
// transpose of the world matrix alone is kept per node (see there).
//
// Threads: the render thread only.
class Node : public Transform, public Ref {
    friend class Scene;
    friend class MeshSkin;

  public:
    enum Type { NODE = 1, JOINT };

    // A new node (count 1); a null id gives the empty id.
    static Node* create(const char* id = nullptr);

    const char* getTypeName() const { return "Node"; }
    virtual Type getType() const;

    const char* getId() const { return _id.c_str(); }
    // A null id leaves the id unchanged.
    void setId(const char* id);
    // The id without its last "__<digit>..." suffix (the name the picker shows).
    std::string getName() const;

    // Moves child to the end of this node's children (from its parent or scene). Nothing when
    // this node is already its parent, or when child is this node or one of its ancestors.
    virtual void addChild(Node* child);
    // Nothing unless child is a child of this node; then one reference is given back.
    virtual void removeChild(Node* child);
    virtual void removeAllChildren();
    // Unlinks this node from its parent's children (not from a scene); takes no reference.
    void remove();

    Node* getFirstChild() const { return _firstChild; }
    Node* getNextSibling() const { return _nextSibling; }
    Node* getPreviousSibling() const { return _prevSibling; }
    Node* getParent() const { return _parent; }
    unsigned int getChildCount() const { return _childCount; }
    Node* getRootNode() const;
    // The node's own scene, else its parent's, else null.
    virtual Scene* getScene() const;

    // The first match among the following siblings, then the children, then (recursive) each
    // child's findNode. Without exactMatch an id matches when it begins with `id`.
    Node* findNode(const char* id, bool recursive = true, bool exactMatch = true) const;
    // Appends the matching children and (recursive) their subtrees' matches; returns how many.
    unsigned int findNodes(const char* id, std::vector<Node*>& nodes, bool recursive = true,
                           bool exactMatch = true) const;

    // A tag name looked up once, for passes that ask every node of every frame about the same
    // few tags: hasTag with a key is a bit test. Names get bits process-wide in the order they are
    // first seen; once the bits run out, a key falls back to the lookup by name.
    class TagKey {
      public:
        explicit TagKey(const char* name);
        const std::string& name() const { return _name; }

      private:
        friend class Node;
        std::string _name;
        int _bit;
    };

    // A null value removes the tag; the map goes with the last tag.
    void setTag(const char* name, const char* value = "");
    bool hasTag(const char* name) const;
    bool hasTag(const TagKey& key) const {
        if (key._bit >= 0) return (_tagBits >> key._bit) & 1u;
        return hasTag(key._name.c_str());
    }
    // Null when the tag is missing.
    const char* getTag(const char* name) const;

    void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }
    bool isEnabledInHierarchy() const;

    void update(float elapsedTime);

    Drawable* getDrawable() const { return _drawable; }
    void setDrawable(Drawable* drawable);
    Camera* getCamera() const { return _camera; }
    void setCamera(Camera* camera);
    Light* getLight() const { return _light; }
    void setLight(Light* light);

    // Stored without a reference; never read by the engine.
    Ref* getUserObject() const { return _userObject; }
    void setUserObject(Ref* userObject) { _userObject = userObject; }
    void* getUserPointer() const { return _userPointer; }
    void setUserPointer(void* pointer) { _userPointer = pointer; }

    const Matrix& getInitialWorldMatrix() const { return _initialWorldMatrix; }
    void setInitialWorldMatrix(const Matrix& matrix) { _initialWorldMatrix = matrix; }
    // Null until set.
    const Matrix* getInverseBindPose() const { return _inverseBindPose; }
    void setInverseBindPose(const Matrix& matrix);

    // The node's own animation, else one of its model's shared material's parameters, else the
    // first in the children's subtrees (depth first); null when none.
    Animation* getAnimation(const char* id = nullptr) const;

    // Parent world × local × geometric transform, recomputed (with the whole subtree) only
    // after a change.
    const Matrix& getWorldMatrix() const {
        if (_dirtyBits & NODE_DIRTY_WORLD) return updateWorldMatrix();
        return _hasGeometric ? _worldWithGeometric : _world;
    }
    // The active camera's matrices; identity without a scene or an active camera.
    const Matrix& getViewMatrix() const;
    const Matrix& getInverseViewMatrix() const;
    const Matrix& getProjectionMatrix() const;
    const Matrix& getViewProjectionMatrix() const;
    const Matrix& getInverseViewProjectionMatrix() const;
    // Shared results (see the class comment).
    const Matrix& getWorldViewMatrix() const;
    const Matrix& getWorldViewProjectionMatrix() const;
    // The node's own result, kept until its world matrix is recomputed. A singular world matrix
    // (a node scaled to zero) has no inverse: it gives the identity, whatever was drawn before.
    const Matrix& getInverseTransposeWorldMatrix() const;
    // Shared (see the class comment); the identity for a singular view × world.
    const Matrix& getInverseTransposeWorldViewMatrix() const;

    Vector3 getTranslationWorld() const;
    Vector3 getTranslationView() const;
    Vector3 getForwardVectorWorld() const;
    Vector3 getForwardVectorView() const;
    Vector3 getRightVectorWorld() const;
    Vector3 getUpVectorWorld() const;
    // The zero vector without a scene, an active camera or a camera node.
    Vector3 getActiveCameraTranslationWorld() const;
    Vector3 getActiveCameraTranslationView() const;

    // World space for an unskinned model; see updateBounds.
    const BoundingSphere& getBoundingSphere() const {
        if (_dirtyBits & NODE_DIRTY_BOUNDS) refreshBounds();
        return _bounds;
    }
    const BoundingBox& getBoundingBox() const {
        if (_dirtyBits & NODE_DIRTY_BOUNDS) refreshBounds();
        return _boundingBox;
    }

    // A deep copy of this node and its subtree (count 1): drawables, cameras, lights, skins and
    // method bindings are cloned and retargeted to the cloned nodes.
    Node* clone() const;

    // True for a joint held by more than one skin.
    virtual bool isMultiSkinLink() const;
    // Writes the first three rows of a × world × inverse bind pose × b into out[0..2]; the
    // product is cached until the node moves (recomputed every time for a multi-skin link).
    void updateLinkMatrix(const Matrix& a, const Matrix& b, Vector4* out);

    // Sets the bounds-dirty bit on this node and every ancestor.
    void setBoundsDirty();

  protected:
    enum DirtyBit : unsigned int {
        NODE_DIRTY_WORLD = 1,
        NODE_DIRTY_BOUNDS = 2,
        NODE_DIRTY_HIERARCHY = 4,
        NODE_DIRTY_INVERSE_TRANSPOSE = 8
    };

    explicit Node(const char* id);
    ~Node() override;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    virtual Node* cloneSingleNode(NodeCloneContext& context) const;
    Node* cloneRecursive(NodeCloneContext& context) const;
    void cloneInto(Node* node, NodeCloneContext& context) const;

    void transformChanged() override;
    void hierarchyChanged();

    // Every skin that uses this node as a joint, once per slot (a joint of any type, a plain
    // node too): the skins hold no reference, so the node empties their slots when it goes.
    std::vector<MeshSkin*> _skins;

  private:
    bool isSelfOrAncestorOf(const Node* node) const;
    // Clears the bounds-dirty bit and recomputes.
    void refreshBounds() const;
    void updateBounds() const;
    // The cached world matrix without the geometric transform, brought up to date.
    const Matrix& worldMatrixForChildren() const;
    const Matrix& updateWorldMatrix() const;
    static void relinkSkins(NodeCloneContext& context);
    static void retargetBindings(NodeCloneContext& context);

    Scene* _scene = nullptr;
    std::string _id;
    Node* _firstChild = nullptr;
    Node* _nextSibling = nullptr;
    Node* _prevSibling = nullptr;
    Node* _parent = nullptr;
    unsigned int _childCount = 0;
    bool _enabled = true;
    // Transparent ordering: render passes ask `hasTag` for every node of every frame, and a
    // lookup by a C string must not build a temporary string each time.
    using TagMap = std::map<std::string, std::string, std::less<>>;
    TagMap* _tags = nullptr;
    // One bit per tag whose name has a bit (see TagKey), set while the tag is in the map.
    std::uint64_t _tagBits = 0;
    Drawable* _drawable = nullptr;
    Camera* _camera = nullptr;
    Light* _light = nullptr;
    Ref* _userObject = nullptr;
    void* _userPointer = nullptr;
    // The dirty bits beside the cached results: a clean read touches one cache line.
    mutable unsigned int _dirtyBits =
        NODE_DIRTY_WORLD | NODE_DIRTY_BOUNDS | NODE_DIRTY_HIERARCHY | NODE_DIRTY_INVERSE_TRANSPOSE;
    mutable bool _hasGeometric = false;
    mutable BoundingSphere _bounds;
    mutable Matrix _world;
    // _world × the geometric transform, used when that is not the identity.
    mutable Matrix _worldWithGeometric;
    Matrix _initialWorldMatrix;
    mutable BoundingBox _boundingBox;
    // Transpose of the inverse of getWorldMatrix(), valid while NODE_DIRTY_INVERSE_TRANSPOSE is
    // clear; every recomputation of the world matrix sets that bit.
    mutable Matrix _inverseTransposeWorld;
    Matrix* _inverseBindPose = nullptr;
    Matrix* _linkMatrix = nullptr;
    bool _linkMatrixDirty = true;
};

}  // namespace gameplay
