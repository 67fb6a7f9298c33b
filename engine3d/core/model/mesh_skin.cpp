#include "engine3d/core/model/mesh_skin.h"

#include <algorithm>
#include <cstring>

#include "engine3d/core/model/joint.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/node_clone_context.h"

namespace gameplay {

namespace {

void removeOneEntry(std::vector<MeshSkin*>& skins, MeshSkin* skin) {
    auto it = std::find(skins.begin(), skins.end(), skin);
    if (it != skins.end()) skins.erase(it);
}

}  // namespace

MeshSkin::~MeshSkin() {
    clearJoints();
    // After the joints let go of this skin: a held joint going now must not call back.
    for (Node* node : _heldNodes) node->release();
}

void MeshSkin::holdNode(Node* node) {
    if (node != nullptr) _heldNodes.push_back(node);
}

void MeshSkin::setBindShape(const float* matrix) {
    _bindShape.set(matrix);
}

void MeshSkin::clearJoints() {
    // A joint must not keep reading a skin that is gone or no longer holds it.
    for (Node* node : _joints) {
        if (node != nullptr) removeOneEntry(node->_skins, this);
    }
    _joints.clear();
    _rootJoints.clear();
    _paletteDirty = true;
}

void MeshSkin::forgetJoint(Node* joint) {
    std::replace(_joints.begin(), _joints.end(), joint, static_cast<Node*>(nullptr));
    _paletteDirty = true;
    _rootJoints.erase(std::remove(_rootJoints.begin(), _rootJoints.end(), joint), _rootJoints.end());
}

void MeshSkin::setJointCount(unsigned int jointCount) {
    clearJoints();
    _joints.assign(jointCount, nullptr);
    _matrixPalette.clear();
    _matrixPalette.shrink_to_fit();
    _matrixPalette.reserve(static_cast<std::size_t>(jointCount) * 3);
    for (unsigned int i = 0; i < jointCount; ++i) {
        _matrixPalette.emplace_back(1.0f, 0.0f, 0.0f, 0.0f);
        _matrixPalette.emplace_back(0.0f, 1.0f, 0.0f, 0.0f);
        _matrixPalette.emplace_back(0.0f, 0.0f, 1.0f, 0.0f);
    }
}

Node* MeshSkin::getJoint(unsigned int index) const {
    return index < _joints.size() ? _joints[index] : nullptr;
}

Node* MeshSkin::getJoint(const char* id) const {
    if (id == nullptr) return nullptr;
    for (Node* joint : _joints) {
        if (joint != nullptr && std::strcmp(joint->getId(), id) == 0) return joint;
    }
    return nullptr;
}

unsigned int MeshSkin::getJointIndex(Node* node) const {
    auto it = std::find(_joints.begin(), _joints.end(), node);
    return it != _joints.end() ? static_cast<unsigned int>(it - _joints.begin())
                               : static_cast<unsigned int>(-1);
}

void MeshSkin::setJoint(Node* node, unsigned int index) {
    if (index >= _joints.size()) return;
    if (Node* old = _joints[index]) removeOneEntry(old->_skins, this);
    _joints[index] = node;
    if (node != nullptr) node->_skins.push_back(this);
    _paletteDirty = true;
}

void MeshSkin::addRootJoint(Node* node) {
    if (node == nullptr) return;
    if (std::find(_rootJoints.begin(), _rootJoints.end(), node) != _rootJoints.end()) return;
    _rootJoints.push_back(node);
}

Vector4* MeshSkin::getMatrixPalette() const {
    if (_matrixPalette.empty()) return nullptr;
    Node* node = _model != nullptr ? _model->getNode() : nullptr;
    if (node != nullptr) {
        // Nothing the rows are made of changed: every joint would answer its cached link matrix
        // (a joint of several skins would compute the same product again).
        const Matrix& world = node->getWorldMatrix();
        const Matrix& bindShape = node->getInitialWorldMatrix();
        if (!_paletteDirty && node == _paletteNode &&
            std::memcmp(world.m, _paletteWorld.m, sizeof(world.m)) == 0 &&
            std::memcmp(bindShape.m, _paletteInitialWorld.m, sizeof(bindShape.m)) == 0) {
            return _matrixPalette.data();
        }
        _paletteDirty = false;
        _paletteNode = node;
        _paletteWorld = world;
        _paletteInitialWorld = bindShape;
        Matrix toModel;
        world.invert(&toModel);
        for (std::size_t i = 0; i < _joints.size(); ++i) {
            // An empty slot (an unresolved joint, or one outside a cloned subtree) keeps its
            // identity rows.
            if (_joints[i] != nullptr) {
                _joints[i]->updateLinkMatrix(toModel, bindShape, &_matrixPalette[i * 3]);
            }
        }
    }
    return _matrixPalette.data();
}

MeshSkin* MeshSkin::clone(NodeCloneContext& context) const {
    auto* copy = new MeshSkin();
    copy->_bindShape = _bindShape;
    context.addMeshSkinAndClone(const_cast<MeshSkin*>(this), copy);
    return copy;
}

void MeshSkin::transformChanged(Transform* /*transform*/, long cookie) {
    if (cookie != 1 || _model == nullptr) return;
    if (Node* node = _model->getNode()) node->setBoundsDirty();
}

}  // namespace gameplay
