#include "engine3d/stock/sprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine3d/base/quaternion.h"
#include "engine3d/core/animation/animation_value.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/node_clone_context.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/stock/sprite_batch.h"
#include "engine3d/stock/sprite_testing.h"

namespace gameplay {
namespace {

using testkit::batchVertices;
using testkit::kGridAtlas;  // 512 x 512
using testkit::PropertiesText;

class SpriteTest : public testkit::StockTest {
  protected:
    static Sprite* spriteFrom(const std::string& lines) {
        PropertiesText text("sprite\n{\n    path = " + std::string(kGridAtlas) + "\n" + lines + "}\n");
        return Sprite::create(text.top());
    }
};

TEST_F(SpriteTest, PropertiesGiveSizeSourceFramesColourBlendFlipAndOffset) {
    struct Case {
        const char* lines;
        float width, height;
        Rectangle source;
        unsigned int frames;
    };
    const Case cases[] = {
        {"", 512, 512, Rectangle(0, 0, 512, 512), 1},
        {"    width = 100\n    height = 50\n", 100, 50, Rectangle(0, 0, 512, 512), 1},
        // A percentage scales the size and the source alike.
        {"    width = 50%\n    height = 25%\n", 256, 128, Rectangle(0, 0, 256, 128), 1},
        {"    width = 64\n    height = 32\n    source = 8, 16, 64, 32\n    frameCount = 4\n", 64,
         32, Rectangle(8, 16, 64, 32), 4},
        {"    source = 8, 16, 64, 32\n    frameCount = 1\n", 512, 512, Rectangle(8, 16, 64, 32), 1},
        {"    source = 8, 16, 64, 32\n    frameCount = -3\n", 512, 512, Rectangle(8, 16, 64, 32), 1},
        {"    source = 8, 16, -1, -1\n", 512, 512, Rectangle(8, 16, 512, 512), 1},
    };
    for (const Case& c : cases) {
        Sprite* sprite = spriteFrom(c.lines);
        ASSERT_NE(sprite, nullptr) << c.lines;
        EXPECT_EQ(sprite->getWidth(), c.width) << c.lines;
        EXPECT_EQ(sprite->getHeight(), c.height) << c.lines;
        const Rectangle& source = sprite->getFrameSource(0);
        EXPECT_EQ(std::vector<float>({source.x, source.y, source.width, source.height}),
                  std::vector<float>({c.source.x, c.source.y, c.source.width, c.source.height}))
            << c.lines;
        EXPECT_EQ(sprite->getFrameCount(), c.frames) << c.lines;
        sprite->release();
    }

    struct Look {
        const char* lines;
        Vector4 color;
    };
    const Look colours[] = {
        {"    color = 0.5, 0.25, 1\n", Vector4(0.5f, 0.25f, 1.0f, 1.0f)},
        {"    color = 1, 0, 0, 0.5\n", Vector4(1.0f, 0.0f, 0.0f, 0.5f)},
        {"    color = #ff000080\n", Vector4(1.0f, 0.0f, 0.0f, 128.0f / 255.0f)},
    };
    for (const Look& c : colours) {
        Sprite* sprite = spriteFrom(c.lines);
        ASSERT_NE(sprite, nullptr);
        EXPECT_NEAR(sprite->getColor().x, c.color.x, 1e-6f) << c.lines;
        EXPECT_NEAR(sprite->getColor().y, c.color.y, 1e-6f) << c.lines;
        EXPECT_NEAR(sprite->getColor().z, c.color.z, 1e-6f) << c.lines;
        EXPECT_NEAR(sprite->getColor().w, c.color.w, 1e-6f) << c.lines;
        sprite->release();
    }

    Sprite* plain = spriteFrom("");
    EXPECT_EQ(plain->getOffset(), Sprite::OFFSET_BOTTOM_LEFT);
    EXPECT_EQ(plain->getFlip(), Sprite::FLIP_NONE);
    EXPECT_EQ(plain->getBlendMode(), Sprite::BLEND_ALPHA);
    EXPECT_EQ(plain->getAnchor().x, 0.5f);
    EXPECT_EQ(plain->getOpacity(), 1.0f);
    plain->release();

    Sprite* named = spriteFrom(
        "    anchor = 0.25, 0.75\n    opacity = 0.5\n    blendMode = BLEND_ADDITIVE\n"
        "    flip = FLIP_VERTICAL_HORIZONTAL\n    offset = OFFSET_TOP_RIGHT\n");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->getAnchor().y, 0.75f);
    EXPECT_EQ(named->getOpacity(), 0.5f);
    EXPECT_EQ(named->getBlendMode(), Sprite::BLEND_ADDITIVE);
    EXPECT_EQ(named->getBatch()->getStateBlock()->getBlendDst(), RenderState::BLEND_ONE);
    EXPECT_EQ(named->getFlip(), 3);
    EXPECT_EQ(named->getOffset(), 0x14);
    named->release();

