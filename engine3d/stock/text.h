#pragma once

#include <string>

#include "engine3d/base/rectangle.h"
#include "engine3d/base/ref.h"
#include "engine3d/base/vector4.h"
#include "engine3d/core/animation/animation_target.h"
#include "engine3d/core/model/drawable.h"
#include "engine3d/stock/font.h"

namespace gameplay {

class Properties;

// One string drawn with a font at its node's place in screen space: from the viewport's centre,
// moved by the node's world x (right) and y (up) and against the scene's active camera, laid
// out in a width x height area. Animates its opacity and colour.
//
// Threads: the render thread only, with the engine's context current.
class Text : public Ref, public Drawable, public AnimationTarget {
  public:
    enum AnimationProperty { ANIMATE_OPACITY = 1, ANIMATE_COLOR = 2 };

    // With the cached font of fontPath at its closest size to size (0: the font's own); the
    // area is the measured text plus one pixel each way. Null when no font of that path is
    // cached.
    static Text* create(const char* fontPath, const char* str,
                        const Vector4& color = Vector4::one(), unsigned int size = 0);
    // From a "text" namespace: "font" and "text" (both required), "size", "color" (three
    // components with alpha 1, four, or a colour string; default white). Null otherwise.
    static Text* create(Properties* properties);

    void setText(const char* str) { _text = str != nullptr ? str : ""; }
    const char* getText() const { return _text.c_str(); }
    unsigned int getSize() const { return _size; }
    void setWidth(float width) { _width = width; }
    float getWidth() const { return _width; }
    void setHeight(float height) { _height = height; }
    float getHeight() const { return _height; }
    void setWrap(bool wrap) { _wrap = wrap; }
    bool getWrap() const { return _wrap; }
    void setRightToLeft(bool rightToLeft) { _rightToLeft = rightToLeft; }
    bool getRightToLeft() const { return _rightToLeft; }
    void setJustify(Font::Justify justify) { _justify = justify; }
    Font::Justify getJustify() const { return _justify; }
    // 0, 0, 0, 0: unclipped.
    void setClip(const Rectangle& clip) { _clip = clip; }
    const Rectangle& getClip() const { return _clip; }
    void setOpacity(float opacity) { _opacity = opacity; }
    float getOpacity() const { return _opacity; }
    void setColor(const Vector4& color) { _color = color; }
    const Vector4& getColor() const { return _color; }
    Font* getFont() const { return _font; }

    // Draws the text at once (start, lay out, finish); returns 1.
    unsigned int draw(bool wireframe = false) override;
    Drawable* clone(NodeCloneContext& context) override;

    int getPropertyId(TargetType type, const char* propertyIdStr) override;
    unsigned int getAnimationPropertyComponentCount(int propertyId) const override;
    void getAnimationPropertyValue(int propertyId, AnimationValue* value) override;
    void setAnimationPropertyValue(int propertyId, AnimationValue* value,
                                   float blendWeight = 1.0f) override;

  private:
    Text() { _targetType = TRANSFORM; }
    ~Text() override;

    Font* _font = nullptr;
    Font* _drawFont = nullptr;
    std::string _text;
    unsigned int _size = 0;
    float _width = 0.0f;
    float _height = 0.0f;
    bool _wrap = true;
    bool _rightToLeft = false;
    Font::Justify _justify = Font::ALIGN_TOP_LEFT;
    Rectangle _clip = Rectangle(0, 0, 0, 0);
    float _opacity = 1.0f;
    Vector4 _color = Vector4::one();
};

}  // namespace gameplay
