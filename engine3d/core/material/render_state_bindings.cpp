// The parameters, automatic bindings and drawing of one material level.

#include <algorithm>
#include <cstring>

#include "engine3d/core/material/material_parameter.h"
#include "engine3d/core/material/pass.h"
#include "engine3d/core/material/render_state.h"
#include "engine3d/core/model/mesh_skin.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"

namespace gameplay {

namespace {

const char* const kAutoBindingNames[] = {nullptr,
                                         "WORLD_MATRIX",
                                         "VIEW_MATRIX",
                                         "PROJECTION_MATRIX",
                                         "WORLD_VIEW_MATRIX",
                                         "VIEW_PROJECTION_MATRIX",
                                         "WORLD_VIEW_PROJECTION_MATRIX",
                                         "INVERSE_TRANSPOSE_WORLD_MATRIX",
                                         "INVERSE_TRANSPOSE_WORLD_VIEW_MATRIX",
                                         "CAMERA_WORLD_POSITION",
                                         "CAMERA_VIEW_POSITION",
                                         "MATRIX_PALETTE",
                                         "SCENE_AMBIENT_COLOR"};

MeshSkin* skinOf(const Node* node) {
    Drawable* drawable = node != nullptr ? node->getDrawable() : nullptr;
    return drawable != nullptr ? drawable->getSkin() : nullptr;
}

}  // namespace

std::vector<RenderState::AutoBindingResolver*>& RenderState::customAutoBindingResolvers() {
    static auto* resolvers = new std::vector<AutoBindingResolver*>();
    return *resolvers;
}

RenderState::AutoBindingResolver::AutoBindingResolver() {
    customAutoBindingResolvers().push_back(this);
}

RenderState::AutoBindingResolver::~AutoBindingResolver() {
    auto& resolvers = customAutoBindingResolvers();
    auto it = std::find(resolvers.begin(), resolvers.end(), this);
    if (it != resolvers.end()) resolvers.erase(it);
}

const char* RenderState::autoBindingToString(AutoBinding autoBinding) {
    const auto index = static_cast<unsigned int>(autoBinding);
    return index < std::size(kAutoBindingNames) ? kAutoBindingNames[index] : "";
}

RenderState::~RenderState() {
    for (MaterialParameter* parameter : _parameters) parameter->release();
    if (_state != nullptr) _state->release();
}

// --- Parameters ------------------------------------------------------------------------------

MaterialParameter* RenderState::getParameter(const char* name) {
    const char* wanted = name != nullptr ? name : "";
    for (MaterialParameter* parameter : _parameters) {
        if (std::strcmp(parameter->getName(), wanted) == 0) return parameter;
    }
    MaterialParameter* parameter = MaterialParameter::create(wanted);
    _parameters.push_back(parameter);
    return parameter;
}

MaterialParameter* RenderState::getParameterByIndex(unsigned int index) const {
    return index < _parameters.size() ? _parameters[index] : nullptr;
}

void RenderState::addParameter(MaterialParameter* parameter) {
    if (parameter == nullptr) return;
    parameter->addRef();
    _parameters.push_back(parameter);
}

void RenderState::removeParameter(const char* name) {
    if (name == nullptr) return;
    auto it = std::find_if(_parameters.begin(), _parameters.end(), [name](MaterialParameter* p) {
        return std::strcmp(p->getName(), name) == 0;
    });
    if (it == _parameters.end()) return;
    MaterialParameter* parameter = *it;
    _parameters.erase(it);
    parameter->release();
}

// --- State block -----------------------------------------------------------------------------

RenderState::StateBlock* RenderState::getStateBlock() {
    if (_state == nullptr) _state = StateBlock::create();
    return _state;
}

void RenderState::setStateBlock(StateBlock* state) {
    if (_state == state) return;
    if (state != nullptr) state->addRef();
    if (_state != nullptr) _state->release();
    _state = state;
}

// --- Automatic bindings ----------------------------------------------------------------------

void RenderState::setParameterAutoBinding(const char* name, AutoBinding autoBinding) {
    setParameterAutoBinding(name, autoBindingToString(autoBinding));
}

void RenderState::setParameterAutoBinding(const char* name, const char* autoBinding) {
    if (name == nullptr) return;
    if (autoBinding == nullptr) {
        _autoBindings.erase(name);
        return;
    }
    _autoBindings[name] = autoBinding;
    if (_nodeBinding != nullptr) applyAutoBinding(name, autoBinding);
}

void RenderState::setNodeBinding(Node* node) {
    if (_nodeBinding == node) return;
    _nodeBinding = node;
    if (node == nullptr) return;
    // A resolver may add or remove bindings: the entries are copied first.
    const std::map<std::string, std::string> bindings = _autoBindings;
    for (const auto& [name, binding] : bindings) applyAutoBinding(name.c_str(), binding.c_str());
}

void RenderState::applyAutoBinding(const char* uniformName, const char* autoBinding) {
    MaterialParameter* parameter = getParameter(uniformName);
    bool bound = false;
    auto& resolvers = customAutoBindingResolvers();
    for (std::size_t i = 0; i < resolvers.size() && !bound; ++i) {
        bound = resolvers[i]->resolveAutoBinding(autoBinding, _nodeBinding, parameter);
    }

    if (!bound) {
        using MatrixGetter = const Matrix& (RenderState::*)() const;
        static const std::pair<const char*, MatrixGetter> kMatrices[] = {
            {"WORLD_MATRIX", &RenderState::autoBindingGetWorldMatrix},
            {"VIEW_MATRIX", &RenderState::autoBindingGetViewMatrix},
            {"PROJECTION_MATRIX", &RenderState::autoBindingGetProjectionMatrix},
            {"WORLD_VIEW_MATRIX", &RenderState::autoBindingGetWorldViewMatrix},
            {"VIEW_PROJECTION_MATRIX", &RenderState::autoBindingGetViewProjectionMatrix},
            {"WORLD_VIEW_PROJECTION_MATRIX", &RenderState::autoBindingGetWorldViewProjectionMatrix},
            {"INVERSE_TRANSPOSE_WORLD_MATRIX",
             &RenderState::autoBindingGetInverseTransposeWorldMatrix},
            {"INVERSE_TRANSPOSE_WORLD_VIEW_MATRIX",
             &RenderState::autoBindingGetInverseTransposeWorldViewMatrix}};
        for (const auto& [name, getter] : kMatrices) {
            if (std::strcmp(autoBinding, name) == 0) {
                parameter->bindValue(this, getter);
                bound = true;
                break;
            }
        }
        if (bound) {
        } else if (std::strcmp(autoBinding, "CAMERA_WORLD_POSITION") == 0) {
            parameter->bindValue(this, &RenderState::autoBindingGetCameraWorldPosition);
            bound = true;
        } else if (std::strcmp(autoBinding, "CAMERA_VIEW_POSITION") == 0) {
            parameter->bindValue(this, &RenderState::autoBindingGetCameraViewPosition);
            bound = true;
        } else if (std::strcmp(autoBinding, "MATRIX_PALETTE") == 0) {
            parameter->bindValue(this, &RenderState::autoBindingGetMatrixPalette,
                                 &RenderState::autoBindingGetMatrixPaletteSize);
            bound = true;
        } else if (std::strcmp(autoBinding, "SCENE_AMBIENT_COLOR") == 0) {
            parameter->bindValue(this, &RenderState::autoBindingGetAmbientColor);
            bound = true;
        }
    }

    // Cloning leaves such bindings out: the clone makes its own for its node.
    if (bound) {
        if (MethodBinding* binding = parameter->getMethodBinding()) binding->_automatic = true;
    }
}

const Matrix& RenderState::autoBindingGetWorldMatrix() const {
    return _nodeBinding != nullptr ? _nodeBinding->getWorldMatrix() : Matrix::identity();
}
const Matrix& RenderState::autoBindingGetViewMatrix() const {
    return _nodeBinding != nullptr ? _nodeBinding->getViewMatrix() : Matrix::identity();
}
const Matrix& RenderState::autoBindingGetProjectionMatrix() const {
    return _nodeBinding != nullptr ? _nodeBinding->getProjectionMatrix() : Matrix::identity();
}
const Matrix& RenderState::autoBindingGetWorldViewMatrix() const {
    return _nodeBinding != nullptr ? _nodeBinding->getWorldViewMatrix() : Matrix::identity();
}
const Matrix& RenderState::autoBindingGetViewProjectionMatrix() const {
    return _nodeBinding != nullptr ? _nodeBinding->getViewProjectionMatrix() : Matrix::identity();
}
const Matrix& RenderState::autoBindingGetWorldViewProjectionMatrix() const {
    return _nodeBinding != nullptr ? _nodeBinding->getWorldViewProjectionMatrix()
                                   : Matrix::identity();
}
const Matrix& RenderState::autoBindingGetInverseTransposeWorldMatrix() const {
    return _nodeBinding != nullptr ? _nodeBinding->getInverseTransposeWorldMatrix()
                                   : Matrix::identity();
}
const Matrix& RenderState::autoBindingGetInverseTransposeWorldViewMatrix() const {
    return _nodeBinding != nullptr ? _nodeBinding->getInverseTransposeWorldViewMatrix()
                                   : Matrix::identity();
}
Vector3 RenderState::autoBindingGetCameraWorldPosition() const {
    return _nodeBinding != nullptr ? _nodeBinding->getActiveCameraTranslationWorld()
                                   : Vector3::zero();
}
Vector3 RenderState::autoBindingGetCameraViewPosition() const {
    return _nodeBinding != nullptr ? _nodeBinding->getActiveCameraTranslationView()
                                   : Vector3::zero();
}
const Vector4* RenderState::autoBindingGetMatrixPalette() const {
    MeshSkin* skin = skinOf(_nodeBinding);
    return skin != nullptr ? skin->getMatrixPalette() : nullptr;
}
unsigned int RenderState::autoBindingGetMatrixPaletteSize() const {
    MeshSkin* skin = skinOf(_nodeBinding);
    return skin != nullptr ? skin->getMatrixPaletteSize() : 0;
}
const Vector3& RenderState::autoBindingGetAmbientColor() const {
    Scene* scene = _nodeBinding != nullptr ? _nodeBinding->getScene() : nullptr;
    return scene != nullptr ? scene->getAmbientColor() : Vector3::zero();
}

// --- Drawing and cloning ---------------------------------------------------------------------

void RenderState::bind(Pass* pass) {
    // What no level sets goes back to its default; then each level applies its own.
    std::int64_t overrideBits = 0;
    RenderState* levels[8];
    std::size_t levelCount = 0;
    for (RenderState* level = this; level != nullptr && levelCount < std::size(levels);
         level = level->_parent) {
        if (level->_state != nullptr) overrideBits |= level->_state->getBits();
        levels[levelCount++] = level;
    }
    StateBlock::restore(overrideBits);

    Effect* effect = pass->getEffect();
    while (levelCount > 0) {
        RenderState* level = levels[--levelCount];
        for (MaterialParameter* parameter : level->_parameters) parameter->bind(effect);
        if (level->_state != nullptr) level->_state->bindNoRestore();
    }
}

void RenderState::cloneInto(RenderState* state, NodeCloneContext& context) const {
    for (const auto& [name, binding] : _autoBindings) {
        state->setParameterAutoBinding(name.c_str(), binding.c_str());
    }
    for (MaterialParameter* parameter : _parameters) {
        MethodBinding* binding = parameter->getMethodBinding();
        if (binding != nullptr && binding->isAutomatic()) continue;
        parameter->cloneInto(state->getParameter(parameter->getName()), context);
    }
    if (_state != nullptr) _state->cloneInto(state->getStateBlock());
}

}  // namespace gameplay