    struct Blend {
        Sprite::BlendMode mode;
        bool blend;
        RenderState::Blend src, dst;
    };
    Sprite* blended = spriteFrom("");
    for (const Blend& b : {Blend{Sprite::BLEND_NONE, false, RenderState::BLEND_SRC_ALPHA,
                                 RenderState::BLEND_ONE_MINUS_SRC_ALPHA},
                           Blend{Sprite::BLEND_MULTIPLIED, true, RenderState::BLEND_ZERO,
                                 RenderState::BLEND_SRC_COLOR},
                           Blend{Sprite::BLEND_ALPHA, true, RenderState::BLEND_SRC_ALPHA,
                                 RenderState::BLEND_ONE_MINUS_SRC_ALPHA}}) {
        blended->setBlendMode(b.mode);
        RenderState::StateBlock* state = blended->getBatch()->getStateBlock();
        EXPECT_EQ(state->getBlend(), b.blend) << b.mode;
        if (b.blend) {
            EXPECT_EQ(state->getBlendSrc(), b.src) << b.mode;
            EXPECT_EQ(state->getBlendDst(), b.dst) << b.mode;
        }
    }
    EXPECT_FALSE(blended->getBatch()->getStateBlock()->getDepthWrite());
    EXPECT_TRUE(blended->getBatch()->getStateBlock()->getDepthTest());
    blended->release();

