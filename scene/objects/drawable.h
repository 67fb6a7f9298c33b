#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "render/scene/renderables/renderable.h"
#include "scene/core/quorvel_object.h"

namespace norvaso::sdk_render_core {
class Core3DEngine;
}  // namespace norvaso::sdk_render_core

namespace norvaso::sdk_core {

class Drawable;

// An object that shows a drawable (an AR object) and rebuilds its instances when the
// drawable's camera-view renderable is created or replaced.
class RenderableChangedListener {
public:
    virtual ~RenderableChangedListener() = default;
    virtual void renderableChanged(Drawable& drawable) = 0;
};

// The trigger flags a drawable is created with, in their fixed order.
struct DrawableTriggers {
    bool onClick = false;
    bool onDragBegan = false, onDragChanged = false, onDragEnded = false;
    bool onPanBegan = false, onPanChanged = false, onPanEnded = false;
    bool onRotationBegan = false, onRotationChanged = false, onRotationEnded = false;
    bool onScaleBegan = false, onScaleChanged = false, onScaleEnded = false;
};

// The common base of everything a world shows: flags, touch triggers and a local transform
// inside a global one. The concrete kinds own render-core renderables and push every change of
// these values into them (updateRenderables).
class alignas(64) Drawable : public QuorvelObject {
public:
    Drawable(bool enabled, bool mirrored, const DrawableTriggers& triggers,
             sdk_render_core::Core3DEngine& core3DEngine, QuorvelObject::Type type);
    ~Drawable() override = default;

    std::string printObject() override;
    void objectDestroyed(const QuorvelObject* object) override;
    // The objects listening to its renderable.
    bool listHeldObjects(std::vector<const QuorvelObject*>& held) const override;

    // A click that hit the drawable at (u, v), fractions of its width and height.
    virtual void clicked(float /*u*/, float /*v*/) const {}
    virtual bool handlesClick() const { return false; }
    virtual sdk_render_core::Renderable* getArRenderable() = 0;
    virtual sdk_render_core::Renderable* getRadarRenderable() = 0;
    virtual sdk_render_core::Renderable* getIndicatorRenderable() = 0;
    virtual sdk_render_core::RenderableInstance* createArRenderableInstance(
        long ownerId, unsigned char flags, void* owner, long locationId) = 0;
    virtual void updateRenderables() = 0;

    // The fifteen transform values, in the order of their fields below (which is also the
    // order of the renderables' own transform fields).
    enum class Transform : uint8_t {
        GlobalRotationX, GlobalRotationY, GlobalRotationZ,
        GlobalTranslateX, GlobalTranslateY, GlobalTranslateZ,
        TranslateX, TranslateY, TranslateZ,
        RotationX, RotationY, RotationZ,
        ScaleX, ScaleY, ScaleZ,
    };
    float getGlobalRotationX() const { return globalRotationX; }
    float getGlobalRotationY() const { return globalRotationY; }
    float getGlobalRotationZ() const { return globalRotationZ; }
    void setGlobalRotationX(float value) { storeTransform(Transform::GlobalRotationX, value); }
    void setGlobalRotationY(float value) { storeTransform(Transform::GlobalRotationY, value); }
    void setGlobalRotationZ(float value) { storeTransform(Transform::GlobalRotationZ, value); }
    float getTranslateX() const { return translateX; }
    float getTranslateY() const { return translateY; }
    float getTranslateZ() const { return translateZ; }
    void setTranslateX(float value) { storeTransform(Transform::TranslateX, value); }
    void setTranslateY(float value) { storeTransform(Transform::TranslateY, value); }
    void setTranslateZ(float value) { storeTransform(Transform::TranslateZ, value); }
    float getRotationX() const { return rotationX; }
    float getRotationY() const { return rotationY; }
    float getRotationZ() const { return rotationZ; }
    void setRotationX(float value) { storeTransform(Transform::RotationX, value); }
    void setRotationY(float value) { storeTransform(Transform::RotationY, value); }
    void setRotationZ(float value) { storeTransform(Transform::RotationZ, value); }
    float getScaleX() const { return scaleX; }
    float getScaleY() const { return scaleY; }
    float getScaleZ() const { return scaleZ; }
    void setScaleX(float value) { storeTransform(Transform::ScaleX, value); }
    void setScaleY(float value) { storeTransform(Transform::ScaleY, value); }
    void setScaleZ(float value) { storeTransform(Transform::ScaleZ, value); }

