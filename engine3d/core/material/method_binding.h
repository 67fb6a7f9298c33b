#pragma once

#include "engine3d/base/ref.h"
#include "engine3d/core/effect/effect.h"

namespace gameplay {

class MaterialParameter;
class Uniform;

// A material parameter's value fetched from an object each time the parameter is applied: a
// constant member function of the object gives the value (and, for arrays, another the count).
// The binding does not keep its object alive. Cloned with a node tree, a binding can be made to
// read another object of the same class (setBinding).
//
// Threads: the render thread only.
class MethodBinding : public Ref {
    friend class MaterialParameter;
    friend class RenderState;

  public:
    // Uploads the current value to the parameter's uniform in effect (bound).
    virtual void setValue(Effect* effect) = 0;
    // The same class over the same object and methods, for another parameter, not automatic.
    virtual MethodBinding* clone(MaterialParameter* parameter) const = 0;
    // The object read, or null.
    virtual Ref* getBinding() const = 0;
    // Reads ref from now on; an object of another class leaves the binding reading nothing.
    virtual void setBinding(Ref* ref) = 0;

    // Made by an automatic binding of a render state (cloning skips those).
    bool isAutomatic() const { return _automatic; }

  protected:
    explicit MethodBinding(MaterialParameter* parameter) : _parameter(parameter) {}
    ~MethodBinding() override = default;
    MethodBinding(const MethodBinding&) = delete;
    MethodBinding& operator=(const MethodBinding&) = delete;

    Uniform* uniform() const;

    MaterialParameter* _parameter;
    bool _automatic = false;
};

template <class ClassType, class ParameterType>
class MethodValueBinding : public MethodBinding {
  public:
    using ValueMethod = ParameterType (ClassType::*)() const;

    MethodValueBinding(MaterialParameter* parameter, ClassType* instance, ValueMethod valueMethod)
        : MethodBinding(parameter), _instance(instance), _valueMethod(valueMethod) {}

    void setValue(Effect* effect) override {
        if (_instance != nullptr) effect->setValue(uniform(), (_instance->*_valueMethod)());
    }
    MethodBinding* clone(MaterialParameter* parameter) const override {
        return new MethodValueBinding(parameter, _instance, _valueMethod);
    }
    Ref* getBinding() const override { return _instance; }
    void setBinding(Ref* ref) override { _instance = dynamic_cast<ClassType*>(ref); }

  private:
    ClassType* _instance;
    ValueMethod _valueMethod;
};

template <class ClassType, class ParameterType>
class MethodArrayBinding : public MethodBinding {
  public:
    using ValueMethod = ParameterType (ClassType::*)() const;
    using CountMethod = unsigned int (ClassType::*)() const;

    MethodArrayBinding(MaterialParameter* parameter, ClassType* instance, ValueMethod valueMethod,
                       CountMethod countMethod)
        : MethodBinding(parameter), _instance(instance), _valueMethod(valueMethod),
          _countMethod(countMethod) {}

    void setValue(Effect* effect) override {
        if (_instance != nullptr) {
            effect->setValue(uniform(), (_instance->*_valueMethod)(), (_instance->*_countMethod)());
        }
    }
    MethodBinding* clone(MaterialParameter* parameter) const override {
        return new MethodArrayBinding(parameter, _instance, _valueMethod, _countMethod);
    }
    Ref* getBinding() const override { return _instance; }
    void setBinding(Ref* ref) override { _instance = dynamic_cast<ClassType*>(ref); }

  private:
    ClassType* _instance;
    ValueMethod _valueMethod;
    CountMethod _countMethod;
};

}  // namespace gameplay
