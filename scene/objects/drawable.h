#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "scene/core/quorvel_object.h"

namespace norvaso::sdk_render_core {
class Core3DEngine;
class Renderable;
class RenderableInstance;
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
class Drawable : public QuorvelObject {
public:
    Drawable(bool enabled, bool mirrored, const DrawableTriggers& triggers,
             sdk_render_core::Core3DEngine& core3DEngine, QuorvelObject::Type type);
    ~Drawable() override = default;

    std::string printObject() override;
    void objectDestroyed(const QuorvelObject* object) override;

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
    // Pushes one changed transform value into the renderables. They hold every other value
    // already (each is given the whole state when made, and every change since was pushed), so
    // a kind whose renderables take these values as stored writes that one alone: an animated
    // property costs one store per renderable, not the whole state, every frame. The base
    // pushes everything.
    virtual void updateRenderablesFor(Transform /*changed*/) { updateRenderables(); }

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
    // Stores one transform value and pushes that value alone.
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
    float translateX = 0, translateY = 0, translateZ = 0;
    float rotationX = 0, rotationY = 0, rotationZ = 0;
    float scaleX = 1, scaleY = 1, scaleZ = 1;

protected:
    sdk_render_core::Core3DEngine& core3DEngine;

private:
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

inline void Drawable::storeTransform(Transform which, float value) {
    this->*kDrawableTransforms[static_cast<int>(which)] = value;
    updateRenderablesFor(which);
}

// Degrees to the radians the render core takes, in single precision.
inline float degreesToRadians(float degrees) { return degrees / 180.0f * 3.1415927f; }

}  // namespace norvaso::sdk_core
