#include "engine3d/core/material/technique.h"

#include <cstring>

#include "engine3d/core/material/material.h"
#include "engine3d/core/material/pass.h"

namespace gameplay {

Technique::Technique(const char* id, Material* material)
    : _id(id != nullptr ? id : ""), _material(material) {
    _parent = material;
}

Technique::~Technique() {
    releasePasses();
}

void Technique::releasePasses() {
    for (Pass* pass : _passes) pass->release();
    _passes.clear();
}

Pass* Technique::getPassByIndex(unsigned int index) const {
    return index < _passes.size() ? _passes[index] : nullptr;
}

Pass* Technique::getPass(const char* id) const {
    if (id == nullptr) return nullptr;
    for (Pass* pass : _passes) {
        if (std::strcmp(pass->getId(), id) == 0) return pass;
    }
    return nullptr;
}

void Technique::setNodeBinding(Node* node) {
    RenderState::setNodeBinding(node);
    for (Pass* pass : _passes) pass->setNodeBinding(node);
}

Technique* Technique::clone(Material* material, NodeCloneContext& context) const {
    auto* copy = new Technique(_id.c_str(), material);
    for (Pass* pass : _passes) copy->_passes.push_back(pass->clone(copy, context));
    RenderState::cloneInto(copy, context);
    return copy;
}

}  // namespace gameplay
