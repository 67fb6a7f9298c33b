#include "engine3d/core/material/material_parameter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine3d/core/animation/animation_value.h"
#include "engine3d/core/animation/curve.h"
#include "engine3d/core/effect/effect.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/node_clone_context.h"

namespace gameplay {

namespace {

// An animated float stored into an int: truncated toward zero, held inside int's range (a NaN
// gives 0).
int truncatedToInt(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483520.0f) return std::numeric_limits<int>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

using Vector3Getter = Vector3 (Node::*)() const;
using FloatGetter = float (Node::*)() const;

struct NodeGetter {
    const char* name;
    Vector3Getter vector;
    FloatGetter number;
};

// The node getters a parameter can be bound to by name.
const NodeGetter kNodeGetters[] = {
    {"&Node::getBackVector", static_cast<Vector3 (Transform::*)() const>(&Transform::getBackVector), nullptr},
    {"&Node::getDownVector", static_cast<Vector3 (Transform::*)() const>(&Transform::getDownVector), nullptr},
    {"&Node::getTranslationWorld", &Node::getTranslationWorld, nullptr},
    {"&Node::getTranslationView", &Node::getTranslationView, nullptr},
    {"&Node::getForwardVector", static_cast<Vector3 (Transform::*)() const>(&Transform::getForwardVector), nullptr},
    {"&Node::getForwardVectorWorld", &Node::getForwardVectorWorld, nullptr},
    {"&Node::getForwardVectorView", &Node::getForwardVectorView, nullptr},
    {"&Node::getLeftVector", static_cast<Vector3 (Transform::*)() const>(&Transform::getLeftVector), nullptr},
    {"&Node::getRightVector", static_cast<Vector3 (Transform::*)() const>(&Transform::getRightVector), nullptr},
    {"&Node::getRightVectorWorld", &Node::getRightVectorWorld, nullptr},
    {"&Node::getUpVector", static_cast<Vector3 (Transform::*)() const>(&Transform::getUpVector), nullptr},
    {"&Node::getUpVectorWorld", &Node::getUpVectorWorld, nullptr},
    {"&Node::getActiveCameraTranslationWorld", &Node::getActiveCameraTranslationWorld, nullptr},
    {"&Node::getActiveCameraTranslationView", &Node::getActiveCameraTranslationView, nullptr},
    {"&Node::getScaleX", nullptr, &Transform::getScaleX},
    {"&Node::getScaleY", nullptr, &Transform::getScaleY},
    {"&Node::getScaleZ", nullptr, &Transform::getScaleZ},
    {"&Node::getTranslationX", nullptr, &Transform::getTranslationX},
    {"&Node::getTranslationY", nullptr, &Transform::getTranslationY},
    {"&Node::getTranslationZ", nullptr, &Transform::getTranslationZ},
};

}  // namespace

Uniform* MethodBinding::uniform() const {
    return _parameter->_uniform;
}

MaterialParameter::MaterialParameter(const char* name) : _name(name != nullptr ? name : "") {
    _value.floatPtrValue = nullptr;
}

MaterialParameter::~MaterialParameter() {
    clearValue();
}

MaterialParameter* MaterialParameter::create(const char* name) {
    return new MaterialParameter(name);
}

void MaterialParameter::clearValue() {
    if (_type == SAMPLER) {
        if (_value.samplerValue != nullptr) _value.samplerValue->release();
    } else if (_type == SAMPLER_ARRAY) {
        for (unsigned int i = 0; i < _count; ++i) {
            if (_value.samplerArrayValue[i] != nullptr) _value.samplerArrayValue[i]->release();
        }
    }
    if (_owned) {
        switch (_type) {
            case FLOAT_ARRAY: delete[] _value.floatPtrValue; break;
            case INT_ARRAY: delete[] _value.intPtrValue; break;
            case VECTOR2: delete[] _value.vector2PtrValue; break;
            case VECTOR3: delete[] _value.vector3PtrValue; break;
            case VECTOR4: delete[] _value.vector4PtrValue; break;
            case MATRIX: delete[] _value.matrixPtrValue; break;
            case SAMPLER_ARRAY: delete[] _value.samplerArrayValue; break;
            case METHOD: _value.method->release(); break;
            default: break;
        }
        _owned = false;
        _count = 1;
    }
    _value.floatPtrValue = nullptr;
    _type = NONE;
}

Texture::Sampler* MaterialParameter::getSampler(unsigned int index) const {
    if (_type == SAMPLER) return _value.samplerValue;
    if (_type == SAMPLER_ARRAY && index < _count) return _value.samplerArrayValue[index];
    return nullptr;
}

// --- Setters ---------------------------------------------------------------------------------

void MaterialParameter::setValue(float value) {
    clearValue();
    _value.floatValue = value;
    _type = FLOAT;
}

void MaterialParameter::setValue(int value) {
    clearValue();
    _value.intValue = value;
    _type = INT;
}

template <typename T>
void MaterialParameter::setArray(Type type, const T* values, unsigned int count, bool copy) {
    // Copied before the old value goes: values may lie in it.
    T* stored = const_cast<T*>(values);
    if (copy) {
        stored = new T[count];
        std::copy(values, values + count, stored);
    }
    clearValue();
    _owned = copy;
    switch (type) {
        case FLOAT_ARRAY: _value.floatPtrValue = reinterpret_cast<float*>(stored); break;
        case INT_ARRAY: _value.intPtrValue = reinterpret_cast<int*>(stored); break;
        case VECTOR2: _value.vector2PtrValue = reinterpret_cast<Vector2*>(stored); break;
        case VECTOR3: _value.vector3PtrValue = reinterpret_cast<Vector3*>(stored); break;
        case VECTOR4: _value.vector4PtrValue = reinterpret_cast<Vector4*>(stored); break;
        default: _value.matrixPtrValue = reinterpret_cast<Matrix*>(stored); break;
    }
    _count = count;
    _type = type;
}

void MaterialParameter::setValue(const float* values, unsigned int count) {
    setArray(FLOAT_ARRAY, values, count, false);
}
void MaterialParameter::setValue(const int* values, unsigned int count) {
    setArray(INT_ARRAY, values, count, false);
}
void MaterialParameter::setValue(const Vector2* values, unsigned int count) {
    setArray(VECTOR2, values, count, false);
}
void MaterialParameter::setValue(const Vector3* values, unsigned int count) {
    setArray(VECTOR3, values, count, false);
}
void MaterialParameter::setValue(const Vector4* values, unsigned int count) {
    setArray(VECTOR4, values, count, false);
}
void MaterialParameter::setValue(const Matrix* values, unsigned int count) {
    setArray(MATRIX, values, count, false);
}
void MaterialParameter::setValue(const Vector2& value) {
    setArray(VECTOR2, &value, 1, true);
}
void MaterialParameter::setValue(const Vector3& value) {
    setArray(VECTOR3, &value, 1, true);
}
void MaterialParameter::setValue(const Vector4& value) {
    setArray(VECTOR4, &value, 1, true);
}

void MaterialParameter::setValue(const Matrix& value) {
    if (_type == MATRIX && _owned && _count == 1) {
        *_value.matrixPtrValue = value;
        return;
    }
    setArray(MATRIX, &value, 1, true);
}

void MaterialParameter::setFloatArray(const float* values, unsigned int count, bool copy) {
    setArray(FLOAT_ARRAY, values, count, copy);
}
void MaterialParameter::setIntArray(const int* values, unsigned int count, bool copy) {
    setArray(INT_ARRAY, values, count, copy);
}
void MaterialParameter::setVector2Array(const Vector2* values, unsigned int count, bool copy) {
    setArray(VECTOR2, values, count, copy);
}
void MaterialParameter::setVector3Array(const Vector3* values, unsigned int count, bool copy) {
    setArray(VECTOR3, values, count, copy);
}
void MaterialParameter::setVector4Array(const Vector4* values, unsigned int count, bool copy) {
    setArray(VECTOR4, values, count, copy);
}
void MaterialParameter::setMatrixArray(const Matrix* values, unsigned int count, bool copy) {
    setArray(MATRIX, values, count, copy);
}

void MaterialParameter::setValue(Texture::Sampler* sampler) {
    // The new reference first: the sampler may be the current value.
    if (sampler != nullptr) sampler->addRef();
    clearValue();
    _value.samplerValue = sampler;
    _type = SAMPLER;
}

void MaterialParameter::setSamplers(Texture::Sampler* const* samplers, unsigned int count,
                                    bool copy) {
    for (unsigned int i = 0; i < count; ++i) {
        if (samplers[i] != nullptr) samplers[i]->addRef();
    }
    Texture::Sampler** stored = const_cast<Texture::Sampler**>(samplers);
    if (copy) {
        stored = new Texture::Sampler*[count];
        std::copy(samplers, samplers + count, stored);
    }
    clearValue();
    _owned = copy;
    _value.samplerArrayValue = stored;
    _count = count;
    _type = SAMPLER_ARRAY;
}

void MaterialParameter::setValue(Texture::Sampler* const* samplers, unsigned int count) {
    setSamplers(samplers, count, false);
}

void MaterialParameter::setSamplerArray(Texture::Sampler* const* samplers, unsigned int count,
                                        bool copy) {
    setSamplers(samplers, count, copy);
}

Texture::Sampler* MaterialParameter::setValue(const char* texturePath, bool generateMipmaps) {
    clearValue();
    if (texturePath == nullptr) return nullptr;
    Texture::Sampler* sampler = Texture::Sampler::create(texturePath, generateMipmaps);
    if (sampler == nullptr) return nullptr;
    // The creation reference is the parameter's.
    _value.samplerValue = sampler;
    _type = SAMPLER;
    return sampler;
}

void MaterialParameter::setMethodBinding(MethodBinding* binding) {
    clearValue();
    _value.method = binding;
    _owned = true;
    _type = METHOD;
}

void MaterialParameter::bindValue(Node* node, const char* binding) {
    if (binding == nullptr) return;
    for (const NodeGetter& getter : kNodeGetters) {
        if (std::strcmp(getter.name, binding) != 0) continue;
        if (getter.vector != nullptr) {
            bindValue(node, getter.vector);
        } else {
            bindValue(node, getter.number);
        }
        return;
    }
}

// --- Binding ---------------------------------------------------------------------------------

void MaterialParameter::bind(Effect* effect) {
    if (effect == nullptr) return;
    // A name the program does not use is remembered as absent too, until the effect changes:
    // asking the driver again on every draw finds nothing new.
    if (_uniformEffect != effect->getSerial()) {
        _uniform = effect->getUniform(_name.c_str());
        _uniformEffect = effect->getSerial();
    }
    if (_uniform == nullptr) {
        _reported |= UNIFORM_NOT_FOUND;
        return;
    }
    switch (_type) {
        case FLOAT: effect->setValue(_uniform, _value.floatValue); break;
        case FLOAT_ARRAY: effect->setValue(_uniform, _value.floatPtrValue, _count); break;
        case INT: effect->setValue(_uniform, _value.intValue); break;
        case INT_ARRAY: effect->setValue(_uniform, _value.intPtrValue, _count); break;
        case VECTOR2: effect->setValue(_uniform, _value.vector2PtrValue, _count); break;
        case VECTOR3: effect->setValue(_uniform, _value.vector3PtrValue, _count); break;
        case VECTOR4: effect->setValue(_uniform, _value.vector4PtrValue, _count); break;
        case MATRIX: effect->setValue(_uniform, _value.matrixPtrValue, _count); break;
        case SAMPLER: effect->setValue(_uniform, _value.samplerValue); break;
        case SAMPLER_ARRAY: effect->setValue(_uniform, _value.samplerArrayValue, _count); break;
        case METHOD: _value.method->setValue(effect); break;
        case NONE: _reported |= PARAMETER_VALUE_NOT_SET; break;
    }
}

// --- Cloning ---------------------------------------------------------------------------------

void MaterialParameter::cloneInto(MaterialParameter* target, NodeCloneContext& context) const {
    target->_uniform = _uniform;
    target->_uniformEffect = _uniformEffect;
    switch (_type) {
        case NONE: break;
        case FLOAT: target->setValue(_value.floatValue); break;
        case INT: target->setValue(_value.intValue); break;
        case FLOAT_ARRAY: target->setFloatArray(_value.floatPtrValue, _count, _owned); break;
        case INT_ARRAY: target->setIntArray(_value.intPtrValue, _count, _owned); break;
        // A single vector or matrix is always the target's own copy.
        case VECTOR2:
            target->setVector2Array(_value.vector2PtrValue, _count, _owned || _count == 1);
            break;
        case VECTOR3:
            target->setVector3Array(_value.vector3PtrValue, _count, _owned || _count == 1);
            break;
        case VECTOR4:
            target->setVector4Array(_value.vector4PtrValue, _count, _owned || _count == 1);
            break;
        case MATRIX:
            target->setMatrixArray(_value.matrixPtrValue, _count, _owned || _count == 1);
            break;
        case SAMPLER: target->setValue(_value.samplerValue); break;
        // An array this parameter owns goes with it: the target gets its own copy.
        case SAMPLER_ARRAY: target->setSamplerArray(_value.samplerArrayValue, _count, _owned); break;
        case METHOD: {
            MethodBinding* copy = _value.method->clone(target);
            target->setMethodBinding(copy);
            context.getClonedMethodBindings()[_value.method] = copy;
            break;
        }
    }
    AnimationTarget::cloneInto(target, context);
}

// --- Animation -------------------------------------------------------------------------------

float* MaterialParameter::floatComponents(unsigned int* components) const {
    switch (_type) {
        case FLOAT_ARRAY: *components = _count; return _value.floatPtrValue;
        case VECTOR2: *components = 2 * _count; return reinterpret_cast<float*>(_value.vector2PtrValue);
        case VECTOR3: *components = 3 * _count; return reinterpret_cast<float*>(_value.vector3PtrValue);
        case VECTOR4: *components = 4 * _count; return reinterpret_cast<float*>(_value.vector4PtrValue);
        default: *components = 0; return nullptr;
    }
}

unsigned int MaterialParameter::getAnimationPropertyComponentCount(int propertyId) const {
    if (propertyId != ANIMATE_UNIFORM) return 0;
    switch (_type) {
        case FLOAT:
        case FLOAT_ARRAY:
        case INT:
        case INT_ARRAY: return _count;
        case VECTOR2: return 2 * _count;
        case VECTOR3: return 3 * _count;
        case VECTOR4: return 4 * _count;
        default: return 0;
    }
}

void MaterialParameter::getAnimationPropertyValue(int propertyId, AnimationValue* value) {
    if (propertyId != ANIMATE_UNIFORM || value == nullptr) return;
    // The value was sized when its channel was made; the parameter may have changed since.
    const unsigned int room = value->getComponentCount();
    switch (_type) {
        case FLOAT:
            if (room > 0) value->setFloat(0, _value.floatValue);
            break;
        case INT:
            if (room > 0) value->setFloat(0, static_cast<float>(_value.intValue));
            break;
        case INT_ARRAY:
            for (unsigned int i = 0; i < std::min(_count, room); ++i) {
                value->setFloat(i, static_cast<float>(_value.intPtrValue[i]));
            }
            break;
        default: {
            unsigned int components = 0;
            const float* floats = floatComponents(&components);
            for (unsigned int i = 0; i < std::min(components, room); ++i) value->setFloat(i, floats[i]);
            break;
        }
    }
}

void MaterialParameter::setAnimationPropertyValue(int propertyId, AnimationValue* value,
                                                  float blendWeight) {
    if (propertyId != ANIMATE_UNIFORM || value == nullptr) return;
    const unsigned int room = value->getComponentCount();
    switch (_type) {
        case FLOAT:
            if (room > 0) _value.floatValue = Curve::lerp(blendWeight, _value.floatValue, value->getFloat(0));
            break;
        case INT:
            if (room > 0) {
                _value.intValue = truncatedToInt(
                    Curve::lerp(blendWeight, static_cast<float>(_value.intValue), value->getFloat(0)));
            }
            break;
        case INT_ARRAY:
            for (unsigned int i = 0; i < std::min(_count, room); ++i) {
                _value.intPtrValue[i] = truncatedToInt(Curve::lerp(
                    blendWeight, static_cast<float>(_value.intPtrValue[i]), value->getFloat(i)));
            }
            break;
        default: {
            unsigned int components = 0;
            float* floats = floatComponents(&components);
            for (unsigned int i = 0; i < std::min(components, room); ++i) {
                floats[i] = Curve::lerp(blendWeight, floats[i], value->getFloat(i));
            }
            break;
        }
    }
}

}  // namespace gameplay
