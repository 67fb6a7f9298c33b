#pragma once

#include <cstdint>
#include <typeinfo>

#include "platform/shims/pvrt/pvrt_math.h"

namespace norvaso::sdk_render_core {

class RenderableInstance;

// dynamic_cast<T*>, with the exact class tested first: the managers ask it of every instance in
// every frame, and the general cast is a library call that walks the class hierarchy.
template <typename T, typename From>
T* exactOrDynamicCast(From* from) {
    if (from != nullptr && typeid(*from) == typeid(T)) {
        return static_cast<T*>(from);
    }
    return dynamic_cast<T*>(from);
}

// The shared, drawable form of one scene-engine drawable: its transform properties, written by
// the drawable (angles in radians), and how it draws an instance. Render thread and the scene
// engine's locked frame only.
class Renderable {
  public:
    explicit Renderable(void* owner) : owner(owner) {}
    virtual ~Renderable() = default;
    Renderable(const Renderable&) = delete;
    Renderable& operator=(const Renderable&) = delete;

    virtual void draw(RenderableInstance& instance, const PVRTMat4& viewProjection) = 0;
    virtual void removeRenderableInstance(RenderableInstance* instance) = 0;
    virtual bool isHitByRay(PVRTVec3 origin, PVRTVec3 end, RenderableInstance& instance, float& u, float& v) = 0;

    // globalRotationMatrix = RotY(y) x RotX(x) x RotZ(z) of the global rotation. Most
    // renderables have none (the identity): that case inlines into the per-instance path.
    void calculateRotationMatrix() {
        if (globalRotationX == 0.0f && globalRotationY == 0.0f && globalRotationZ == 0.0f) {
            globalRotationMatrix = PVRTMat4::Identity();
            return;
        }
        calculateTurnedRotationMatrix();
    }

    void* owner;
    bool changed = true;
    std::int32_t zOrder = 0;
    bool enabled = true;
    bool mirrored = false;
    bool rotatesToCamera = true;
    float globalRotationX = 0, globalRotationY = 0, globalRotationZ = 0;
    float globalTranslationX = 0, globalTranslationY = 0, globalTranslationZ = 0;
    float translationX = 0, translationY = 0, translationZ = 0;
    float rotationX = 0, rotationY = 0, rotationZ = 0;
    float scaleX = 1, scaleY = 1, scaleZ = 1;
    PVRTMat4 globalRotationMatrix;

  private:
    void calculateTurnedRotationMatrix();
};

// One placement of a renderable at a location.
class RenderableInstance {
  public:
    // Flags given by the creator.
    static constexpr std::uint8_t DISTANCE_BASED_SCALING = 0x01;
    static constexpr std::uint8_t WORLD_PLACED = 0x04;
    static constexpr std::uint8_t MIRRORED = 0x08;

    RenderableInstance(std::int64_t id, Renderable& renderable, std::uint8_t flags, const void* owner)
        : renderable(&renderable), flags(flags), id(id), owner(owner) {}
    virtual ~RenderableInstance() = default;
    RenderableInstance(const RenderableInstance&) = delete;
    RenderableInstance& operator=(const RenderableInstance&) = delete;

    Renderable* getRenderable() const { return renderable; }
    // Inline: every location move writes it for each instance at the location.
    void setPosition(const PVRTVec3& p) {
        position = p;
        dirty = true;
        updateFlags &= static_cast<std::uint8_t>(~1u);
    }
    virtual void setEnabled(bool e);
    void setGlobalScale(float s);
    void setPostScalingFactor(float f) { postScalingFactor = f; }
    // Distance-based scaling with the engine's parameters, when flag 0x01 is set.
    void calculateDbsFactor(float factor, float minDistance, float maxDistance);
    // Inline: the overlays ask it of every instance in every frame, and most are not dirty.
    void calculateDistanceFromOriginToAnchorPoint() {
        if (dirty) {
            updateDistance();
        }
    }
    float getDistanceFromOriginToAnchorPoint() const { return distance; }

    bool operator<(const RenderableInstance* o) const { return distance < o->distance; }
    bool operator>(const RenderableInstance* o) const { return distance > o->distance; }
    bool operator==(const RenderableInstance* o) const { return distance == o->distance; }

    // What a move (setPosition) or a tracked frame's copy writes besides the matrices lies on
    // the first cache line, with the virtual table pointer: a copy of a location's matrices then
    // touches that line and the matrices' own lines only.
    Renderable* renderable;
    PVRTVec3 position;
    bool enabled = false;
    std::uint8_t flags;
    bool dirty = true;
    // Bit 0: the location matrices were copied since the last model-manager update.
    std::uint8_t updateFlags = 0;
    float distance = 0;
    float postScalingFactor = 1;
    float globalScale = 1;
    std::int32_t renderingOrder = 0;
    // The owner's marks of the location's projection and model matrices copied into
    // projectionMatrix and locationModelMatrix (0: none yet), each apart: a projection that
    // changed is copied without the model matrix. viewProjectionMatrix and viewMatrix are
    // written by every copy.
    std::uint64_t locationProjectionMark = 0;
    std::uint64_t locationModelMark = 0;
    std::int64_t id;
    const void* owner;
    // Written by the owners; the renderer does not read it.
    bool snapped = false;
    // The four matrices a tracked location hands over sit next to each other, each on a cache
    // line of its own: a copy then writes whole lines per instance instead of straddling them.
    alignas(64) PVRTMat4 viewProjectionMatrix;
    PVRTMat4 viewMatrix;
    PVRTMat4 projectionMatrix;
    PVRTMat4 locationModelMatrix;
    PVRTMat4 modelMatrix;
    PVRTMat4 modelViewProjectionMatrix;

  private:
    void updateDistance();
};

}  // namespace norvaso::sdk_render_core
