#include "engine3d/stock/sprite.h"

#include <cstring>

#include "engine3d/base/properties.h"
#include "engine3d/base/quaternion.h"
#include "engine3d/base/vector3.h"
#include "engine3d/core/animation/animation_value.h"
#include "engine3d/core/animation/curve.h"
#include "engine3d/core/effect/effect.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/node_clone_context.h"
#include "engine3d/graphics/texture.h"
#include "engine3d/stock/sprite_batch.h"
#include "engine3d/stock/sprite_support.h"

namespace gameplay {

namespace {

template <typename Value>
struct Named {
    const char* name;
    Value value;
};

// The value of a name in a table, or fallback.
template <typename Value, std::size_t N>
Value valueOf(const Named<Value> (&table)[N], const char* name, Value fallback) {
    for (const Named<Value>& entry : table) {
        if (std::strcmp(entry.name, name) == 0) return entry.value;
    }
    return fallback;
}

const Named<int> kOffsets[] = {
    {"OFFSET_LEFT", Sprite::OFFSET_LEFT},
    {"OFFSET_HCENTER", Sprite::OFFSET_HCENTER},
    {"OFFSET_RIGHT", Sprite::OFFSET_RIGHT},
    {"OFFSET_TOP", Sprite::OFFSET_TOP},
    {"OFFSET_VCENTER", Sprite::OFFSET_VCENTER},
    {"OFFSET_BOTTOM", Sprite::OFFSET_BOTTOM},
    {"OFFSET_ANCHOR", Sprite::OFFSET_ANCHOR},
    {"OFFSET_TOP_LEFT", Sprite::OFFSET_TOP_LEFT},
    {"OFFSET_VCENTER_LEFT", Sprite::OFFSET_VCENTER_LEFT},
    {"OFFSET_BOTTOM_LEFT", Sprite::OFFSET_BOTTOM_LEFT},
    {"OFFSET_TOP_HCENTER", Sprite::OFFSET_TOP_HCENTER},
    {"OFFSET_VCENTER_HCENTER", Sprite::OFFSET_VCENTER_HCENTER},
    {"OFFSET_BOTTOM_HCENTER", Sprite::OFFSET_BOTTOM_HCENTER},
    {"OFFSET_TOP_RIGHT", Sprite::OFFSET_TOP_RIGHT},
    {"OFFSET_VCENTER_RIGHT", Sprite::OFFSET_VCENTER_RIGHT},
    {"OFFSET_BOTTOM_RIGHT", Sprite::OFFSET_BOTTOM_RIGHT},
};
const Named<int> kFlips[] = {
    {"FLIP_NONE", Sprite::FLIP_NONE},
    {"FLIP_VERTICAL", Sprite::FLIP_VERTICAL},
    {"FLIP_HORIZONTAL", Sprite::FLIP_HORIZONTAL},
    {"FLIP_VERTICAL_HORIZONTAL", Sprite::FLIP_VERTICAL_HORIZONTAL},
};
const Named<Sprite::BlendMode> kBlendModes[] = {
    {"BLEND_NONE", Sprite::BLEND_NONE},
    {"BLEND_ALPHA", Sprite::BLEND_ALPHA},
    {"BLEND_ADDITIVE", Sprite::BLEND_ADDITIVE},
    {"BLEND_MULTIPLIED", Sprite::BLEND_MULTIPLIED},
};

// A "width" or "height": a plain number is in pixels (-1 when absent); any other text is a
// percentage of the image, returned as a fraction in percentage (0 when none).
float sizeOf(Properties* properties, const char* name, float* percentage) {
    *percentage = 0.0f;
    if (!properties->exists(name)) return -1.0f;
    if (properties->getType(name) == Properties::NUMBER) return properties->getFloat(name);
    *percentage = properties->getFloat(name) / 100.0f;
    return -1.0f;
}

}  // namespace

Sprite::Sprite() : _anchor(0.5f, 0.5f), _color(1.0f, 1.0f, 1.0f, 1.0f) {
    _targetType = TRANSFORM;
}

Sprite::~Sprite() {
    delete _batch;
    if (_effect != nullptr) _effect->release();
}

SpriteBatch* Sprite::createBatch(Texture* texture, Effect* effect) {
    SpriteBatch* batch = SpriteBatch::create(texture, effect);
    if (batch == nullptr) return nullptr;
    batch->getSampler()->setWrapMode(Texture::CLAMP, Texture::CLAMP, Texture::CLAMP);
    batch->getSampler()->setFilterMode(Texture::LINEAR, Texture::LINEAR);
    batch->getStateBlock()->setDepthWrite(false);
    batch->getStateBlock()->setDepthTest(true);
    return batch;
}

Sprite* Sprite::create(const char* imagePath, float width, float height, Effect* effect) {
    return create(imagePath, width, height, Rectangle(0.0f, 0.0f, -1.0f, -1.0f), 1, effect);
}

Sprite* Sprite::create(const char* imagePath, float width, float height, const Rectangle& source,
                       unsigned int frameCount, Effect* effect) {
    Texture* texture = imagePath != nullptr ? Texture::create(imagePath, false) : nullptr;
    if (texture == nullptr) return nullptr;
    SpriteBatch* batch = createBatch(texture, effect);
    const auto imageWidth = static_cast<float>(texture->getWidth());
    const auto imageHeight = static_cast<float>(texture->getHeight());
    texture->release();
    if (batch == nullptr) return nullptr;

    auto* sprite = new Sprite();
    sprite->_width = width == -1.0f ? imageWidth : width;
    sprite->_height = height == -1.0f ? imageHeight : height;
    sprite->_batch = batch;
    if (effect != nullptr) {
        effect->addRef();
        sprite->_effect = effect;
    }
    sprite->_frames.resize(frameCount < 1 ? 1 : frameCount);
    Rectangle& first = sprite->_frames[0];
    first = source;
    if (first.width == -1.0f) first.width = imageWidth;
    if (first.height == -1.0f) first.height = imageHeight;
    return sprite;
}

Sprite* Sprite::create(Properties* properties) {
    if (properties == nullptr || std::strcmp(properties->getNamespace(), "sprite") != 0) {
        return nullptr;
    }
    const char* path = properties->getString("path");
    if (path == nullptr || path[0] == '\0') return nullptr;

    float widthPercentage = 0.0f;
    float heightPercentage = 0.0f;
    const float width = sizeOf(properties, "width", &widthPercentage);
    const float height = sizeOf(properties, "height", &heightPercentage);
    Sprite* sprite = nullptr;
    if (properties->exists("source")) {
        Vector4 source;
        properties->getVector4("source", &source);
        const int frameCount = properties->getInt("frameCount");
        sprite = create(path, width, height, Rectangle(source.x, source.y, source.z, source.w),
                        frameCount < 2 ? 1u : static_cast<unsigned int>(frameCount));
    } else {
        sprite = create(path, width, height);
    }
    if (sprite == nullptr) return nullptr;

    // A percentage scales the size and the source together.
    if (widthPercentage > 0.0f && widthPercentage != 1.0f) {
        sprite->_width *= widthPercentage;
        sprite->_frames[0].width *= widthPercentage;
    }
    if (heightPercentage > 0.0f && heightPercentage != 1.0f) {
        sprite->_height *= heightPercentage;
        sprite->_frames[0].height *= heightPercentage;
    }

    Vector2 anchor;
    if (properties->getVector2("anchor", &anchor)) sprite->setAnchor(anchor);
    Vector4 color(0.0f, 0.0f, 0.0f, 1.0f);
    if (readSpriteColor(properties, "color", &color)) sprite->setColor(color);
    if (properties->exists("opacity")) sprite->setOpacity(properties->getFloat("opacity"));
    if (const char* blend = properties->getString("blendMode")) {
        sprite->setBlendMode(valueOf(kBlendModes, blend, BLEND_ALPHA));
    }
    if (const char* flip = properties->getString("flip")) {
        sprite->setFlip(valueOf(kFlips, flip, static_cast<int>(FLIP_NONE)));
    }
    if (const char* offset = properties->getString("offset")) {
        sprite->setOffset(valueOf(kOffsets, offset, static_cast<int>(OFFSET_BOTTOM_LEFT)));
    }
    return sprite;
}

void Sprite::setFrameSource(unsigned int frameIndex, const Rectangle& source) {
    if (frameIndex < _frames.size()) _frames[frameIndex] = source;
}

const Rectangle& Sprite::getFrameSource(unsigned int frameIndex) const {
    static const Rectangle none;
    return frameIndex < _frames.size() ? _frames[frameIndex] : none;
}

void Sprite::computeFrames(unsigned int frameStride, unsigned int framePadding) {
    _frameStride = frameStride;
    _framePadding = framePadding;
    if (_frames.size() < 2) return;
    const Texture* texture = _batch->getSampler()->getTexture();
    const auto imageWidth = static_cast<float>(texture->getWidth());
    const auto imageHeight = static_cast<float>(texture->getHeight());
    const float padding = static_cast<float>(framePadding);

    // Frames follow each other to the right, a row of cells lower at the texture's right edge
    // and from the top again at its bottom.
    float x = _frames[0].x;
    float y = _frames[0].y;
    for (std::size_t i = 1; i < _frames.size(); ++i) {
        x += _width + padding;
        if (x >= imageWidth) {
            x = 0.0f;
            y += _height + padding;
            if (y >= imageHeight) y = 0.0f;
        }
        _frames[i] = Rectangle(x, y, _width, _height);
    }
}

void Sprite::setFrameIndex(unsigned int index) {
    if (index < _frames.size()) _frameIndex = index;
}

void Sprite::setBlendMode(BlendMode mode) {
    setSpriteBlendState(_batch->getStateBlock(), mode);
    _blendMode = mode;
}

unsigned int Sprite::draw(bool) {
    Vector3 position = spritePlacement(_node, _batch);

    if ((_offset & OFFSET_HCENTER) != 0) position.x -= _width * 0.5f;
    if ((_offset & OFFSET_RIGHT) != 0) position.x -= _width;
    if ((_offset & OFFSET_VCENTER) != 0) position.y -= _height * 0.5f;
    if ((_offset & OFFSET_TOP) != 0) position.y -= _height;
    if ((_offset & OFFSET_ANCHOR) != 0) {
        position.x -= _width * _anchor.x;
        position.y -= _height * _anchor.y;
    }

    float angle = 0.0f;
    Vector2 scale(_width, _height);
    if (_node != nullptr) {
        const Quaternion& rotation = _node->getRotation();
        if (rotation.x != 0.0f || rotation.y != 0.0f || rotation.z != 0.0f) {
            angle = rotation.toAxisAngle(nullptr);
        }
        if (_node->getScaleX() != 1.0f) scale.x *= _node->getScaleX();
        if (_node->getScaleY() != 1.0f) scale.y *= _node->getScaleY();
    }

    if ((_flipFlags & FLIP_HORIZONTAL) != 0) {
        position.x += scale.x;
        scale.x = -scale.x;
    }
    if ((_flipFlags & FLIP_VERTICAL) != 0) {
        position.y += scale.y;
        scale.y = -scale.y;
    }

    _batch->start();
    _batch->draw(position, _frames[_frameIndex], scale,
                 Vector4(_color.x, _color.y, _color.z, _color.w * _opacity), _anchor, angle);
    _batch->finish();
    return 1;
}

Drawable* Sprite::clone(NodeCloneContext& context) {
    // A batch of its own: the source deletes its batch when it goes.
    SpriteBatch* batch = createBatch(_batch->getSampler()->getTexture(), _effect);
    if (batch == nullptr) return nullptr;
    auto* copy = new Sprite();
    copy->_batch = batch;
    if (_effect != nullptr) {
        _effect->addRef();
        copy->_effect = _effect;
    }
    AnimationTarget::cloneInto(copy, context);
    if (_node != nullptr) {
        if (Node* clonedNode = context.findClonedNode(_node)) copy->setNode(clonedNode);
    }
    copy->_width = _width;
    copy->_height = _height;
    copy->_offset = _offset;
    copy->_anchor = _anchor;
    copy->_flipFlags = _flipFlags;
    copy->_opacity = _opacity;
    copy->_color = _color;
    copy->setBlendMode(_blendMode);
    copy->_frames = _frames;
    copy->_frameStride = _frameStride;
    copy->_framePadding = _framePadding;
    copy->_frameIndex = _frameIndex;
    return copy;
}

int Sprite::getPropertyId(TargetType type, const char* propertyIdStr) {
    if (type == TRANSFORM && propertyIdStr != nullptr) {
        if (std::strcmp(propertyIdStr, "ANIMATE_OPACITY") == 0) return ANIMATE_OPACITY;
        if (std::strcmp(propertyIdStr, "ANIMATE_COLOR") == 0) return ANIMATE_COLOR;
        if (std::strcmp(propertyIdStr, "ANIMATE_KEYFRAME") == 0) return ANIMATE_KEYFRAME;
    }
    return AnimationTarget::getPropertyId(type, propertyIdStr);
}

unsigned int Sprite::getAnimationPropertyComponentCount(int propertyId) const {
    switch (propertyId) {
        case ANIMATE_OPACITY:
        case ANIMATE_KEYFRAME: return 1;
        case ANIMATE_COLOR: return 4;
        default: return ~0u;
    }
}

void Sprite::getAnimationPropertyValue(int propertyId, AnimationValue* value) {
    switch (propertyId) {
        case ANIMATE_OPACITY: value->setFloat(0, _opacity); break;
        case ANIMATE_COLOR:
            value->setFloat(0, _color.x);
            value->setFloat(1, _color.y);
            value->setFloat(2, _color.z);
            value->setFloat(3, _color.w);
            break;
        case ANIMATE_KEYFRAME: value->setFloat(0, static_cast<float>(_frameIndex)); break;
        default: break;
    }
}

void Sprite::setAnimationPropertyValue(int propertyId, AnimationValue* value, float blendWeight) {
    switch (propertyId) {
        case ANIMATE_OPACITY:
            _opacity = Curve::lerp(blendWeight, _opacity, value->getFloat(0));
            break;
        case ANIMATE_COLOR:
            _color.set(Curve::lerp(blendWeight, _color.x, value->getFloat(0)),
                       Curve::lerp(blendWeight, _color.y, value->getFloat(1)),
                       Curve::lerp(blendWeight, _color.z, value->getFloat(2)),
                       Curve::lerp(blendWeight, _color.w, value->getFloat(3)));
            break;
        case ANIMATE_KEYFRAME: {
            // Truncated, not blended; a value outside the frames leaves the index.
            const float frame = value->getFloat(0);
            if (frame >= 0.0f && frame < static_cast<float>(_frames.size())) {
                _frameIndex = static_cast<unsigned int>(frame);
            }
            break;
        }
        default: break;
    }
}

}  // namespace gameplay
