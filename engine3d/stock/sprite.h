#pragma once

#include <vector>

#include "engine3d/base/rectangle.h"
#include "engine3d/base/ref.h"
#include "engine3d/base/vector2.h"
#include "engine3d/base/vector4.h"
#include "engine3d/core/animation/animation_target.h"
#include "engine3d/core/model/drawable.h"

namespace gameplay {

class Effect;
class Texture;
class Properties;
class SpriteBatch;

// One image, or one frame of a sprite sheet, drawn as a quad through a sprite batch of its own.
// On a node in a scene with an active camera the quad takes the scene's projection and sits at
// the node's world translation less the camera's x and y; the node's x and y scale and its
// rotation angle apply too. Opacity, colour and the frame index are animatable.
//
// Threads: the render thread only, with the GL context current.
class Sprite : public Ref, public Drawable, public AnimationTarget {
  public:
    enum FlipFlags : int { FLIP_NONE = 0, FLIP_VERTICAL = 1, FLIP_HORIZONTAL = 2,
                           FLIP_VERTICAL_HORIZONTAL = 3 };
    enum Offset : int {
        OFFSET_LEFT = 0x01,
        OFFSET_HCENTER = 0x02,
        OFFSET_RIGHT = 0x04,
        OFFSET_TOP = 0x10,
        OFFSET_VCENTER = 0x20,
        OFFSET_BOTTOM = 0x40,
        OFFSET_ANCHOR = 0x80,
        OFFSET_TOP_LEFT = OFFSET_TOP | OFFSET_LEFT,
        OFFSET_VCENTER_LEFT = OFFSET_VCENTER | OFFSET_LEFT,
        OFFSET_BOTTOM_LEFT = OFFSET_BOTTOM | OFFSET_LEFT,
        OFFSET_TOP_HCENTER = OFFSET_TOP | OFFSET_HCENTER,
        OFFSET_VCENTER_HCENTER = OFFSET_VCENTER | OFFSET_HCENTER,
        OFFSET_BOTTOM_HCENTER = OFFSET_BOTTOM | OFFSET_HCENTER,
        OFFSET_TOP_RIGHT = OFFSET_TOP | OFFSET_RIGHT,
        OFFSET_VCENTER_RIGHT = OFFSET_VCENTER | OFFSET_RIGHT,
        OFFSET_BOTTOM_RIGHT = OFFSET_BOTTOM | OFFSET_RIGHT
    };
    enum BlendMode : int { BLEND_NONE = 0, BLEND_ALPHA = 1, BLEND_ADDITIVE = 2, BLEND_MULTIPLIED = 3 };

    static const int ANIMATE_OPACITY = 1;
    static const int ANIMATE_COLOR = 2;
    static const int ANIMATE_KEYFRAME = 3;

    // The whole image, one frame. A width or height of -1 takes the texture's.
    static Sprite* create(const char* imagePath, float width = -1.0f, float height = -1.0f,
                          Effect* effect = nullptr);
    // Frame 0 is source (a width or height of -1 takes the texture's); the other frames stay
    // empty until computeFrames. Null when the image or the batch cannot be made.
    static Sprite* create(const char* imagePath, float width, float height, const Rectangle& source,
                          unsigned int frameCount = 1, Effect* effect = nullptr);
    // From a "sprite" namespace ("path" required); null for anything else.
    static Sprite* create(Properties* properties);

    float getWidth() const { return _width; }
    float getHeight() const { return _height; }
    void setOffset(int offset) { _offset = offset; }
    int getOffset() const { return _offset; }
    void setAnchor(const Vector2& anchor) { _anchor = anchor; }
    const Vector2& getAnchor() const { return _anchor; }
    void setFlip(int flipFlags) { _flipFlags = flipFlags; }
    int getFlip() const { return _flipFlags; }

    void setFrameSource(unsigned int frameIndex, const Rectangle& source);
    // The source rectangle of a frame; an empty rectangle past the last one.
    const Rectangle& getFrameSource(unsigned int frameIndex) const;
    unsigned int getFrameCount() const { return static_cast<unsigned int>(_frames.size()); }
    unsigned int getFrameStride() const { return _frameStride; }
    unsigned int getFramePadding() const { return _framePadding; }
    // Lays frames 1 and on in a grid from frame 0 (see the .cpp); nothing below two frames.
    void computeFrames(unsigned int frameStride, unsigned int framePadding);
    // Indices past the last frame are ignored.
    void setFrameIndex(unsigned int index);
    unsigned int getFrameIndex() const { return _frameIndex; }

    void setOpacity(float opacity) { _opacity = opacity; }
    float getOpacity() const { return _opacity; }
    void setColor(const Vector4& color) { _color = color; }
    const Vector4& getColor() const { return _color; }
    // Sets the batch's blend state and records the mode.
    void setBlendMode(BlendMode mode);
    BlendMode getBlendMode() const { return _blendMode; }

    // The batch the sprite draws through.
    SpriteBatch* getBatch() const { return _batch; }

    // Draws the current frame; 1.
    unsigned int draw(bool wireframe = false) override;
    // A sprite of the same settings and frames over a batch of its own, on the cloned node.
    Drawable* clone(NodeCloneContext& context) override;

    int getPropertyId(TargetType type, const char* propertyIdStr) override;
    unsigned int getAnimationPropertyComponentCount(int propertyId) const override;
    void getAnimationPropertyValue(int propertyId, AnimationValue* value) override;
    void setAnimationPropertyValue(int propertyId, AnimationValue* value,
                                   float blendWeight = 1.0f) override;

  private:
    Sprite();
    ~Sprite() override;
    Sprite(const Sprite&) = delete;
    Sprite& operator=(const Sprite&) = delete;

    // A batch over texture with the sprite's sampling and depth state; null when none is made.
    static SpriteBatch* createBatch(Texture* texture, Effect* effect);

    float _width = 0.0f;
    float _height = 0.0f;
    int _offset = OFFSET_BOTTOM_LEFT;
    Vector2 _anchor;
    int _flipFlags = FLIP_NONE;
    std::vector<Rectangle> _frames;
    unsigned int _frameStride = 0;
    unsigned int _framePadding = 1;
    unsigned int _frameIndex = 0;
    SpriteBatch* _batch = nullptr;
    // The effect the creator chose (one reference), null for the shared sprite effect.
    Effect* _effect = nullptr;
    float _opacity = 1.0f;
    Vector4 _color;
    BlendMode _blendMode = BLEND_ALPHA;
};

}  // namespace gameplay
