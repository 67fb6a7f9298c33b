#include "scene/objects/drawable_2d.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <sstream>

#include "render/scene/core/core_3d_engine.h"
#include "render/scene/overlays/billboard_manager.h"
#include "render/scene/overlays/indicator_manager.h"
#include "render/scene/overlays/radar_manager.h"
#include "render/scene/renderables/renderable_2d.h"
#include "render/scene/resources/material.h"

namespace norvaso::sdk_core {

using sdk_render_core::Renderable2d;

Drawable2d::Drawable2d(bool enabled, bool mirrored, int32_t zOrder,
                       const DrawableTriggers& triggers, uint32_t anchorPoint, float opacity,
                       sdk_render_core::Core3DEngine& core3DEngine, QuorvelObject::Type type)
    : Drawable(enabled, mirrored, triggers, core3DEngine, type),
      anchorPoint_(anchorPoint),
      opacity_(opacity),
      zOrder_(zOrder) {}

Drawable2d::~Drawable2d() {
    if (billboard_ != nullptr) {
        core3DEngine.getBillboardManager()->destroy(billboard_);
    }
    if (radarPoint_ != nullptr) {
        core3DEngine.getRadarManager()->destroy(radarPoint_);
    }
    if (indicator_ != nullptr) {
        core3DEngine.getIndicatorManager()->destroy(indicator_);
    }
    delete material_;
}

float drawnOpacity(float opacity) {
    if (opacity >= 1.0f) {
        return 1.0f;
    }
    return opacity > 0.0f ? opacity : 0.0f;
}

namespace {

template <class T>
void debugLine2d(std::ostringstream& out, const char* label, const T& value) {
    out << " - " << label << ": " << value << "<br/>\n";
}

}  // namespace

std::string Drawable2d::printObject() {
    std::ostringstream out;
    out << "Drawable2d" << ":<br/>\n" << Drawable::printObject();
    debugLine2d(out, "horizontalAnchor",
         (anchorPoint_ & anchor::Left) != 0    ? "AR.CONST.HORIZONTAL_ANCHOR.LEFT"
         : (anchorPoint_ & anchor::Right) != 0 ? "AR.CONST.HORIZONTAL_ANCHOR.RIGHT"
                                               : "AR.CONST.HORIZONTAL_ANCHOR.CENTER");
    debugLine2d(out, "verticalAnchor",
         (anchorPoint_ & anchor::Top) != 0      ? "AR.CONST.VERTICAL_ANCHOR.TOP"
         : (anchorPoint_ & anchor::Bottom) != 0 ? "AR.CONST.VERTICAL_ANCHOR.BOTTOM"
                                                : "AR.CONST.VERTICAL_ANCHOR.MIDDLE");
    debugLine2d(out, "opacity", opacity_);
    debugLine2d(out, "zOrder", zOrder_);
    return out.str();
}

sdk_render_core::Billboard* Drawable2d::createArBillboard() {
    // The placed billboard's changed flag on the line of the local values, its transform
    // fields on the next line (see Drawable::translateX).
    static_assert(sizeof(sdk_render_core::Billboard) <= kPlacedRenderableBytes &&
                      alignof(sdk_render_core::Billboard) <= 8,
                  "the billboard no longer fits the drawable's placed storage");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(Drawable2d, translateX) % 64 == 0, "the local values start no line");
    static_assert(
        kPlacedRenderableOffset + offsetof(sdk_render_core::Renderable, changed) < 64 &&
            kPlacedRenderableOffset + offsetof(sdk_render_core::Renderable, globalRotationX) >= 64 &&
            kPlacedRenderableOffset + offsetof(sdk_render_core::Renderable, scaleZ) + sizeof(float) <= 128,
        "the placed billboard's changed flag and transform lie off the two lines");
#pragma GCC diagnostic pop
    void* storage = placedRenderableStorage();
    return core3DEngine.getBillboardManager()->placeBillboard(storage, this);
}

sdk_render_core::Renderable* Drawable2d::getArRenderable() {
    if (billboard_ == nullptr) {
        billboard_ = createArBillboard();
        if (billboard_ == nullptr) {
            return nullptr;
        }
        billboard_->material = material_;
        updateRenderable(*billboard_);
        addPushedRenderable(*billboard_);
    }
    return billboard_;
}