    // No namespace, another one, no path, an empty one or an image that does not load.
    EXPECT_EQ(Sprite::create(static_cast<Properties*>(nullptr)), nullptr);
    EXPECT_EQ(Sprite::create(PropertiesText("tileset\n{\n    path = x.png\n}\n").top()), nullptr);
    EXPECT_EQ(Sprite::create(PropertiesText("sprite\n{\n    width = 4\n}\n").top()), nullptr);
    EXPECT_EQ(Sprite::create(PropertiesText("sprite\n{\n    path = \n}\n").top()), nullptr);
    EXPECT_EQ(Sprite::create(PropertiesText("sprite\n{\n    path = none.png\n}\n").top()), nullptr);
}

TEST_F(SpriteTest, FramesRunAcrossTheTextureAndDownAtItsEdges) {
    struct Case {
        float width, height;
        unsigned int frames, padding;
        std::vector<std::pair<float, float>> corners;
    };
    const Case cases[] = {
        // Three cells of 201 fit a row of 512; the fourth starts the next row.
        {200, 100, 6, 1, {{0, 0}, {201, 0}, {402, 0}, {0, 101}, {201, 101}, {402, 101}}},
        // A cell starting before the edge stays in its row; the third row would start past
        // 512, so it is the top again.
        {250, 300, 7, 4, {{0, 0}, {254, 0}, {508, 0}, {0, 304}, {254, 304}, {508, 304}, {0, 0}}},
    };
    for (const Case& c : cases) {
        Sprite* sprite = Sprite::create(kGridAtlas, c.width, c.height,
                                        Rectangle(0, 0, c.width, c.height), c.frames);
        ASSERT_NE(sprite, nullptr);
        sprite->computeFrames(3, c.padding);
        EXPECT_EQ(sprite->getFrameStride(), 3u);
        EXPECT_EQ(sprite->getFramePadding(), c.padding);
        for (unsigned int i = 0; i < c.frames; ++i) {
            const Rectangle& frame = sprite->getFrameSource(i);
            EXPECT_EQ(frame.x, c.corners[i].first) << i;
            EXPECT_EQ(frame.y, c.corners[i].second) << i;
            EXPECT_EQ(frame.width, c.width);
            EXPECT_EQ(frame.height, c.height);
        }
        sprite->release();
    }
    // One frame keeps it.
    Sprite* single = Sprite::create(kGridAtlas, 20, 10, Rectangle(7, 9, 20, 10), 1);
    single->computeFrames(1, 5);
    EXPECT_EQ(single->getFrameSource(0).x, 7.0f);
    EXPECT_EQ(single->getFrameSource(0).y, 9.0f);
    EXPECT_EQ(single->getFrameCount(), 1u);
    single->release();
}

// The quad of a drawn sprite: vertex 0 is the bottom-left corner of (x, y, w, h) as drawn, vertex
// 3 the opposite one.
struct Quad {
    float x0, y0, x3, y3;
};

Quad drawnQuad(Sprite* sprite) {
    EXPECT_EQ(sprite->draw(), 1u);
    const auto vertices = batchVertices(sprite->getBatch());
    EXPECT_EQ(vertices.size(), 4u);
    if (vertices.size() != 4) return {};
    return {vertices[0].x, vertices[0].y, vertices[3].x, vertices[3].y};
}

TEST_F(SpriteTest, OffsetsAnchorAndFlipsPlaceTheQuad) {
    struct Case {
        int offset, flip;
        Quad quad;
    };
    // A 100 x 50 sprite, anchor 0.25, 0.75.
    const Case cases[] = {
        {Sprite::OFFSET_BOTTOM_LEFT, Sprite::FLIP_NONE, {0, 50, 100, 0}},
        {Sprite::OFFSET_HCENTER, Sprite::FLIP_NONE, {-50, 50, 50, 0}},
        {Sprite::OFFSET_RIGHT, Sprite::FLIP_NONE, {-100, 50, 0, 0}},
        {Sprite::OFFSET_VCENTER, Sprite::FLIP_NONE, {0, 25, 100, -25}},
        {Sprite::OFFSET_TOP, Sprite::FLIP_NONE, {0, 0, 100, -50}},
        {Sprite::OFFSET_VCENTER_HCENTER, Sprite::FLIP_NONE, {-50, 25, 50, -25}},
        {Sprite::OFFSET_ANCHOR, Sprite::FLIP_NONE, {-25, 12.5f, 75, -37.5f}},
        {Sprite::OFFSET_BOTTOM_LEFT, Sprite::FLIP_HORIZONTAL, {100, 50, 0, 0}},
        {Sprite::OFFSET_BOTTOM_LEFT, Sprite::FLIP_VERTICAL, {0, 0, 100, 50}},
        {Sprite::OFFSET_BOTTOM_LEFT, Sprite::FLIP_VERTICAL_HORIZONTAL, {100, 0, 0, 50}},
    };
    Sprite* sprite = Sprite::create(kGridAtlas, 100, 50);
    ASSERT_NE(sprite, nullptr);
    sprite->setAnchor(Vector2(0.25f, 0.75f));
    for (const Case& c : cases) {
        sprite->setOffset(c.offset);
        sprite->setFlip(c.flip);
        const Quad quad = drawnQuad(sprite);
        EXPECT_FLOAT_EQ(quad.x0, c.quad.x0) << c.offset << " " << c.flip;
        EXPECT_FLOAT_EQ(quad.y0, c.quad.y0) << c.offset << " " << c.flip;
        EXPECT_FLOAT_EQ(quad.x3, c.quad.x3) << c.offset << " " << c.flip;
        EXPECT_FLOAT_EQ(quad.y3, c.quad.y3) << c.offset << " " << c.flip;
    }
    // Colour alpha times opacity; frame 0's texture corners.
    sprite->setFlip(Sprite::FLIP_NONE);
    sprite->setColor(Vector4(1.0f, 0.5f, 0.25f, 0.8f));
    sprite->setOpacity(0.5f);
    sprite->draw();
    const auto vertices = batchVertices(sprite->getBatch());
    EXPECT_FLOAT_EQ(vertices[0].a, 0.4f);
    EXPECT_FLOAT_EQ(vertices[0].g, 0.5f);
    EXPECT_FLOAT_EQ(vertices[0].u, 0.0f);
    EXPECT_FLOAT_EQ(vertices[3].u, 1.0f);
    sprite->release();
}

TEST_F(SpriteTest, TheNodeScalesTurnsAndPlacesTheQuadUnderTheScenesCamera) {
    Sprite* sprite = Sprite::create(kGridAtlas, 100, 50);
    ASSERT_NE(sprite, nullptr);
    Node* loose = Node::create("loose");
    loose->setDrawable(sprite);
    loose->setScale(2.0f, 3.0f, 1.0f);
    loose->rotateZ(0.5f);
    // Off any scene: the origin, the node's scale and its rotation angle about the anchor.
    sprite->draw();
    auto vertices = batchVertices(sprite->getBatch());
    const float w = 200.0f, h = 150.0f;
    const float px = w * 0.5f, py = h * 0.5f;
    const auto turned = [&](float x, float y) {
        const float c = std::cos(0.5f), s = std::sin(0.5f);
        return std::pair{px + (x - px) * c - (y - py) * s, py + (x - px) * s + (y - py) * c};
    };
    EXPECT_NEAR(vertices[1].x, turned(0, 0).first, 1e-3f);
    EXPECT_NEAR(vertices[1].y, turned(0, 0).second, 1e-3f);
    EXPECT_NEAR(vertices[2].x, turned(w, h).first, 1e-3f);
    EXPECT_NEAR(vertices[2].y, turned(w, h).second, 1e-3f);
    loose->setDrawable(nullptr);
    loose->release();

    // In a scene: the node's world translation less the camera's x and y, the scene's projection.
    Scene* scene = Scene::create();
    Node* cameraNode = scene->addNode("camera");
    Camera* camera = Camera::createOrthographic(320.0f, 240.0f, 4.0f / 3.0f, 1.0f, 100.0f);
    cameraNode->setCamera(camera);
    scene->setActiveCamera(camera);
    cameraNode->setTranslation(10.0f, 20.0f, 50.0f);
    Node* node = scene->addNode("sprite");
    node->setTranslation(30.0f, 50.0f, 5.0f);
    node->setDrawable(sprite);
    sprite->draw();
    vertices = batchVertices(sprite->getBatch());
    EXPECT_FLOAT_EQ(vertices[1].x, 20.0f);
    EXPECT_FLOAT_EQ(vertices[1].y, 30.0f);
    EXPECT_FLOAT_EQ(vertices[1].z, 5.0f);
    EXPECT_EQ(std::vector<float>(sprite->getBatch()->getProjectionMatrix().m,
                                 sprite->getBatch()->getProjectionMatrix().m + 16),
              std::vector<float>(camera->getProjectionMatrix().m, camera->getProjectionMatrix().m + 16));
    camera->release();
    scene->release();
    sprite->release();
}

TEST_F(SpriteTest, AnimationBlendsOpacityAndColourAndTruncatesTheFrame) {
    Sprite* sprite = Sprite::create(kGridAtlas, 64, 64, Rectangle(0, 0, 64, 64), 4);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getPropertyId(AnimationTarget::TRANSFORM, "ANIMATE_OPACITY"), 1);
    EXPECT_EQ(sprite->getPropertyId(AnimationTarget::TRANSFORM, "ANIMATE_COLOR"), 2);
    EXPECT_EQ(sprite->getPropertyId(AnimationTarget::TRANSFORM, "ANIMATE_KEYFRAME"), 3);
    EXPECT_EQ(sprite->getTargetType(), AnimationTarget::TRANSFORM);
    EXPECT_EQ(sprite->getAnimationPropertyComponentCount(Sprite::ANIMATE_COLOR), 4u);
    EXPECT_EQ(sprite->getAnimationPropertyComponentCount(Sprite::ANIMATE_KEYFRAME), 1u);