    bool isEnabled() const { return enabled; }
    void setEnabled(bool value) { store(enabled, value); }
    bool isMirrored() const { return mirrored; }
    void setMirrored(bool value) { store(mirrored, value); }

    void addRenderableListener(RenderableChangedListener& listener);
    void removeRenderableListener(RenderableChangedListener& listener);
    // Tells every listener, from a copy of the set taken under its guard, so a listener may add
    // or remove itself meanwhile; one removed by an earlier listener is not told. Called under
    // the engine lock, as every caller (a model's arrival, pause and resume) does: objects are
    // destroyed under it too, so no listener is destroyed while it is being told.
    void renderableChanged();
    size_t renderableListenerCount() const;

    // Stores a value of this drawable and pushes the state into the renderables.
    template <class T>
    void store(T& field, T value) {
        field = value;
        updateRenderables();
    }
    // Stores one transform value and pushes it: into the row of renderables that take the
    // values as stored (see addPushedRenderable), else through updateRenderables.
    void storeTransform(Transform which, float value);

    bool enabled;
    bool mirrored;
    bool rotatesToCamera = true;
    bool onClickTriggerActive;
    bool onDragBeganTriggerActive, onDragChangedTriggerActive, onDragEndedTriggerActive;
    bool onPanBeganTriggerActive, onPanChangedTriggerActive, onPanEndedTriggerActive;
    bool onRotationBeganTriggerActive, onRotationChangedTriggerActive,
        onRotationEndedTriggerActive;
    bool onScaleBeganTriggerActive, onScaleChangedTriggerActive, onScaleEndedTriggerActive;
    float globalRotationX = 0, globalRotationY = 0, globalRotationZ = 0;
    float globalTranslateX = 0, globalTranslateY = 0, globalTranslateZ = 0;

protected:
    sdk_render_core::Core3DEngine& core3DEngine;

private:
    // The renderables of the row reached through a pointer (made by a manager on the heap).
    // Filled from the front; the first null ends it.
    sdk_render_core::Renderable* pushedRenderables_[3] = {};

public:
    // The local values start a cache line, which the placed renderable's first bytes (its
    // changed flag among them) end; its own transform fields fill the next line. A local
    // setter so touches two lines, the very two that writing the renderable's field and its
    // flag directly touches.
    alignas(64) float translateX = 0;
    float translateY = 0, translateZ = 0;
    float rotationX = 0, rotationY = 0, rotationZ = 0;
    float scaleX = 1, scaleY = 1, scaleZ = 1;

protected:
    // For a kind whose renderables take the fifteen transform values as stored (angles in
    // radians) and hold every other value already (each is given the whole state when made, and
    // every change since was pushed): the kind enters each renderable it makes here, for the
    // drawable's life, and a transform setter then writes its one value into them alone, inline,
    // rather than running updateRenderables. An animated property so costs one store per
    // renderable every frame, not the whole state and a call. While the row is empty (a kind
    // that pushes otherwise, or one that has made no renderable yet) setters run
    // updateRenderables. A renderable built in placedRenderableStorage() is reached there,
    // without a pointer; any other is kept by pointer (at most three).
    void addPushedRenderable(sdk_render_core::Renderable& renderable);