sdk_render_core::Renderable* Drawable2d::getRadarRenderable() {
    if (radarPoint_ == nullptr) {
        radarPoint_ = core3DEngine.getRadarManager()->createRadarpoint(this);
        radarPoint_->material = material_;
        updateRenderable(*radarPoint_);
        addPushedRenderable(*radarPoint_);
    }
    return radarPoint_;
}

sdk_render_core::Renderable* Drawable2d::getIndicatorRenderable() {
    if (indicator_ == nullptr) {
        indicator_ = core3DEngine.getIndicatorManager()->createIndicator(this);
        indicator_->material = material_;
        updateRenderable(*indicator_);
        addPushedRenderable(*indicator_);
    }
    return indicator_;
}

sdk_render_core::RenderableInstance* Drawable2d::createArRenderableInstance(long ownerId,
                                                                            unsigned char flags,
                                                                            void* owner,
                                                                            long /*locationId*/) {
    sdk_render_core::Renderable* renderable = getArRenderable();
    if (renderable == nullptr) {
        return nullptr;
    }
    return core3DEngine.getBillboardManager()->createRenderableInstance(ownerId, *renderable,
                                                                        flags, owner, this);
}

void Drawable2d::updateRenderables() {
    if (billboard_ != nullptr) {
        updateRenderable(*billboard_);
    }
    if (radarPoint_ != nullptr) {
        updateRenderable(*radarPoint_);
    }
    if (indicator_ != nullptr) {
        updateRenderable(*indicator_);
    }
}

void Drawable2d::storeSize(float width, float height) {
    width_ = width;
    height_ = height;
    for (Renderable2d* renderable : {static_cast<Renderable2d*>(billboard_),
                                     static_cast<Renderable2d*>(radarPoint_),
                                     static_cast<Renderable2d*>(indicator_)}) {
        if (renderable != nullptr) {
            renderable->width = width;
            renderable->height = height;
            renderable->changed = true;
        }
    }
}

void Drawable2d::updateRenderable(Renderable2d& renderable) {
    renderable.enabled = enabled;
    renderable.mirrored = mirrored;
    renderable.rotatesToCamera = rotatesToCamera;
    renderable.globalRotationX = degreesToRadians(globalRotationX);
    renderable.globalRotationY = degreesToRadians(globalRotationY);
    renderable.globalRotationZ = degreesToRadians(globalRotationZ);
    renderable.globalTranslationX = globalTranslateX;
    renderable.globalTranslationY = globalTranslateY;
    renderable.globalTranslationZ = globalTranslateZ;
    renderable.translationX = translateX;
    renderable.translationY = translateY;
    renderable.translationZ = translateZ;
    renderable.rotationX = degreesToRadians(rotationX);
    renderable.rotationY = degreesToRadians(rotationY);
    renderable.rotationZ = degreesToRadians(rotationZ);
    renderable.scaleX = scaleX;
    renderable.scaleY = scaleY;
    renderable.scaleZ = scaleZ;
    renderable.anchor = anchorPoint_;
    renderable.opacity = drawnOpacity(opacity_);
    renderable.width = width_;
    renderable.height = height_;
    renderable.zOrder = zOrder_;
    std::memcpy(renderable.textureCoordinates, textureCoordinates, sizeof(textureCoordinates));
    renderable.changed = true;
}

void Drawable2d::setWidth(float width) { store(width_, width); }

void Drawable2d::setHeight(float height) { store(height_, height); }

void Drawable2d::setMaterial(sdk_render_core::IMaterial* material) {
    if (billboard_ != nullptr) {
        billboard_->material = material;
    }
    if (radarPoint_ != nullptr) {
        radarPoint_->material = material;
    }
    if (indicator_ != nullptr) {
        indicator_->material = material;
    }
    // Handing the held material in again must not free what the renderables now draw with.
    if (material_ != material) {
        delete material_;
        material_ = material;
    }
}

std::pair<float, float> Drawable2d::getBoundingRectangle() const {
    const float w = width_ * scaleX;
    const float h = height_ * scaleY;
    const float theta = degreesToRadians(rotationZ);
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    return {std::fabs(w * c) + std::fabs(h * s), std::fabs(w * s) + std::fabs(h * c)};
}

}  // namespace norvaso::sdk_core
