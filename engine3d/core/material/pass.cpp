#include "engine3d/core/material/pass.h"

#include "engine3d/core/effect/effect.h"
#include "engine3d/core/effect/vertex_attribute_binding.h"
#include "engine3d/core/material/technique.h"

namespace gameplay {

Pass::Pass(const char* id, Technique* technique)
    : _id(id != nullptr ? id : ""), _technique(technique) {
    _parent = technique;
}

Pass::~Pass() {
    if (_effect != nullptr) _effect->release();
    if (_vaBinding != nullptr) _vaBinding->release();
}

bool Pass::initialize(const char* vshPath, const char* fshPath, const char* defines,
                      const char* fragmentSource, const char* fragmentKey) {
    if (_effect != nullptr) {
        _effect->release();
        _effect = nullptr;
    }
    setVertexAttributeBinding(nullptr);
    if (vshPath == nullptr || fshPath == nullptr) return false;
    _effect = Effect::createFromFile(vshPath, fshPath, defines, fragmentSource, fragmentKey);
    return _effect != nullptr;
}

void Pass::setVertexAttributeBinding(VertexAttributeBinding* binding) {
    if (_vaBinding == binding) return;
    if (binding != nullptr) binding->addRef();
    if (_vaBinding != nullptr) _vaBinding->release();
    _vaBinding = binding;
}

void Pass::bind() {
    if (_effect == nullptr) return;
    _effect->bind();
    RenderState::bind(this);
    if (_vaBinding != nullptr) _vaBinding->bind();
}

void Pass::rebindVertexLayout() {
    if (_effect == nullptr) return;
    if (_vaBinding != nullptr) _vaBinding->bind();
}

void Pass::unbind() {
    if (_vaBinding != nullptr) _vaBinding->unbind();
}

Pass* Pass::clone(Technique* technique, NodeCloneContext& context) const {
    auto* copy = new Pass(_id.c_str(), technique);
    copy->_effect = _effect;
    if (_effect != nullptr) _effect->addRef();
    RenderState::cloneInto(copy, context);
    return copy;
}

}  // namespace gameplay
