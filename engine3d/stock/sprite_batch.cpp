#include "engine3d/stock/sprite_batch.h"

#include "engine3d/core/effect/effect.h"
#include "engine3d/core/game/game.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/material_parameter.h"
#include "engine3d/graphics/vertex_format.h"
#include "engine3d/stock/mesh_batch.h"

namespace gameplay {
namespace {

constexpr const char* kSpriteVertexShader = "res/shaders/sprite.vert";
constexpr const char* kSpriteFragmentShader = "res/shaders/sprite.frag";
constexpr unsigned int kDefaultCapacity = 128;
constexpr unsigned int kGrowSize = 1024;

// The sprite effect shared by every batch made without an effect of its own. It holds one
// reference per such batch; the last batch's release destroys it.
Effect* sharedSpriteEffect = nullptr;

// Gives back one batch's reference to the shared effect, forgetting it when that was the last.
void releaseSharedSpriteEffect() {
    if (sharedSpriteEffect->getRefCount() == 1) {
        sharedSpriteEffect->release();
        sharedSpriteEffect = nullptr;
    } else {
        sharedSpriteEffect->release();
    }
}

const VertexFormat& spriteVertexFormat() {
    static const VertexFormat::Element elements[] = {
        VertexFormat::Element(VertexFormat::POSITION, 3),
        VertexFormat::Element(VertexFormat::TEXCOORD0, 2),
        VertexFormat::Element(VertexFormat::COLOR, 4)};
    static const VertexFormat format(elements, 3);
    return format;
}

// Every sprite is one strip of four vertices; the mesh batch joins strips.
constexpr std::uint16_t kQuadIndices[4] = {0, 1, 2, 3};

void setVertex(SpriteBatch::SpriteVertex& v, float x, float y, float z, float u, float t,
               const Vector4& color) {
    v = {x, y, z, u, t, color.x, color.y, color.z, color.w};
}

}  // namespace

// What the material's projection parameter reads at every draw: the batch's current matrix.
// A method binding reads objects counted by references; the batch keeps the only one.
class SpriteBatch::ProjectionSource : public Ref {
  public:
    explicit ProjectionSource(const SpriteBatch* batch) : _batch(batch) {}
    const Matrix& getProjectionMatrix() const { return _batch->getProjectionMatrix(); }

