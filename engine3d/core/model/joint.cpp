#include "engine3d/core/model/joint.h"

#include <algorithm>

#include "engine3d/core/model/mesh_skin.h"
#include "engine3d/core/model/model.h"

namespace gameplay {

Joint::Joint(const char* id) : Node(id) {}

Joint* Joint::create(const char* id) {
    return new Joint(id);
}

Node::Type Joint::getType() const {
    return JOINT;
}

Scene* Joint::getScene() const {
    for (MeshSkin* skin : _skins) {
        Model* model = skin->getModel();
        Node* node = model != nullptr ? model->getNode() : nullptr;
        if (node == nullptr) continue;
        if (Scene* scene = node->getScene()) return scene;
    }
    return Node::getScene();
}

bool Joint::isMultiSkinLink() const {
    return _skins.size() > 1;
}

}  // namespace gameplay
