// Sprite batches over the stock sprite shaders and real atlases: the quads the draw family
// queues, clipping, growth, the shared sprite effect's lifetime and one drawn sprite read back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine3d/core/effect/effect.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/material_parameter.h"
#include "engine3d/core/material/pass.h"
#include "engine3d/core/material/technique.h"
#include "engine3d/core/effect/effect_testing.h"
#include "engine3d/graphics/graphics_testing.h"
#include "engine3d/stock/mesh_batch.h"
#include "engine3d/stock/sprite_batch.h"
#include "engine3d/stock/stock_testing.h"
#include "engine3d/testing/gl_recorder.h"
#include "gpu/offscreen_target.h"

namespace gameplay {
namespace {

using testkit::GlRecorder;
using Vertex = SpriteBatch::SpriteVertex;

std::vector<Vertex> queuedVertices(const SpriteBatch& batch) {
    const MeshBatch* mesh = batch.getMeshBatch();
    const auto* first = reinterpret_cast<const Vertex*>(mesh->getVertices());
    return std::vector<Vertex>(first, first + mesh->getVertexCount());
}

// Position and texture coordinate of one expected vertex (colours are checked apart).
struct Corner {
    float x, y, z, u, v;
};

void expectQuad(const std::vector<Vertex>& vertices, const std::vector<Corner>& expected) {
    ASSERT_EQ(vertices.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(vertices[i].x, expected[i].x, 1e-4f);
        EXPECT_NEAR(vertices[i].y, expected[i].y, 1e-4f);
        EXPECT_NEAR(vertices[i].z, expected[i].z, 1e-4f);
        EXPECT_NEAR(vertices[i].u, expected[i].u, 1e-6f);
        EXPECT_NEAR(vertices[i].v, expected[i].v, 1e-6f);
    }
}

class SpriteBatchTest : public testkit::StockTest {
  protected:
    void SetUp() override {
        StockTest::SetUp();
        _batch = SpriteBatch::create(testkit::kGridAtlas);
        ASSERT_NE(_batch, nullptr);
        _batch->start();
    }
    void TearDown() override {
        delete _batch;
        StockTest::TearDown();
    }

