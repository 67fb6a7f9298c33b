#pragma once

#include <cstdint>
#include <string>

#include "engine3d/base/matrix.h"
#include "engine3d/base/ref.h"
#include "engine3d/base/vector2.h"
#include "engine3d/base/vector3.h"
#include "engine3d/base/vector4.h"
#include "engine3d/core/animation/animation_target.h"
#include "engine3d/core/material/method_binding.h"
#include "engine3d/graphics/texture.h"

namespace gameplay {

class Effect;
class Node;
class NodeCloneContext;
class Uniform;

// One named uniform value of a material, technique or pass: a number, a vector, a matrix, an
// array of those, a texture sampler (or an array of them), or a method binding that fetches the
// value at each bind. Binding uploads the value to the uniform of the same name in an effect,
// looked up again only when the effect changes. The numeric values are animation targets
// (property ANIMATE_UNIFORM).
//
// Arrays given by pointer are referenced, not copied, unless a setter is told to copy; single
// vectors and matrices are always copied. A sampler (or each sampler of an array) holds one
// reference while it is the value.
//
// Threads: the render thread only.
class MaterialParameter : public AnimationTarget, public Ref {
    friend class MethodBinding;
    friend class RenderState;

  public:
    static const int ANIMATE_UNIFORM = 1;

    enum Type {
        NONE = 0,
        FLOAT,
        FLOAT_ARRAY,
        INT,
        INT_ARRAY,
        VECTOR2,
        VECTOR3,
        VECTOR4,
        MATRIX,
        SAMPLER,
        SAMPLER_ARRAY,
        METHOD
    };

    // An empty parameter (count 1) of that name.
    static MaterialParameter* create(const char* name);

    const char* getName() const { return _name.c_str(); }
    Type getType() const { return _type; }
    // Array elements; 1 for a single value.
    unsigned int getCount() const { return _count; }
    // The sampler (any index), or the sampler array's element below the count; else null.
    Texture::Sampler* getSampler(unsigned int index = 0) const;
    // The method binding, or null.
    MethodBinding* getMethodBinding() const { return _type == METHOD ? _value.method : nullptr; }

    void setValue(float value);
    void setValue(int value);
    // The caller's arrays, referenced.
    void setValue(const float* values, unsigned int count = 1);
    void setValue(const int* values, unsigned int count = 1);
    void setValue(const Vector2* values, unsigned int count);
    void setValue(const Vector3* values, unsigned int count);
    void setValue(const Vector4* values, unsigned int count);
    void setValue(const Matrix* values, unsigned int count);
    // Copied.
    void setValue(const Vector2& value);
    void setValue(const Vector3& value);
    void setValue(const Vector4& value);
    // Overwrites a single matrix the parameter owns in place.
    void setValue(const Matrix& value);
    void setValue(Texture::Sampler* sampler);
    // The caller's array, referenced; one reference on each sampler.
    void setValue(Texture::Sampler* const* samplers, unsigned int count);
    // A sampler over the texture of the image file; null (the parameter left empty) when the
    // image cannot be loaded.
    Texture::Sampler* setValue(const char* texturePath, bool generateMipmaps);

    void setFloat(float value) { setValue(value); }
    void setInt(int value) { setValue(value); }
    void setFloatArray(const float* values, unsigned int count, bool copy = false);
    void setIntArray(const int* values, unsigned int count, bool copy = false);
    void setVector2(const Vector2& value) { setValue(value); }
    void setVector2Array(const Vector2* values, unsigned int count, bool copy = false);
    void setVector3(const Vector3& value) { setValue(value); }
    void setVector3Array(const Vector3* values, unsigned int count, bool copy = false);
    void setVector4(const Vector4& value) { setValue(value); }
    void setVector4Array(const Vector4* values, unsigned int count, bool copy = false);
    void setMatrix(const Matrix& value) { setValue(value); }
    void setMatrixArray(const Matrix* values, unsigned int count, bool copy = false);
    void setSampler(Texture::Sampler* sampler) { setValue(sampler); }
    void setSamplerArray(Texture::Sampler* const* samplers, unsigned int count, bool copy = false);
    Texture::Sampler* setSampler(const char* texturePath, bool generateMipmaps) {
        return setValue(texturePath, generateMipmaps);
    }

    // The value from now on comes from instance's method at each bind.
    template <class ClassType, class ParameterType>
    void bindValue(ClassType* instance, ParameterType (ClassType::*valueMethod)() const);
    template <class ClassType, class ParameterType>
    void bindValue(ClassType* instance, ParameterType (ClassType::*valueMethod)() const,
                   unsigned int (ClassType::*countMethod)() const);
    // A node getter named by its text ("&Node::getTranslationWorld", ...); another text leaves
    // the value unchanged.
    void bindValue(Node* node, const char* binding);

    // Uploads the value to the uniform of this name in effect, which is bound.
    void bind(Effect* effect);

    // The value into target by ownership (owned arrays copied, referenced ones shared), method
    // bindings cloned and recorded in the context, then this parameter's animation channels.
    void cloneInto(MaterialParameter* target, NodeCloneContext& context) const;

    void clearValue();

    unsigned int getAnimationPropertyComponentCount(int propertyId) const override;
    void getAnimationPropertyValue(int propertyId, AnimationValue* value) override;
    void setAnimationPropertyValue(int propertyId, AnimationValue* value,
                                   float blendWeight = 1.0f) override;

  private:
    enum Reported : std::uint8_t { UNIFORM_NOT_FOUND = 0x01, PARAMETER_VALUE_NOT_SET = 0x02 };

    explicit MaterialParameter(const char* name);
    ~MaterialParameter() override;
    MaterialParameter(const MaterialParameter&) = delete;
    MaterialParameter& operator=(const MaterialParameter&) = delete;

    void setMethodBinding(MethodBinding* binding);
    template <typename T>
    void setArray(Type type, const T* values, unsigned int count, bool copy);
    void setSamplers(Texture::Sampler* const* samplers, unsigned int count, bool copy);
    // The float components of the numeric value (null for the other types) and how many.
    float* floatComponents(unsigned int* components) const;

    union {
        float floatValue;
        int intValue;
        float* floatPtrValue;
        int* intPtrValue;
        Vector2* vector2PtrValue;
        Vector3* vector3PtrValue;
        Vector4* vector4PtrValue;
        Matrix* matrixPtrValue;
        Texture::Sampler* samplerValue;
        Texture::Sampler** samplerArrayValue;
        MethodBinding* method;
    } _value;
    Type _type = NONE;
    unsigned int _count = 1;
    bool _owned = false;
    std::string _name;
    Uniform* _uniform = nullptr;
    // The serial of the effect _uniform was found in (0: none); the effect may be gone.
    std::uint64_t _uniformEffect = 0;
    std::uint8_t _reported = 0;
};

template <class ClassType, class ParameterType>
void MaterialParameter::bindValue(ClassType* instance,
                                  ParameterType (ClassType::*valueMethod)() const) {
    setMethodBinding(new MethodValueBinding<ClassType, ParameterType>(this, instance, valueMethod));
}

template <class ClassType, class ParameterType>
void MaterialParameter::bindValue(ClassType* instance,
                                  ParameterType (ClassType::*valueMethod)() const,
                                  unsigned int (ClassType::*countMethod)() const) {
    setMethodBinding(
        new MethodArrayBinding<ClassType, ParameterType>(this, instance, valueMethod, countMethod));
}

}  // namespace gameplay