  private:
    const SpriteBatch* _batch;
};

SpriteBatch* SpriteBatch::create(const char* texturePath, Effect* effect,
                                 unsigned int initialCapacity) {
    if (texturePath == nullptr) return nullptr;
    Texture* texture = Texture::create(texturePath, false);
    if (texture == nullptr) return nullptr;
    SpriteBatch* batch = create(texture, effect, initialCapacity);
    texture->release();
    return batch;
}

SpriteBatch* SpriteBatch::create(Texture* texture, Effect* effect, unsigned int initialCapacity) {
    if (texture == nullptr) return nullptr;
    const bool customEffect = effect != nullptr;
    if (!customEffect) {
        if (sharedSpriteEffect == nullptr) {
            sharedSpriteEffect = Effect::createFromFile(kSpriteVertexShader, kSpriteFragmentShader);
            if (sharedSpriteEffect == nullptr) return nullptr;
        } else {
            sharedSpriteEffect->addRef();
        }
        effect = sharedSpriteEffect;
    }

    Uniform* samplerUniform = nullptr;
    for (unsigned int i = 0; i < effect->getUniformCount(); ++i) {
        Uniform* uniform = effect->getUniform(i);
        if (uniform != nullptr && uniform->getType() == GL_SAMPLER_2D) {
            samplerUniform = uniform;
            break;
        }
    }
    if (samplerUniform == nullptr) {
        if (!customEffect) releaseSharedSpriteEffect();
        return nullptr;
    }

    Material* material = Material::create(effect);
    RenderState::StateBlock* state = RenderState::StateBlock::create();
    state->setBlend(true);
    state->setBlendSrc(RenderState::BLEND_SRC_ALPHA);
    state->setBlendDst(RenderState::BLEND_ONE_MINUS_SRC_ALPHA);
    material->setStateBlock(state);
    state->release();
    Texture::Sampler* sampler = Texture::Sampler::create(texture);
    material->getParameter(samplerUniform->getName().c_str())->setValue(sampler);

    auto* batch = new SpriteBatch();
    batch->_batch = MeshBatch::create(spriteVertexFormat(), Mesh::TRIANGLE_STRIP, material, true,
                                      initialCapacity == 0 ? kDefaultCapacity : initialCapacity,
                                      kGrowSize);
    material->release();
    batch->_sampler = sampler;
    batch->_customEffect = customEffect;
    batch->_textureWidthRatio = 1.0f / static_cast<float>(texture->getWidth());
    batch->_textureHeightRatio = 1.0f / static_cast<float>(texture->getHeight());

    const Game* game = Game::getInstance();
    const Rectangle viewport = game != nullptr ? game->getViewport() : Rectangle();
    Matrix::createOrthographicOffCenter(0.0f, viewport.width, viewport.height, 0.0f, 0.0f, 1.0f,
                                        &batch->_projectionMatrix);
    batch->_projectionSource = new ProjectionSource(batch);
    batch->getMaterial()->getParameter("u_projectionMatrix")->bindValue(
        batch->_projectionSource, &ProjectionSource::getProjectionMatrix);
    return batch;
}

SpriteBatch::~SpriteBatch() {
    // Whoever else holds the material keeps the last projection, not a binding to a freed batch.
    getMaterial()->getParameter("u_projectionMatrix")->setValue(_projectionMatrix);
    _projectionSource->release();
    delete _batch;
    _sampler->release();
    if (!_customEffect) releaseSharedSpriteEffect();
}

void SpriteBatch::start() {
    _batch->start();
}

bool SpriteBatch::isStarted() const {
    return _batch->isStarted();
}

void SpriteBatch::finish() {
    _batch->finish();
    _batch->draw();
}

void SpriteBatch::draw(const Rectangle& dst, const Rectangle& src, const Vector4& color) {
    const float u1 = _textureWidthRatio * src.x;
    const float v1 = 1.0f - _textureHeightRatio * src.y;
    const float u2 = u1 + _textureWidthRatio * src.width;
    const float v2 = v1 - _textureHeightRatio * src.height;
    draw(dst.x, dst.y, dst.width, dst.height, u1, v1, u2, v2, color);
}

void SpriteBatch::draw(const Vector3& dst, const Rectangle& src, const Vector2& scale,
                       const Vector4& color) {
    const float u1 = _textureWidthRatio * src.x;
    const float v1 = 1.0f - _textureHeightRatio * src.y;
    const float u2 = u1 + _textureWidthRatio * src.width;
    const float v2 = v1 - _textureHeightRatio * src.height;
    draw(dst.x, dst.y, dst.z, scale.x, scale.y, u1, v1, u2, v2, color);
}

void SpriteBatch::draw(const Vector3& dst, const Rectangle& src, const Vector2& scale,
                       const Vector4& color, const Vector2& rotationPoint, float rotationAngle) {
    const float u1 = _textureWidthRatio * src.x;
    const float v1 = 1.0f - _textureHeightRatio * src.y;
    const float u2 = u1 + _textureWidthRatio * src.width;
    const float v2 = v1 - _textureHeightRatio * src.height;
    draw(dst, scale.x, scale.y, u1, v1, u2, v2, color, rotationPoint, rotationAngle);
}

void SpriteBatch::draw(const Vector3& dst, float width, float height, float u1, float v1, float u2,
                       float v2, const Vector4& color, const Vector2& rotationPoint,
                       float rotationAngle, bool positionIsCenter) {
    draw(dst.x, dst.y, dst.z, width, height, u1, v1, u2, v2, color, rotationPoint, rotationAngle,
         positionIsCenter);
}

void SpriteBatch::draw(float x, float y, float z, float width, float height, float u1, float v1,
                       float u2, float v2, const Vector4& color, const Vector2& rotationPoint,
                       float rotationAngle, bool positionIsCenter) {
    if (positionIsCenter) {
        x -= 0.5f * width;
        y -= 0.5f * height;
    }
    Vector2 upLeft(x, y);
    Vector2 upRight(x + width, y);
    Vector2 downLeft(x, y + height);
    Vector2 downRight(x + width, y + height);
    if (rotationAngle != 0.0f) {
        const Vector2 pivot(x + width * rotationPoint.x, y + height * rotationPoint.y);
        upLeft.rotate(pivot, rotationAngle);
        upRight.rotate(pivot, rotationAngle);
        downLeft.rotate(pivot, rotationAngle);
        downRight.rotate(pivot, rotationAngle);
    }
    SpriteVertex v[4];
    setVertex(v[0], downLeft.x, downLeft.y, z, u1, v1, color);
    setVertex(v[1], upLeft.x, upLeft.y, z, u1, v2, color);
    setVertex(v[2], downRight.x, downRight.y, z, u2, v1, color);
    setVertex(v[3], upRight.x, upRight.y, z, u2, v2, color);
    addQuad(v);
}

void SpriteBatch::draw(const Vector3& position, const Vector3& right, const Vector3& forward,
                       float width, float height, float u1, float v1, float u2, float v2,
                       const Vector4& color, const Vector2& rotationPoint, float rotationAngle) {
    // p0 + a x s + b x t, the engine's vectors having no operators.
    const auto along = [](const Vector3& p0, const Vector3& a, float s, const Vector3& b,
                          float t) {
        return Vector3(p0.x + a.x * s + b.x * t, p0.y + a.y * s + b.y * t,
                       p0.z + a.z * s + b.z * t);
    };
    Vector3 p0 = along(position, right, -0.5f * width, forward, -0.5f * height);
    Vector3 p1 = along(position, right, 0.5f * width, forward, -0.5f * height);
    Vector3 p2 = along(p0, forward, height, right, 0.0f);
    Vector3 p3 = along(p1, forward, height, right, 0.0f);
    if (rotationAngle != 0.0f) {
        const Vector3 pivot =
            along(p0, right, width * rotationPoint.x, forward, height * rotationPoint.y);
        Vector3 axis;
        Vector3::cross(right, forward, &axis);
        Matrix rotation;
        Matrix::createRotation(axis, rotationAngle, &rotation);
        for (Vector3* p : {&p0, &p1, &p2, &p3}) {
            Vector3 offset;
            Vector3::subtract(*p, pivot, &offset);
            rotation.transformPoint(&offset);
            Vector3::add(offset, pivot, p);
        }
    }
    SpriteVertex v[4];
    setVertex(v[0], p0.x, p0.y, p0.z, u1, v1, color);
    setVertex(v[1], p1.x, p1.y, p1.z, u2, v1, color);
    setVertex(v[2], p2.x, p2.y, p2.z, u1, v2, color);
    setVertex(v[3], p3.x, p3.y, p3.z, u2, v2, color);
    addQuad(v);
}

void SpriteBatch::draw(float x, float y, float width, float height, float u1, float v1, float u2,
                       float v2, const Vector4& color) {
    draw(x, y, 0.0f, width, height, u1, v1, u2, v2, color);
}

void SpriteBatch::draw(float x, float y, float width, float height, float u1, float v1, float u2,
                       float v2, const Vector4& color, const Rectangle& clip) {
    draw(x, y, 0.0f, width, height, u1, v1, u2, v2, color, clip);
}

void SpriteBatch::draw(float x, float y, float z, float width, float height, float u1, float v1,
                       float u2, float v2, const Vector4& color, const Rectangle& clip) {
    if (clipSprite(clip, x, y, width, height, u1, v1, u2, v2)) {
        draw(x, y, z, width, height, u1, v1, u2, v2, color);
    }
}

void SpriteBatch::draw(float x, float y, float z, float width, float height, float u1, float v1,
                       float u2, float v2, const Vector4& color, bool positionIsCenter) {
    if (positionIsCenter) {
        x -= 0.5f * width;
        y -= 0.5f * height;
    }
    SpriteVertex v[4];
    setVertex(v[0], x, y, z, u1, v1, color);
    setVertex(v[1], x, y + height, z, u1, v2, color);
    setVertex(v[2], x + width, y, z, u2, v1, color);
    setVertex(v[3], x + width, y + height, z, u2, v2, color);
    addQuad(v);
}

void SpriteBatch::draw(SpriteVertex* vertices, unsigned int vertexCount, unsigned short* indices,
                       unsigned int indexCount) {
    _batch->add(vertices, sizeof(SpriteVertex), vertexCount, indices, indexCount);
}

void SpriteBatch::addSprite(float x, float y, float width, float height, float u1, float v1,
                            float u2, float v2, const Vector4& color, SpriteVertex* vertices) {
    if (vertices == nullptr) return;
    setVertex(vertices[0], x, y, 0.0f, u1, v1, color);
    setVertex(vertices[1], x, y + height, 0.0f, u1, v2, color);
    setVertex(vertices[2], x + width, y, 0.0f, u2, v1, color);
    setVertex(vertices[3], x + width, y + height, 0.0f, u2, v2, color);
}

bool SpriteBatch::addSprite(float x, float y, float width, float height, float u1, float v1,
                            float u2, float v2, const Vector4& color, const Rectangle& clip,
                            SpriteVertex* vertices) {
    if (!clipSprite(clip, x, y, width, height, u1, v1, u2, v2)) return false;
    addSprite(x, y, width, height, u1, v1, u2, v2, color, vertices);
    return true;
}

void SpriteBatch::addQuad(const SpriteVertex* vertices) {
    _batch->add(vertices, sizeof(SpriteVertex), 4, kQuadIndices, 4);
}

bool SpriteBatch::clipSprite(const Rectangle& clip, float& x, float& y, float& width,
                             float& height, float& u1, float& v1, float& u2, float& v2) {
    if (x + width < clip.x || x > clip.x + clip.width || y + height < clip.y ||
        y > clip.y + clip.height) {
        return false;
    }
    float uvWidth = u2 - u1;
    float uvHeight = v2 - v1;
    if (x < clip.x) {
        const float percent = (clip.x - x) / width;
        const float dx = clip.x - x;
        x = clip.x;
        width -= dx;
        u1 += uvWidth * percent;
        uvWidth -= uvWidth * percent;
    }
    if (y < clip.y) {
        const float percent = (clip.y - y) / height;
        const float dy = clip.y - y;
        y = clip.y;
        height -= dy;
        v1 += uvHeight * percent;
        uvHeight -= uvHeight * percent;
    }
    const float clipRight = clip.x + clip.width;
    if (x + width > clipRight) {
        u2 -= uvWidth * ((x + width - clipRight) / width);
        width = clipRight - x;
    }
    const float clipBottom = clip.y + clip.height;
    if (y + height > clipBottom) {
        v2 -= uvHeight * ((y + height - clipBottom) / height);
        height = clipBottom - y;
    }
    return true;
}

RenderState::StateBlock* SpriteBatch::getStateBlock() const {
    return getMaterial()->getStateBlock();
}

Material* SpriteBatch::getMaterial() const {
    return _batch->getMaterial();
}

void SpriteBatch::setProjectionMatrix(const Matrix& matrix) {
    _projectionMatrix = matrix;
}

}  // namespace gameplay