    SpriteBatch* _batch = nullptr;
};

TEST_F(SpriteBatchTest, StartsWith128SpritesAndThe23rdGrowsItBy1024) {
    const MeshBatch* mesh = _batch->getMeshBatch();
    EXPECT_EQ(mesh->getCapacity(), 128u);
    EXPECT_EQ(mesh->getVertexCapacity(), 130u);
    EXPECT_EQ(mesh->getIndexCapacity(), 130u);
    for (int i = 0; i < 22; ++i) _batch->draw(0, 0, 4, 4, 0, 0, 1, 1, Vector4::one());
    EXPECT_EQ(mesh->getIndexCount(), 130u);  // 4 + 21 x 6: full
    EXPECT_EQ(mesh->getCapacity(), 128u);
    _batch->draw(0, 0, 4, 4, 0, 0, 1, 1, Vector4::one());
    EXPECT_EQ(mesh->getCapacity(), 1152u);
    EXPECT_EQ(mesh->getVertexCapacity(), 1154u);
    EXPECT_EQ(mesh->getIndexCapacity(), 1154u);
    EXPECT_EQ(mesh->getVertexCount(), 92u);
    EXPECT_EQ(mesh->getIndexCount(), 136u);
}

TEST_F(SpriteBatchTest, TheDrawFamilyQueuesTheDocumentedCorners) {
    // uvtest.png is 512 x 512: texels (128, 256, 64, 128) are s 0.25 to 0.375, t 0.5 to 0.25.
    const Rectangle src(128, 256, 64, 128);
    const float s1 = 0.25f, t1 = 0.5f, s2 = 0.375f, t2 = 0.25f;
    struct Case {
        const char* name;
        void (*draw)(SpriteBatch&, const Rectangle&);
        std::vector<Corner> corners;
    };
    const Case cases[] = {
        {"rectangles",
         [](SpriteBatch& b, const Rectangle& r) { b.draw(Rectangle(10, 20, 30, 40), r); },
         {{10, 20, 0, s1, t1}, {10, 60, 0, s1, t2}, {40, 20, 0, s2, t1}, {40, 60, 0, s2, t2}}},
        {"position and scale",
         [](SpriteBatch& b, const Rectangle& r) {
             b.draw(Vector3(10, 20, 5), r, Vector2(30, 40));
         },
         {{10, 20, 5, s1, t1}, {10, 60, 5, s1, t2}, {40, 20, 5, s2, t1}, {40, 60, 5, s2, t2}}},
        {"centred",
         [](SpriteBatch& b, const Rectangle&) {
             b.draw(25, 40, 1, 30, 40, 0.25f, 0.5f, 0.375f, 0.25f, Vector4::one(), true);
         },
         {{10, 20, 1, s1, t1}, {10, 60, 1, s1, t2}, {40, 20, 1, s2, t1}, {40, 60, 1, s2, t2}}},
        {"rotation form, no angle: flipped vertically",
         [](SpriteBatch& b, const Rectangle& r) {
             b.draw(Vector3(10, 20, 0), r, Vector2(30, 40), Vector4::one(), Vector2(0.5f, 0.5f),
                    0.0f);
         },
         {{10, 60, 0, s1, t1}, {10, 20, 0, s1, t2}, {40, 60, 0, s2, t1}, {40, 20, 0, s2, t2}}},
        {"quarter turn about the centre",
         [](SpriteBatch& b, const Rectangle&) {
             b.draw(0, 0, 2, 20, 20, 0.25f, 0.5f, 0.375f, 0.25f, Vector4::one(),
                    Vector2(0.5f, 0.5f), 1.5707963f);
         },
         // (x, y) -> (pivot.x - (y - pivot.y), pivot.y + (x - pivot.x)) with pivot (10, 10).
         {{0, 0, 2, s1, t1}, {20, 0, 2, s1, t2}, {0, 20, 2, s2, t1}, {20, 20, 2, s2, t2}}},
        {"3D, spanned by right and forward",
         [](SpriteBatch& b, const Rectangle&) {
             b.draw(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1), 4, 2, 0.25f, 0.5f,
                    0.375f, 0.25f, Vector4::one(), Vector2(), 0.0f);
         },
         {{-2, 0, -1, s1, t1}, {2, 0, -1, s2, t1}, {-2, 0, 1, s1, t2}, {2, 0, 1, s2, t2}}},
        {"3D, a quarter turn about right x forward = -y through the first corner",
         [](SpriteBatch& b, const Rectangle&) {
             b.draw(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1), 4, 2, 0.25f, 0.5f,
                    0.375f, 0.25f, Vector4::one(), Vector2(), 1.5707963f);
         },
         // About -y by +90 degrees: offset (x, z) -> (-z, x).
         {{-2, 0, -1, s1, t1}, {-2, 0, 3, s2, t1}, {-4, 0, -1, s1, t2}, {-4, 0, 3, s2, t2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _batch->start();
        c.draw(*_batch, src);
        expectQuad(queuedVertices(*_batch), c.corners);
    }
}

TEST_F(SpriteBatchTest, ClippingDropsWhatIsOutsideAndCutsTextureCoordinatesInProportion) {
    const Rectangle clip(10, 10, 100, 100);
    const Vector4 red(1, 0, 0, 1);
    _batch->draw(200, 20, 20, 20, 0, 1, 1, 0, red, clip);      // right of the clip
    _batch->draw(20, -50, 0, 20, 20, 0, 1, 1, 0, red, clip);   // above it
    EXPECT_EQ(_batch->getMeshBatch()->getVertexCount(), 0u);

    // Half outside on the left and half below the bottom.
    _batch->draw(0, 100, 20, 20, 0.0f, 1.0f, 1.0f, 0.0f, red, clip);
    expectQuad(queuedVertices(*_batch), {{10, 100, 0, 0.5f, 1.0f},
                                         {10, 110, 0, 0.5f, 0.5f},
                                         {20, 100, 0, 1.0f, 1.0f},
                                         {20, 110, 0, 1.0f, 0.5f}});
    EXPECT_EQ(queuedVertices(*_batch)[0].r, 1.0f);
    EXPECT_EQ(queuedVertices(*_batch)[0].g, 0.0f);

    // addSprite writes the caller's four vertices and queues nothing.
    Vertex out[4] = {};
    EXPECT_FALSE(_batch->addSprite(500, 500, 5, 5, 0, 1, 1, 0, red, clip, out));
    EXPECT_EQ(out[0].a, 0.0f);
    EXPECT_TRUE(_batch->addSprite(100, 10, 20, 20, 0, 1, 1, 0, red, clip, out));
    EXPECT_EQ(out[3].x, 110.0f);
    EXPECT_FLOAT_EQ(out[3].u, 0.5f);
    EXPECT_EQ(out[3].z, 0.0f);
    EXPECT_EQ(_batch->getMeshBatch()->getVertexCount(), 4u);

    // Caller-made vertices join the strip.
    unsigned short indices[] = {0, 1, 2, 3};
    _batch->draw(out, 4, indices, 4);
    EXPECT_EQ(_batch->getMeshBatch()->getIndexCount(), 10u);
}

TEST_F(SpriteBatchTest, BlendsAlphaAndTheProjectionFollowsTheLastSetMatrix) {
    RenderState::StateBlock* state = _batch->getStateBlock();
    EXPECT_TRUE(state->getBlend());
    EXPECT_EQ(state->getBlendSrc(), RenderState::BLEND_SRC_ALPHA);
    EXPECT_EQ(state->getBlendDst(), RenderState::BLEND_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(_batch->getMaterial()->getParameter("u_texture")->getSampler(), _batch->getSampler());

    // Pixels of the game viewport, y down.
    const Matrix& start = _batch->getProjectionMatrix();
    EXPECT_FLOAT_EQ(start.m[0], 2.0f / testkit::kStockViewportWidth);
    EXPECT_FLOAT_EQ(start.m[5], -2.0f / testkit::kStockViewportHeight);
    EXPECT_FLOAT_EQ(start.m[12], -1.0f);
    EXPECT_FLOAT_EQ(start.m[13], 1.0f);

    Matrix later;
    Matrix::createOrthographicOffCenter(0, 64, 48, 0, 0, 1, &later);
    _batch->setProjectionMatrix(later);
    _batch->draw(0, 0, 8, 8, 0, 1, 1, 0, Vector4::one());
    GlRecorder recorder;
    _batch->finish();
    const auto uploads = recorder.callsNamed("glUniformMatrix4fv");
    ASSERT_EQ(uploads.size(), 1u);
    const auto* sent = reinterpret_cast<const float*>(static_cast<std::uintptr_t>(uploads[0].args[3]));
    EXPECT_FLOAT_EQ(sent[0], 2.0f / 64.0f);
    EXPECT_FLOAT_EQ(sent[5], -2.0f / 48.0f);
    EXPECT_EQ(recorder.count("glDrawElements"), 1u);
    EXPECT_FALSE(_batch->isStarted());
}

TEST_F(SpriteBatchTest, AMaterialThatOutlivesItsBatchKeepsTheLastProjection) {
    Material* material = _batch->getMaterial();
    material->addRef();
    MaterialParameter* projection = material->getParameter("u_projectionMatrix");
    EXPECT_EQ(projection->getType(), MaterialParameter::METHOD);
    delete _batch;
    _batch = nullptr;
    // A value now, not a binding that would read the freed batch at the next draw.
    EXPECT_EQ(projection->getType(), MaterialParameter::MATRIX);
    material->release();
    _batch = SpriteBatch::create(testkit::kGridAtlas);
}

TEST_F(SpriteBatchTest, TheSharedEffectLivesAsLongAsTheLastBatchUsingIt) {
    SpriteBatch* second = nullptr;
    {
        GlRecorder recorder;
        second = SpriteBatch::create(testkit::kLogoAtlas);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(recorder.count("glLinkProgram"), 0u);  // shared with the fixture's batch
    }
    Effect* shared = second->getMaterial()->getTechnique()->getPassByIndex(0)->getEffect();
    EXPECT_EQ(shared, _batch->getMaterial()->getTechnique()->getPassByIndex(0)->getEffect());
    delete _batch;
    _batch = nullptr;
    delete second;
    {
        GlRecorder recorder;
        _batch = SpriteBatch::create(testkit::kLogoAtlas);
        ASSERT_NE(_batch, nullptr);
        EXPECT_EQ(recorder.count("glLinkProgram"), 1u);  // read and built again
    }
}

TEST_F(SpriteBatchTest, FailsWithoutATextureASamplerUniformOrTheShaderFiles) {
    EXPECT_EQ(SpriteBatch::create("missing.png"), nullptr);
    EXPECT_EQ(SpriteBatch::create(static_cast<Texture*>(nullptr)), nullptr);

    Effect* plain = Effect::createFromSource(testkit::kPlainVertexShader,
                                             testkit::kPlainFragmentShader);
    ASSERT_NE(plain, nullptr);
    Texture* texture = Texture::create(testkit::kLogoAtlas);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(SpriteBatch::create(texture, plain), nullptr);
    EXPECT_EQ(plain->getRefCount(), 1u);  // the caller's effect is left as it was
    plain->release();

    // The shared effect is made only from the resource folder's sprite shaders.
    delete _batch;
    _batch = nullptr;
    testkit::ShaderFolder empty;
    EXPECT_EQ(SpriteBatch::create(texture), nullptr);
    EXPECT_EQ(texture->getRefCount(), 1u);
    texture->release();
}

TEST_F(SpriteBatchTest, ADrawnSpriteShowsItsSourceTexelsOnePixelEach) {
    constexpr int kWidth = 64;
    constexpr int kHeight = 48;
    auto target = norvaso::gpu::OffscreenTarget::create(kWidth, kHeight);
    ASSERT_TRUE(target.isSuccess());
    target.value.bind();
    game().setViewport(Rectangle(kWidth, kHeight));
    gl().glClearColor(0, 0, 0, 0);
    gl().glClear(GL_COLOR_BUFFER_BIT);

    Matrix projection;
    Matrix::createOrthographicOffCenter(0, kWidth, kHeight, 0, 0, 1, &projection);
    _batch->setProjectionMatrix(projection);
    _batch->getSampler()->setFilterMode(Texture::NEAREST, Texture::NEAREST);
    const int x0 = 100;
    const int y0 = 37;
    _batch->draw(Rectangle(0, 0, kWidth, kHeight), Rectangle(x0, y0, kWidth, kHeight));
    _batch->finish();

    norvaso::gpu::RgbaImage picture;
    ASSERT_TRUE(target.value.readRgba(picture).success);
    const testkit::DecodedPng atlas = testkit::decodeWithLibpng(testkit::kGridAtlas, false, false);
    ASSERT_EQ(atlas.width, 512u);
    int wrong = 0;
    for (int row = 0; row < kHeight; ++row) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = picture.pixel(x, row);
            const unsigned char* t = &atlas.pixels[((y0 + row) * 512 + x0 + x) * 3];
            wrong += p[0] != t[0] || p[1] != t[1] || p[2] != t[2] || p[3] != 255;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace gameplay
