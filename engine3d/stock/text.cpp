#include "engine3d/stock/text.h"

#include <cstring>
#include <strings.h>

#include "engine3d/base/properties.h"
#include "engine3d/base/vector3.h"
#include "engine3d/core/animation/animation_value.h"
#include "engine3d/core/animation/curve.h"
#include "engine3d/core/game/game.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"

namespace gameplay {

Text::~Text() {
    if (_font != nullptr) _font->release();
}

Text* Text::create(const char* fontPath, const char* str, const Vector4& color,
                   unsigned int size) {
    Font* font = Font::create(fontPath);
    if (font == nullptr) return nullptr;
    auto* text = new Text();
    text->_font = font;
    text->_drawFont = size == 0 ? font : font->findClosestSize(static_cast<int>(size));
    text->_size = text->_drawFont->getSize();
    text->_text = str != nullptr ? str : "";
    text->_color = color;
    unsigned int width = 0;
    unsigned int height = 0;
    text->_drawFont->measureText(text->_text.c_str(), text->_size, &width, &height);
    text->_width = static_cast<float>(width) + 1.0f;
    text->_height = static_cast<float>(height) + 1.0f;
    return text;
}

Text* Text::create(Properties* properties) {
    if (properties == nullptr || strcasecmp(properties->getNamespace(), "text") != 0) {
        return nullptr;
    }
    const char* font = properties->getString("font");
    const char* str = properties->getString("text");
    if (font == nullptr || font[0] == '\0' || str == nullptr || str[0] == '\0') return nullptr;
    const int size = properties->exists("size") ? properties->getInt("size") : 0;

    Vector4 color = Vector4::one();
    Vector3 rgb;
    switch (properties->getType("color")) {
        case Properties::NONE: break;
        case Properties::VECTOR3:
            if (properties->getVector3("color", &rgb)) color.set(rgb.x, rgb.y, rgb.z, 1.0f);
            break;
        case Properties::VECTOR4: properties->getVector4("color", &color); break;
        default:
            if (!properties->getColor("color", &color)) color = Vector4::one();
    }
    return create(font, str, color, size > 0 ? static_cast<unsigned int>(size) : 0);
}

unsigned int Text::draw(bool /*wireframe*/) {
    const Game* game = Game::getInstance();
    const Rectangle viewport = game != nullptr ? game->getViewport() : Rectangle();
    Vector2 position(viewport.width / 2.0f, viewport.height / 2.0f);
    Rectangle clip = _clip;
    Scene* scene = _node != nullptr ? _node->getScene() : nullptr;
    if (scene != nullptr) {
        Camera* camera = scene->getActiveCamera();
        if (camera != nullptr && camera->getNode() != nullptr) {
            const Vector3 eye = camera->getNode()->getTranslationWorld();
            position.x -= eye.x;
            position.y += eye.y - _height;
        }
        const Vector3 world = _node->getTranslationWorld();
        position.x += world.x;
        position.y -= world.y;
        if (clip.width != 0.0f || clip.height != 0.0f || clip.x != 0.0f || clip.y != 0.0f) {
            clip.x += position.x;
            clip.y += position.y;
        }
    }
    _drawFont->start();
    _drawFont->drawText(_text.c_str(), Rectangle(position.x, position.y, _width, _height),
                        Vector4(_color.x, _color.y, _color.z, _color.w * _opacity), _size,
                        _justify, _wrap, _rightToLeft, clip);
    _drawFont->finish();
    return 1;
}

Drawable* Text::clone(NodeCloneContext& /*context*/) {
    auto* text = new Text();
    _font->addRef();
    text->_font = _font;
    text->_drawFont = _drawFont;
    text->_text = _text;
    text->_size = _size;
    text->_width = _width;
    text->_height = _height;
    text->_wrap = _wrap;
    text->_rightToLeft = _rightToLeft;
    text->_justify = _justify;
    text->_clip = _clip;
    text->_opacity = _opacity;
    text->_color = _color;
    return text;
}

int Text::getPropertyId(TargetType type, const char* propertyIdStr) {
    if (type == TRANSFORM && propertyIdStr != nullptr) {
        if (strcmp(propertyIdStr, "ANIMATE_OPACITY") == 0) return ANIMATE_OPACITY;
        if (strcmp(propertyIdStr, "ANIMATE_COLOR") == 0) return ANIMATE_COLOR;
    }
    return AnimationTarget::getPropertyId(type, propertyIdStr);
}

unsigned int Text::getAnimationPropertyComponentCount(int propertyId) const {
    switch (propertyId) {
        case ANIMATE_OPACITY: return 1;
        case ANIMATE_COLOR: return 4;
        default: return static_cast<unsigned int>(-1);
    }
}

void Text::getAnimationPropertyValue(int propertyId, AnimationValue* value) {
    if (value == nullptr) return;
    if (propertyId == ANIMATE_OPACITY) {
        value->setFloat(0, _opacity);
    } else if (propertyId == ANIMATE_COLOR) {
        value->setFloat(0, _color.x);
        value->setFloat(1, _color.y);
        value->setFloat(2, _color.z);
        value->setFloat(3, _color.w);
    }
}

void Text::setAnimationPropertyValue(int propertyId, AnimationValue* value, float blendWeight) {
    if (value == nullptr) return;
    if (propertyId == ANIMATE_OPACITY) {
        _opacity = Curve::lerp(blendWeight, _opacity, value->getFloat(0));
    } else if (propertyId == ANIMATE_COLOR) {
        _color.x = Curve::lerp(blendWeight, _color.x, value->getFloat(0));
        _color.y = Curve::lerp(blendWeight, _color.y, value->getFloat(1));
        _color.z = Curve::lerp(blendWeight, _color.z, value->getFloat(2));
        _color.w = Curve::lerp(blendWeight, _color.w, value->getFloat(3));
    }
}

}  // namespace gameplay