    // Room for one renderable that the kind builds in place, right after the local values
    // (see translateX). The drawable owns the bytes; the kind owns what it builds there: it
    // ends that renderable (through the manager that built it) in its own destructor, before
    // the bytes go, and never frees it. The object built must have its Renderable part at the
    // storage's start (single inheritance from Renderable) to be reached there: any other is
    // kept by pointer like a manager's.
    static constexpr std::size_t kPlacedRenderableBytes = 200;
    static constexpr std::size_t kPlacedRenderableOffset = 40;  // from translateX
    void* placedRenderableStorage() { return placedRenderable_; }

private:
    static constexpr uint8_t kRowPlaced = 1;    // the renderable in placedRenderable_
    static constexpr uint8_t kRowPointers = 2;  // pushedRenderables_[0] and on
    sdk_render_core::Renderable& placedRenderable() {
        return *std::launder(reinterpret_cast<sdk_render_core::Renderable*>(placedRenderable_));
    }

    // What the row holds (kRow bits); on the local values' line, so a setter reads no other.
    uint8_t pushedRow_ = 0;
    alignas(8) unsigned char placedRenderable_[kPlacedRenderableBytes];

    mutable std::mutex listenerMutex_;
    std::set<RenderableChangedListener*> renderableListeners_;
};

// The drawable's transform fields in the order of Drawable::Transform.
inline constexpr float Drawable::*kDrawableTransforms[] = {
    &Drawable::globalRotationX,  &Drawable::globalRotationY,  &Drawable::globalRotationZ,
    &Drawable::globalTranslateX, &Drawable::globalTranslateY, &Drawable::globalTranslateZ,
    &Drawable::translateX,       &Drawable::translateY,       &Drawable::translateZ,
    &Drawable::rotationX,        &Drawable::rotationY,        &Drawable::rotationZ,
    &Drawable::scaleX,           &Drawable::scaleY,           &Drawable::scaleZ};

// The renderables' transform fields in the same order.
inline constexpr float sdk_render_core::Renderable::*kRenderableTransforms[] = {
    &sdk_render_core::Renderable::globalRotationX,
    &sdk_render_core::Renderable::globalRotationY,
    &sdk_render_core::Renderable::globalRotationZ,
    &sdk_render_core::Renderable::globalTranslationX,
    &sdk_render_core::Renderable::globalTranslationY,
    &sdk_render_core::Renderable::globalTranslationZ,
    &sdk_render_core::Renderable::translationX,
    &sdk_render_core::Renderable::translationY,
    &sdk_render_core::Renderable::translationZ,
    &sdk_render_core::Renderable::rotationX,
    &sdk_render_core::Renderable::rotationY,
    &sdk_render_core::Renderable::rotationZ,
    &sdk_render_core::Renderable::scaleX,
    &sdk_render_core::Renderable::scaleY,
    &sdk_render_core::Renderable::scaleZ};

// Degrees to the radians the render core takes, in single precision.
inline float degreesToRadians(float degrees) { return degrees / 180.0f * 3.1415927f; }

inline bool isAngleTransform(Drawable::Transform value) {
    return value <= Drawable::Transform::GlobalRotationZ ||
           (value >= Drawable::Transform::RotationX && value <= Drawable::Transform::RotationZ);
}

// Inline, so that a setter's constant names its fields and conversion at compile time.
inline void Drawable::storeTransform(Transform which, float value) {
    const int index = static_cast<int>(which);
    this->*kDrawableTransforms[index] = value;
    const uint8_t row = pushedRow_;
    if (row == 0) {
        updateRenderables();
        return;
    }
    const float pushed = isAngleTransform(which) ? degreesToRadians(value) : value;
    if ((row & kRowPlaced) != 0) {
        sdk_render_core::Renderable& renderable = placedRenderable();
        renderable.*kRenderableTransforms[index] = pushed;
        renderable.changed = true;
    }
    if ((row & kRowPointers) == 0) {
        return;
    }
    for (sdk_render_core::Renderable* renderable : pushedRenderables_) {
        if (renderable == nullptr) {
            break;
        }
        renderable->*kRenderableTransforms[index] = pushed;
        renderable->changed = true;
    }
}

}  // namespace norvaso::sdk_core