    AnimationValue one(1);
    one.setFloat(0, 0.0f);
    sprite->setAnimationPropertyValue(Sprite::ANIMATE_OPACITY, &one, 0.25f);
    EXPECT_FLOAT_EQ(sprite->getOpacity(), 0.75f);
    AnimationValue four(4);
    for (unsigned int i = 0; i < 4; ++i) four.setFloat(i, 0.0f);
    sprite->setAnimationPropertyValue(Sprite::ANIMATE_COLOR, &four, 0.5f);
    EXPECT_FLOAT_EQ(sprite->getColor().y, 0.5f);
    sprite->getAnimationPropertyValue(Sprite::ANIMATE_COLOR, &four);
    EXPECT_FLOAT_EQ(four.getFloat(3), 0.5f);

    // The frame is truncated and never blended.
    struct Key {
        float value, weight;
        unsigned int frame;
    };
    for (const Key& k : {Key{2.9f, 1.0f, 2}, Key{1.2f, 0.1f, 1}, Key{3.0f, 0.5f, 3},
                         Key{7.0f, 1.0f, 3}, Key{-1.0f, 1.0f, 3}}) {
        one.setFloat(0, k.value);
        sprite->setAnimationPropertyValue(Sprite::ANIMATE_KEYFRAME, &one, k.weight);
        EXPECT_EQ(sprite->getFrameIndex(), k.frame) << k.value;
    }
    sprite->getAnimationPropertyValue(Sprite::ANIMATE_KEYFRAME, &one);
    EXPECT_EQ(one.getFloat(0), 3.0f);
    // A frame index past the frames is drawn as it stood.
    sprite->setFrameIndex(9);
    EXPECT_EQ(sprite->getFrameIndex(), 3u);
    EXPECT_EQ(sprite->draw(), 1u);
    sprite->release();
}

