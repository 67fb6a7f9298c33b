#pragma once

#include <cstdint>
#include <string>

#include "scene/objects/drawable_2d.h"

namespace norvaso::sdk_core {

// A circle's look: colours as 0xRRGGBBAA; the ring's thickness in 128ths (0 none, 128 all).
struct StyleOptionsCircle {
    uint32_t fillColor = 0xFFFFFFFFu;
    uint32_t outlineColor = 0xFFFFFFFFu;
    uint32_t outlineSize = 0xFFFFFFFFu;

    bool operator==(const StyleOptionsCircle& other) const {
        return fillColor == other.fillColor && outlineColor == other.outlineColor &&
               outlineSize == other.outlineSize;
    }
};

// A disc of a radius with a fill colour and an outline ring, painted by the render core's
// circle material over a square of twice the radius. Final: the radius sets the width and the
// height without the virtual setters.
class Circle final : public Drawable2d {
public:
    Circle(bool enabled, int32_t zOrder, const DrawableTriggers& triggers, uint32_t anchorPoint,
           float opacity, sdk_render_core::Core3DEngine& engine, float radius,
           const StyleOptionsCircle& style);

    void pause() override;
    void resume() override;
    std::string printObject() override;

    // Nothing when the style equals the one applied; else makes the material if there is
    // none and writes the colours and ring into it.
    void setStyle(const StyleOptionsCircle& style);
    const StyleOptionsCircle& getStyle() const { return style_; }
    void setRadius(float radius);
    float getRadius() const { return radius_; }

private:
    StyleOptionsCircle style_;
    float radius_;
};

}  // namespace norvaso::sdk_core
