#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "scene/objects/drawable.h"

namespace norvaso::sdk_render_core {
class Billboard;
class IMaterial;
class Indicator;
class Radarpoint;
class Renderable2d;
}  // namespace norvaso::sdk_render_core

namespace norvaso::sdk_core {

// The anchor bits of a 2D drawable: at most one vertical and one horizontal bit; an axis
// without a bit is centred.
namespace anchor {
constexpr uint32_t Top = 0x01;
constexpr uint32_t Middle = 0x02;
constexpr uint32_t Bottom = 0x04;
constexpr uint32_t Left = 0x08;
constexpr uint32_t Center = 0x10;
constexpr uint32_t Right = 0x20;
constexpr uint32_t Vertical = Top | Middle | Bottom;
constexpr uint32_t Horizontal = Left | Center | Right;
}  // namespace anchor

// The base of every flat drawable: a width x height rectangle with an anchor, an opacity, a
// z order, texture coordinates and one owned material, shown through a billboard, a radar
// point and an indicator that it creates on first request and keeps up to date.
class Drawable2d : public Drawable {
public:
    Drawable2d(bool enabled, bool mirrored, int32_t zOrder, const DrawableTriggers& triggers,
               uint32_t anchorPoint, float opacity, sdk_render_core::Core3DEngine& core3DEngine,
               QuorvelObject::Type type);
    ~Drawable2d() override;

    std::string printObject() override;
    sdk_render_core::Renderable* getArRenderable() override;
    sdk_render_core::Renderable* getRadarRenderable() override;
    sdk_render_core::Renderable* getIndicatorRenderable() override;
    sdk_render_core::RenderableInstance* createArRenderableInstance(long ownerId,
                                                                    unsigned char flags,
                                                                    void* owner,
                                                                    long locationId) override;
    void updateRenderables() override;
    virtual void updateRenderable(sdk_render_core::Renderable2d& renderable);
    virtual void setWidth(float width);
    virtual void setHeight(float height);

    void setAnchorPoint(uint32_t anchorPoint) { store(anchorPoint_, anchorPoint); }
    uint32_t getAnchorPoint() const { return anchorPoint_; }
    // Stored as given; drawn clamped to [0, 1].
    void setOpacity(float opacity) { store(opacity_, opacity); }
    float getOpacity() const { return opacity_; }
    void setZOrder(int32_t zOrder) { store(zOrder_, zOrder); }
    int32_t getZOrder() const { return zOrder_; }
    float getWidth() const { return width_; }
    float getHeight() const { return height_; }
    // Takes ownership; every existing renderable draws with it at once; the old one is freed.
    void setMaterial(sdk_render_core::IMaterial* material);
    sdk_render_core::IMaterial* getMaterial() const { return material_; }
    // The (width, height) of the axis-aligned box around the scaled rectangle turned by the
    // local z rotation.
    std::pair<float, float> getBoundingRectangle() const;
    sdk_render_core::Billboard* billboard() const { return billboard_; }

protected:
    // Both sides pushed alone into the renderables (which hold the rest of the state already),
    // for a kind that overrides neither setter.
    void storeSize(float width, float height);
    // Makes the camera-view billboard on first request; a kind whose billboard needs more than
    // the plain one makes its own. Null: the drawable has none yet (asked again next time).
    // The plain one is built inside this drawable (the billboard manager's placeBillboard into
    // placedRenderableStorage()); one a kind makes is the manager's. Either way the destructor
    // hands it to the manager's destroy, which ends a placed one there and then.
    virtual sdk_render_core::Billboard* createArBillboard();

public:

    // Bottom-left, bottom-right, top-left, top-right; v = 0 is the texture's top row.
    float textureCoordinates[8] = {0, 1, 1, 1, 0, 0, 1, 0};

protected:
    uint32_t anchorPoint_;
    float opacity_;
    float height_ = 1.0f;
    float width_ = 1.0f;
    int32_t zOrder_;

private:
    sdk_render_core::IMaterial* material_ = nullptr;
    sdk_render_core::Billboard* billboard_ = nullptr;
    sdk_render_core::Radarpoint* radarPoint_ = nullptr;
    sdk_render_core::Indicator* indicator_ = nullptr;
};

// The opacity a renderable draws with; NaN draws invisible.
float drawnOpacity(float opacity);

}  // namespace norvaso::sdk_core