TEST_F(SpriteTest, AClonesBatchIsItsOwn) {
    Sprite* sprite = Sprite::create(kGridAtlas, 64, 32, Rectangle(0, 0, 64, 32), 3);
    ASSERT_NE(sprite, nullptr);
    sprite->computeFrames(0, 2);
    sprite->setBlendMode(Sprite::BLEND_ADDITIVE);
    sprite->setOpacity(0.25f);
    sprite->setFrameIndex(2);
    NodeCloneContext context;
    auto* copy = static_cast<Sprite*>(sprite->clone(context));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getBatch(), sprite->getBatch());
    EXPECT_EQ(copy->getBatch()->getSampler()->getTexture(), sprite->getBatch()->getSampler()->getTexture());
    EXPECT_EQ(copy->getBlendMode(), Sprite::BLEND_ADDITIVE);
    EXPECT_EQ(copy->getBatch()->getStateBlock()->getBlendDst(), RenderState::BLEND_ONE);
    EXPECT_EQ(copy->getOpacity(), 0.25f);
    EXPECT_EQ(copy->getFrameIndex(), 2u);
    EXPECT_EQ(copy->getFrameSource(2).x, 132.0f);
    // The source goes first; the clone draws on with its own batch.
    sprite->release();
    EXPECT_EQ(copy->draw(), 1u);
    EXPECT_EQ(batchVertices(copy->getBatch()).size(), 4u);
    copy->release();
}

}  // namespace
}  // namespace gameplay
