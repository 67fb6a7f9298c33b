#include "engine3d/core/scene/node.h"

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "engine3d/core/material/material.h"
#include "engine3d/core/material/material_parameter.h"
#include "engine3d/core/material/method_binding.h"
#include "engine3d/core/model/drawable.h"
#include "engine3d/core/model/joint.h"
#include "engine3d/core/model/mesh_skin.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/light.h"
#include "engine3d/core/scene/node_clone_context.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/graphics/mesh.h"

namespace gameplay {

namespace {

bool idMatches(const std::string& nodeId, const char* id, bool exactMatch) {
    if (exactMatch) return nodeId == id;
    return nodeId.compare(0, std::strlen(id), id) == 0;
}

Camera* activeCameraOf(const Node* node) {
    Scene* scene = node->getScene();
    return scene != nullptr ? scene->getActiveCamera() : nullptr;
}

Ref* asRef(Drawable* drawable) {
    return dynamic_cast<Ref*>(drawable);
}

// The matrix that carries normals: transpose of the inverse. A singular matrix (a zero scale)
// flattens everything it draws and has no inverse; it gives the identity, so that what such a
// node binds never depends on what was computed before it.
void inverseTransposeOf(const Matrix& matrix, Matrix* dst) {
    if (!matrix.invert(dst)) {
        *dst = Matrix::identity();
        return;
    }
    dst->transpose();
}

}  // namespace

Node::Node(const char* id) {
    if (id != nullptr) _id = id;
}

Node::~Node() {
    for (MeshSkin* skin : _skins) skin->forgetJoint(this);
    // Children are unlinked without notifying: this node is going and nobody reads its matrices.
    while (Node* child = _firstChild) {
        _firstChild = child->_nextSibling;
        child->_parent = nullptr;
        child->_nextSibling = nullptr;
        child->_prevSibling = nullptr;
        if (_firstChild != nullptr) _firstChild->_prevSibling = nullptr;
        --_childCount;
        child->release();
    }
    if (_drawable != nullptr) {
        _drawable->setNode(nullptr);
        if (Ref* ref = asRef(_drawable)) ref->release();
    }
    if (_camera != nullptr) {
        _camera->setNode(nullptr);
        _camera->release();
    }
    if (_light != nullptr) {
        _light->setNode(nullptr);
        _light->release();
    }
    delete _tags;
    delete _inverseBindPose;
    delete _linkMatrix;
}

Node* Node::create(const char* id) {
    return new Node(id);
}

Node::Type Node::getType() const {
    return NODE;
}

void Node::setId(const char* id) {
    if (id != nullptr) _id = id;
}

std::string Node::getName() const {
    // Position 0 never ends a name: "__3" stays whole.
    for (std::size_t i = _id.size() >= 3 ? _id.size() - 3 : 0; i >= 1; --i) {
        if (_id[i] == '_' && _id[i + 1] == '_' &&
            std::isdigit(static_cast<unsigned char>(_id[i + 2]))) {
            return _id.substr(0, i);
        }
    }
    return _id;
}

// --- Tree ------------------------------------------------------------------------------------

bool Node::isSelfOrAncestorOf(const Node* node) const {
    for (const Node* at = node; at != nullptr; at = at->_parent) {
        if (at == this) return true;
    }
    return false;
}

void Node::addChild(Node* child) {
    if (child == nullptr || child->_parent == this) return;
    // A node below itself would make every walk of the tree endless.
    if (child->isSelfOrAncestorOf(this)) return;

    child->addRef();
    if (child->_parent != nullptr) {
        child->_parent->removeChild(child);
    } else if (child->_scene != nullptr) {
        child->_scene->removeNode(child);
    }

    if (_firstChild == nullptr) {
        _firstChild = child;
    } else {
        Node* last = _firstChild;
        while (last->_nextSibling != nullptr) last = last->_nextSibling;
        last->_nextSibling = child;
        child->_prevSibling = last;
    }
    child->_parent = this;
    ++_childCount;
    setBoundsDirty();

    if (_dirtyBits & NODE_DIRTY_HIERARCHY) hierarchyChanged();
}

void Node::removeChild(Node* child) {
    if (child == nullptr || child->_parent != this) return;
    child->remove();
    child->release();
}

void Node::removeAllChildren() {
    _dirtyBits &= ~NODE_DIRTY_HIERARCHY;
    while (_firstChild != nullptr) removeChild(_firstChild);
    _dirtyBits |= NODE_DIRTY_HIERARCHY;
    hierarchyChanged();
}

void Node::remove() {
    // A top-level node's sibling links belong to its scene, which unlinks it itself.
    Node* parent = _parent;
    if (parent == nullptr) return;
    if (_prevSibling != nullptr) _prevSibling->_nextSibling = _nextSibling;
    if (_nextSibling != nullptr) _nextSibling->_prevSibling = _prevSibling;
    if (parent->_firstChild == this) parent->_firstChild = _nextSibling;
    --parent->_childCount;
    _nextSibling = nullptr;
    _prevSibling = nullptr;
    _parent = nullptr;
    if (parent->_dirtyBits & NODE_DIRTY_HIERARCHY) parent->hierarchyChanged();
    // The cached world matrix still holds the old parent's.
    transformChanged();
}

void Node::hierarchyChanged() {
    _dirtyBits |= NODE_DIRTY_HIERARCHY;
    transformChanged();
}

Node* Node::getRootNode() const {
    const Node* node = this;
    while (node->_parent != nullptr) node = node->_parent;
    return const_cast<Node*>(node);
}

Scene* Node::getScene() const {
    if (_scene != nullptr) return _scene;
    return _parent != nullptr ? _parent->getScene() : nullptr;
}

Node* Node::findNode(const char* id, bool recursive, bool exactMatch) const {
    if (id == nullptr) return nullptr;
    for (Node* sibling = _nextSibling; sibling != nullptr; sibling = sibling->_nextSibling) {
        if (idMatches(sibling->_id, id, exactMatch)) return sibling;
    }
    for (Node* child = _firstChild; child != nullptr; child = child->_nextSibling) {
        if (idMatches(child->_id, id, exactMatch)) return child;
    }
    if (recursive) {
        for (Node* child = _firstChild; child != nullptr; child = child->_nextSibling) {
            if (Node* match = child->findNode(id, true, exactMatch)) return match;
        }
    }
    return nullptr;
}

unsigned int Node::findNodes(const char* id, std::vector<Node*>& nodes, bool recursive,
                             bool exactMatch) const {
    if (id == nullptr) return 0;
    unsigned int found = 0;
    for (Node* child = _firstChild; child != nullptr; child = child->_nextSibling) {
        if (idMatches(child->_id, id, exactMatch)) {
            nodes.push_back(child);
            ++found;
        }
    }
    if (recursive) {
        for (Node* child = _firstChild; child != nullptr; child = child->_nextSibling) {
            found += child->findNodes(id, nodes, true, exactMatch);
        }
    }
    return found;
}

// --- Tags and state --------------------------------------------------------------------------

namespace {

// The bit of a tag name, given on first sight and kept for the process; -1 once all 64 are
// taken. Every name that is set or made into a key passes through here, so a name has the same
// bit (or none) in every node and key. Nodes live on the render thread, but models may be
// loaded elsewhere: the table has its own lock.
int tagBitOf(std::string_view name) {
    static std::mutex lock;
    static std::map<std::string, int, std::less<>> bits;
    std::lock_guard guard(lock);
    auto it = bits.find(name);
    if (it != bits.end()) return it->second;
    const int bit = bits.size() < 64 ? static_cast<int>(bits.size()) : -1;
    bits.emplace(std::string(name), bit);
    return bit;
}

}  // namespace

// A null name is taken as the empty name.
Node::TagKey::TagKey(const char* name) : _name(name != nullptr ? name : ""), _bit(tagBitOf(_name)) {}

void Node::setTag(const char* name, const char* value) {
    if (name == nullptr) return;
    const int bit = tagBitOf(name);
    if (value == nullptr) {
        if (_tags == nullptr) return;
        _tags->erase(name);
        if (bit >= 0) _tagBits &= ~(std::uint64_t{1} << bit);
        if (_tags->empty()) {
            delete _tags;
            _tags = nullptr;
        }
        return;
    }
    if (_tags == nullptr) _tags = new TagMap();
    (*_tags)[name] = value;
    if (bit >= 0) _tagBits |= std::uint64_t{1} << bit;
}

bool Node::hasTag(const char* name) const {
    return name != nullptr && _tags != nullptr && _tags->count(std::string_view(name)) != 0;
}

const char* Node::getTag(const char* name) const {
    if (name == nullptr || _tags == nullptr) return nullptr;
    auto it = _tags->find(std::string_view(name));
    return it != _tags->end() ? it->second.c_str() : nullptr;
}

bool Node::isEnabledInHierarchy() const {
    for (const Node* node = this; node != nullptr; node = node->_parent) {
        if (!node->_enabled) return false;
    }
    return true;
}

void Node::update(float /*elapsedTime*/) {}

// --- Attachments -----------------------------------------------------------------------------

void Node::setDrawable(Drawable* drawable) {
    if (_drawable != drawable) {
        if (_drawable != nullptr) {
            _drawable->setNode(nullptr);
            if (Ref* ref = asRef(_drawable)) ref->release();
        }
        _drawable = drawable;
        if (_drawable != nullptr) {
            if (Ref* ref = asRef(_drawable)) ref->addRef();
            _drawable->setNode(this);
        }
    }
    setBoundsDirty();
}

void Node::setCamera(Camera* camera) {
    if (_camera == camera) return;
    if (_camera != nullptr) {
        _camera->setNode(nullptr);
        _camera->release();
    }
    _camera = camera;
    if (_camera != nullptr) {
        _camera->addRef();
        _camera->setNode(this);
    }
}

void Node::setLight(Light* light) {
    if (_light == light) return;
    if (_light != nullptr) {
        _light->setNode(nullptr);
        _light->release();
    }
    _light = light;
    if (_light != nullptr) {
        _light->addRef();
        _light->setNode(this);
    }
    setBoundsDirty();
}

void Node::setInverseBindPose(const Matrix& matrix) {
    delete _inverseBindPose;
    _inverseBindPose = new Matrix(matrix);
    _linkMatrixDirty = true;
    for (MeshSkin* skin : _skins) skin->_paletteDirty = true;
}

Animation* Node::getAnimation(const char* id) const {
    if (Animation* animation = AnimationTarget::getAnimation(id)) return animation;
    if (auto* model = dynamic_cast<Model*>(_drawable)) {
        if (Material* material = model->getMaterial()) {
            for (unsigned int i = 0; i < material->getParameterCount(); ++i) {
                if (Animation* animation = material->getParameterByIndex(i)->getAnimation(id)) {
                    return animation;
                }
            }
        }
    }
    for (Node* child = _firstChild; child != nullptr; child = child->_nextSibling) {
        if (Animation* animation = child->getAnimation(id)) return animation;
    }
    return nullptr;
}

// --- Matrices --------------------------------------------------------------------------------

void Node::transformChanged() {
    _dirtyBits |= NODE_DIRTY_WORLD | NODE_DIRTY_BOUNDS;
    _linkMatrixDirty = true;
    for (MeshSkin* skin : _skins) skin->_paletteDirty = true;
    for (Node* child = _firstChild; child != nullptr; child = child->_nextSibling) {
        if (Transform::isTransformChangedSuspended()) {
            // A child already waiting for the resume hears of this change then.
            if (!child->isDirty(DIRTY_NOTIFY)) {
                child->transformChanged();
                child->queueForResume();
            }
        } else {
            child->transformChanged();
        }
    }
    Transform::transformChanged();
}

const Matrix& Node::worldMatrixForChildren() const {
    getWorldMatrix();
    return _world;
}

const Matrix& Node::updateWorldMatrix() const {
    _dirtyBits &= ~NODE_DIRTY_WORLD;
    _dirtyBits |= NODE_DIRTY_INVERSE_TRANSPOSE;
    if (!isStatic()) {
        if (_parent != nullptr) {
            Matrix::multiply(_parent->worldMatrixForChildren(), getMatrix(), &_world);
        } else {
            _world = getMatrix();
        }
        _hasGeometric = !_geometricTransform.isIdentity();
        if (_hasGeometric) Matrix::multiply(_world, _geometricTransform, &_worldWithGeometric);
        // One recomputation refreshes the whole subtree.
        for (Node* child = _firstChild; child != nullptr; child = child->_nextSibling) {
            child->getWorldMatrix();
        }
    }
    return _hasGeometric ? _worldWithGeometric : _world;
}

const Matrix& Node::getViewMatrix() const {
    Camera* camera = activeCameraOf(this);
    return camera != nullptr ? camera->getViewMatrix() : Matrix::identity();
}

const Matrix& Node::getInverseViewMatrix() const {
    Camera* camera = activeCameraOf(this);
    return camera != nullptr ? camera->getInverseViewMatrix() : Matrix::identity();
}

const Matrix& Node::getProjectionMatrix() const {
    Camera* camera = activeCameraOf(this);
    return camera != nullptr ? camera->getProjectionMatrix() : Matrix::identity();
}

const Matrix& Node::getViewProjectionMatrix() const {
    Camera* camera = activeCameraOf(this);
    return camera != nullptr ? camera->getViewProjectionMatrix() : Matrix::identity();
}

const Matrix& Node::getInverseViewProjectionMatrix() const {
    Camera* camera = activeCameraOf(this);
    return camera != nullptr ? camera->getInverseViewProjectionMatrix() : Matrix::identity();
}

const Matrix& Node::getWorldViewMatrix() const {
    static Matrix worldView;
    Matrix::multiply(getViewMatrix(), getWorldMatrix(), &worldView);
    return worldView;
}

const Matrix& Node::getWorldViewProjectionMatrix() const {
    static Matrix worldViewProjection;
    Matrix::multiply(getViewProjectionMatrix(), getWorldMatrix(), &worldViewProjection);
    return worldViewProjection;
}

const Matrix& Node::getInverseTransposeWorldMatrix() const {
    // Read first: a recomputed world matrix marks this result stale.
    const Matrix& world = getWorldMatrix();
    if (_dirtyBits & NODE_DIRTY_INVERSE_TRANSPOSE) {
        _dirtyBits &= ~NODE_DIRTY_INVERSE_TRANSPOSE;
        inverseTransposeOf(world, &_inverseTransposeWorld);
    }
    return _inverseTransposeWorld;
}

const Matrix& Node::getInverseTransposeWorldViewMatrix() const {
    static Matrix inverseTransposeWorldView;
    Matrix worldView;
    Matrix::multiply(getViewMatrix(), getWorldMatrix(), &worldView);
    inverseTransposeOf(worldView, &inverseTransposeWorldView);
    return inverseTransposeWorldView;
}

Vector3 Node::getTranslationWorld() const {
    Vector3 translation;
    getWorldMatrix().getTranslation(&translation);
    return translation;
}

Vector3 Node::getTranslationView() const {
    Vector3 translation = getTranslationWorld();
    getViewMatrix().transformPoint(&translation);
    return translation;
}

Vector3 Node::getForwardVectorWorld() const {
    Vector3 vector;
    getWorldMatrix().getForwardVector(&vector);
    return vector;
}

Vector3 Node::getForwardVectorView() const {
    Vector3 vector = getForwardVectorWorld();
    getViewMatrix().transformVector(&vector);
    return vector;
}

Vector3 Node::getRightVectorWorld() const {
    Vector3 vector;
    getWorldMatrix().getRightVector(&vector);
    return vector;
}

Vector3 Node::getUpVectorWorld() const {
    Vector3 vector;
    getWorldMatrix().getUpVector(&vector);
    return vector;
}

Vector3 Node::getActiveCameraTranslationWorld() const {
    Camera* camera = activeCameraOf(this);
    Node* cameraNode = camera != nullptr ? camera->getNode() : nullptr;
    return cameraNode != nullptr ? cameraNode->getTranslationWorld() : Vector3::zero();
}

Vector3 Node::getActiveCameraTranslationView() const {
    Camera* camera = activeCameraOf(this);
    Node* cameraNode = camera != nullptr ? camera->getNode() : nullptr;
    return cameraNode != nullptr ? cameraNode->getTranslationView() : Vector3::zero();
}

// --- Bounds ----------------------------------------------------------------------------------

void Node::setBoundsDirty() {
    for (Node* node = this; node != nullptr; node = node->_parent) {
        node->_dirtyBits |= NODE_DIRTY_BOUNDS;
    }
}

void Node::refreshBounds() const {
    _dirtyBits &= ~NODE_DIRTY_BOUNDS;
    updateBounds();
}

void Node::updateBounds() const {
    bool empty = true;
    const Matrix& world = getWorldMatrix();
    auto* model = dynamic_cast<Model*>(_drawable);
    if (model != nullptr && model->getMesh() != nullptr) {
        _bounds = model->getMesh()->getBoundingSphere();
        _boundingBox = model->getMesh()->getBoundingBox();
        empty = false;
    }

    if (_light != nullptr && _light->getLightType() == Light::POINT) {
        const float range = _light->getRange();
        const BoundingSphere sphere(Vector3::zero(), range);
        const BoundingBox box(-range, -range, -range, range, range, range);
        if (empty) {
            _bounds = sphere;
            _boundingBox = box;
        } else {
            _bounds.merge(sphere);
            _boundingBox.merge(box);
        }
        empty = false;
    } else if (model != nullptr && model->getMesh() == nullptr && model->getSkin() == nullptr) {
        _bounds.set(getTranslationWorld(), 0.0f);
        _boundingBox.set(Vector3::zero(), Vector3::zero());
    }

    // A skinned model's bounds, and a lone point light's, stay in local space.
    if (model != nullptr && !empty && model->getSkin() == nullptr) {
        _bounds.transform(world);
        _boundingBox.transform(world);
    }

    for (Node* child = _firstChild; child != nullptr; child = child->_nextSibling) {
        const BoundingSphere& childSphere = child->getBoundingSphere();
        if (childSphere.isEmpty()) continue;
        if (empty) {
            _bounds = childSphere;
            _boundingBox = child->_boundingBox;
            empty = false;
        } else {
            _bounds.merge(childSphere);
            _boundingBox.merge(child->_boundingBox);
        }
    }
}

// --- Cloning ---------------------------------------------------------------------------------

Node* Node::clone() const {
    NodeCloneContext context;
    Node* copy = cloneRecursive(context);
    relinkSkins(context);
    retargetBindings(context);
    return copy;
}

Node* Node::cloneRecursive(NodeCloneContext& context) const {
    Node* copy = cloneSingleNode(context);
    for (Node* child = _firstChild; child != nullptr; child = child->_nextSibling) {
        Node* childCopy = child->cloneRecursive(context);
        copy->addChild(childCopy);
        childCopy->release();
    }
    return copy;
}

Node* Node::cloneSingleNode(NodeCloneContext& context) const {
    Node* copy = getType() == JOINT ? Joint::create(getId()) : Node::create(getId());
    context.registerClonedNode(this, copy);
    cloneInto(copy, context);
    return copy;
}

void Node::cloneInto(Node* node, NodeCloneContext& context) const {
    Transform::cloneInto(node, context);
    if (_drawable != nullptr) {
        if (Drawable* drawable = _drawable->clone(context)) {
            node->setDrawable(drawable);
            if (Ref* ref = asRef(drawable)) ref->release();
        }
    }
    if (_camera != nullptr) {
        Camera* camera = _camera->clone(context);
        node->setCamera(camera);
        camera->release();
        context.getClonedCameras()[_camera] = camera;
    }
    if (_light != nullptr) {
        Light* light = _light->clone(context);
        node->setLight(light);
        light->release();
        context.getClonedLights()[_light] = light;
    }
    if (_tags != nullptr) {
        for (const auto& [name, value] : *_tags) node->setTag(name.c_str(), value.c_str());
    }
    node->_world = _world;
    node->_worldWithGeometric = _worldWithGeometric;
    node->_hasGeometric = _hasGeometric;
    node->_initialWorldMatrix = _initialWorldMatrix;
    node->_bounds = _bounds;
    node->_boundingBox = _boundingBox;
    if (_inverseBindPose != nullptr) node->setInverseBindPose(*_inverseBindPose);
}

void Node::relinkSkins(NodeCloneContext& context) {
    for (const auto& [source, copy] : context.getClonedMeshSkins()) {
        copy->setJointCount(source->getJointCount());
        const std::vector<Node*>& roots = source->getRootJoints();
        for (unsigned int i = 0; i < source->getJointCount(); ++i) {
            Node* joint = source->getJoint(i);
            Node* jointCopy = joint != nullptr ? context.findClonedNode(joint) : nullptr;
            // A joint outside the cloned subtree leaves its slot empty.
            if (jointCopy == nullptr) continue;
            copy->setJoint(jointCopy, i);
            for (Node* root : roots) {
                if (root == joint) copy->addRootJoint(jointCopy);
            }
        }
    }
}

void Node::retargetBindings(NodeCloneContext& context) {
    for (const auto& [source, copy] : context.getClonedMethodBindings()) {
        Ref* target = source->getBinding();
        if (auto* node = dynamic_cast<Node*>(target)) {
            if (Node* nodeCopy = context.findClonedNode(node)) copy->setBinding(nodeCopy);
        } else if (auto* camera = dynamic_cast<Camera*>(target)) {
            auto it = context.getClonedCameras().find(camera);
            if (it != context.getClonedCameras().end()) copy->setBinding(it->second);
        } else if (auto* light = dynamic_cast<Light*>(target)) {
            auto it = context.getClonedLights().find(light);
            if (it != context.getClonedLights().end()) copy->setBinding(it->second);
        }
    }
}

// --- Skinning --------------------------------------------------------------------------------

bool Node::isMultiSkinLink() const {
    return false;
}

void Node::updateLinkMatrix(const Matrix& a, const Matrix& b, Vector4* out) {
    bool compute = true;
    if (_linkMatrix == nullptr) {
        _linkMatrix = new Matrix();
        _linkMatrixDirty = false;
    } else {
        compute = isMultiSkinLink() || _linkMatrixDirty;
        _linkMatrixDirty = false;
    }
    if (compute) {
        Matrix jointToModel;
        Matrix::multiply(a, getWorldMatrix(), &jointToModel);
        Matrix bound;
        if (_inverseBindPose != nullptr) {
            Matrix::multiply(jointToModel, *_inverseBindPose, &bound);
        } else {
            bound = jointToModel;
        }
        Matrix::multiply(bound, b, _linkMatrix);
    }
    const float* m = _linkMatrix->m;
    for (int row = 0; row < 3; ++row) {
        out[row].x = m[row];
        out[row].y = m[4 + row];
        out[row].z = m[8 + row];
        out[row].w = m[12 + row];
    }
}

}  // namespace gameplay
