#include "scene/media/circle.h"

#include <sstream>

#include "render/scene/core/core_3d_engine.h"
#include "render/scene/resources/material.h"

namespace norvaso::sdk_core {

Circle::Circle(bool enabled, int32_t zOrder, const DrawableTriggers& triggers,
               uint32_t anchorPoint, float opacity, sdk_render_core::Core3DEngine& engine,
               float radius, const StyleOptionsCircle& style)
    : Drawable2d(enabled, false, zOrder, triggers, anchorPoint, opacity, engine,
                 QuorvelObject::Circle),
      radius_(radius) {
    setStyle(style);
    setWidth(2.0f * radius);
    setHeight(2.0f * radius);
}

namespace {

void writeColor(float out[4], uint32_t color) {
    out[0] = static_cast<float>((color >> 24) & 0xFFu) / 255.0f;
    out[1] = static_cast<float>((color >> 16) & 0xFFu) / 255.0f;
    out[2] = static_cast<float>((color >> 8) & 0xFFu) / 255.0f;
    out[3] = static_cast<float>(color & 0xFFu) / 255.0f;
}

}  // namespace

void Circle::setStyle(const StyleOptionsCircle& style) {
    if (style == style_) {
        return;
    }
    style_ = style;
    if (getMaterial() == nullptr) {
        setMaterial(core3DEngine.getMaterialManager()->createCircleMaterialWithDefaultProgram());
    }
    // The only material a circle ever holds is the circle material made here.
    auto* material = static_cast<sdk_render_core::CircleMaterial*>(getMaterial());
    writeColor(material->fillColor, style_.fillColor);
    writeColor(material->outlineColor, style_.outlineColor);
    material->outlineSize = static_cast<float>(style_.outlineSize) * 0.0078125f;
}

void Circle::setRadius(float radius) {
    radius_ = radius;
    // Only the size goes into the renderables (they hold the rest already): this runs in
    // every frame of a radius animation.
    storeSize(2.0f * radius, 2.0f * radius);
}

void Circle::pause() { setMaterial(nullptr); }

void Circle::resume() {
    const StyleOptionsCircle style = style_;
    style_ = StyleOptionsCircle();
    setStyle(style);
}

std::string Circle::printObject() {
    std::ostringstream out;
    out << "Circle" << ":<br/>\n" << Drawable2d::printObject();
    out << " - radius: " << radius_ << "<br/>\n";
    out << " - style.fillColor: " << style_.fillColor << "<br/>\n";
    out << " - style.outlineSize: " << style_.outlineSize << "<br/>\n";
    out << " - style.outlineColor: " << style_.outlineColor << "<br/>\n";
    return out.str();
}

}  // namespace norvaso::sdk_core
