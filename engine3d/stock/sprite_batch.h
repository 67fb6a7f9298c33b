#pragma once

#include <cstdint>

#include "engine3d/base/matrix.h"
#include "engine3d/base/rectangle.h"
#include "engine3d/base/vector2.h"
#include "engine3d/base/vector3.h"
#include "engine3d/base/vector4.h"
#include "engine3d/core/material/render_state.h"
#include "engine3d/graphics/texture.h"

namespace gameplay {

class Effect;
class Material;
class MeshBatch;

// Textured, coloured quads (sprites) from one texture, collected in a mesh batch (an indexed
// triangle strip, growing by 1024 sprites) and drawn with alpha blending in one call per pass at
// finish. The projection starts as the game viewport in pixels with y pointing down; the
// material's "u_projectionMatrix" reads the batch's current projection at every draw.
//
// Source rectangles are in texels of the texture, whose rows are stored bottom row first:
// (x, y, w, h) gives s1 = x / width, t1 = 1 - y / height, s2 = s1 + w / width,
// t2 = t1 - h / height.
//
// Without an effect of its own a batch shares the process-wide sprite effect made from
// "res/shaders/sprite.vert" and "res/shaders/sprite.frag"; the last batch using it destroys it.
//
// Threads: the render thread only, with the engine's context current; the shared effect and
// the draw family's quad scratch are unguarded process-wide state.
class SpriteBatch {
  public:
    // One sprite vertex: position, texture coordinate, colour (the batch's vertex format).
    struct SpriteVertex {
        float x, y, z;
        float u, v;
        float r, g, b, a;
    };

    // The texture of the image file, without mipmaps; null when it cannot be made, else as the
    // other create.
    static SpriteBatch* create(const char* texturePath, Effect* effect = nullptr,
                               unsigned int initialCapacity = 0);
    // Null effect: the shared sprite effect. Initial capacity 0 means 128 sprites. Null when
    // texture is null, the shared effect cannot be made, or the effect has no 2D sampler
    // uniform (the first one, in the effect's uniform order, samples the texture).
    static SpriteBatch* create(Texture* texture, Effect* effect = nullptr,
                               unsigned int initialCapacity = 0);
    virtual ~SpriteBatch();
    SpriteBatch(const SpriteBatch&) = delete;
    SpriteBatch& operator=(const SpriteBatch&) = delete;

    // Empties the batch; draws queue sprites until finish.
    void start();
    bool isStarted() const;
    // Draws every sprite queued since start.
    void finish();

    // Axis-aligned sprites: vertex 0 at the top-left (x, y) with (s1, t1), then bottom-left,
    // top-right, bottom-right. Sizes and positions in the projection's units.
    void draw(const Rectangle& dst, const Rectangle& src, const Vector4& color = Vector4::one());
    void draw(float x, float y, float width, float height, float u1, float v1, float u2, float v2,
              const Vector4& color);
    void draw(const Vector3& dst, const Rectangle& src, const Vector2& scale,
              const Vector4& color = Vector4::one());
    void draw(float x, float y, float z, float width, float height, float u1, float v1, float u2,
              float v2, const Vector4& color, bool positionIsCenter = false);

    // Rotated sprites: the angle (radians) turns the corners about the point
    // (x + width x rotationPoint.x, y + height x rotationPoint.y). Their vertices run bottom-left
    // (s1, t1), top-left (s1, t2), bottom-right (s2, t1), top-right (s2, t2): the texture
    // appears flipped vertically against the axis-aligned form.
    void draw(const Vector3& dst, const Rectangle& src, const Vector2& scale, const Vector4& color,
              const Vector2& rotationPoint, float rotationAngle);
    void draw(const Vector3& dst, float width, float height, float u1, float v1, float u2,
              float v2, const Vector4& color, const Vector2& rotationPoint, float rotationAngle,
              bool positionIsCenter = false);
    void draw(float x, float y, float z, float width, float height, float u1, float v1, float u2,
              float v2, const Vector4& color, const Vector2& rotationPoint, float rotationAngle,
              bool positionIsCenter = false);

    // A sprite in 3D centred on position, spanned by the directions right (width) and forward
    // (height), turned by the angle about right x forward through the rotation point.
    void draw(const Vector3& position, const Vector3& right, const Vector3& forward, float width,
              float height, float u1, float v1, float u2, float v2, const Vector4& color,
              const Vector2& rotationPoint, float rotationAngle);

    // Clipped axis-aligned sprites: the part inside clip, with texture coordinates cut in
    // proportion; nothing when none is inside.
    void draw(float x, float y, float width, float height, float u1, float v1, float u2, float v2,
              const Vector4& color, const Rectangle& clip);
    void draw(float x, float y, float z, float width, float height, float u1, float v1, float u2,
              float v2, const Vector4& color, const Rectangle& clip);

    // Queues caller-made vertices and indices (relative to the first of these vertices).
    void draw(SpriteVertex* vertices, unsigned int vertexCount, unsigned short* indices,
              unsigned int indexCount);

    // Writes the four vertices of the axis-aligned sprite at z 0 into vertices[0..3]; queues
    // nothing.
    void addSprite(float x, float y, float width, float height, float u1, float v1, float u2,
                   float v2, const Vector4& color, SpriteVertex* vertices);
    // The same after clipping; false (nothing written) when nothing is inside clip.
    bool addSprite(float x, float y, float width, float height, float u1, float v1, float u2,
                   float v2, const Vector4& color, const Rectangle& clip, SpriteVertex* vertices);

    // The material's state block (blending on, source alpha over one minus source alpha).
    RenderState::StateBlock* getStateBlock() const;
    Texture::Sampler* getSampler() const { return _sampler; }
    Material* getMaterial() const;
    // The mesh batch the sprites are queued in.
    MeshBatch* getMeshBatch() const { return _batch; }
    void setProjectionMatrix(const Matrix& matrix);
    const Matrix& getProjectionMatrix() const { return _projectionMatrix; }

  private:
    class ProjectionSource;

    SpriteBatch() = default;

    // Cuts the sprite to clip (texture coordinates in proportion); false when nothing is left.
    static bool clipSprite(const Rectangle& clip, float& x, float& y, float& width, float& height,
                           float& u1, float& v1, float& u2, float& v2);
    void addQuad(const SpriteVertex* vertices);

    MeshBatch* _batch = nullptr;
    Texture::Sampler* _sampler = nullptr;
    bool _customEffect = false;
    float _textureWidthRatio = 0.0f;
    float _textureHeightRatio = 0.0f;
    Matrix _projectionMatrix;
    ProjectionSource* _projectionSource = nullptr;
};

}  // namespace gameplay
