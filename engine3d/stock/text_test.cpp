// Text drawables over a cached DejaVu font: creation from a path and from properties, where a
// node and the scene's camera place the string, and the opacity and colour animation.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine3d/base/properties.h"
#include "engine3d/core/animation/animation_value.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/node_clone_context.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/stock/font_testing.h"
#include "engine3d/stock/mesh_batch.h"
#include "engine3d/stock/sprite_batch.h"
#include "engine3d/stock/stock_testing.h"
#include "engine3d/stock/text.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"

namespace gameplay {
namespace {

constexpr const char* kFontPath = "fonts/dejavu-sans.gpb";

class TextTest : public testkit::StockTest {
  protected:
    void SetUp() override {
        StockTest::SetUp();
        static const testkit::RasterizedFont raster = testkit::rasterizeDejaVu(16);
        _raster = &raster;
        _font = testkit::makeFont(raster);
        ASSERT_NE(_font, nullptr);
        Font::cache(_font, kFontPath);
    }
    void TearDown() override {
        if (_font != nullptr) _font->release();
        StockTest::TearDown();
    }

    // The "text" namespace of a properties text.
    Properties* textProperties(const std::string& body) {
        const auto path = _dir.path() / "label.text";
        norvaso::testing::writeFileText(path, body);
        _root.reset(Properties::create(path.string().c_str()));
        if (_root == nullptr) return nullptr;
        if (std::strlen(_root->getNamespace()) != 0) return _root.get();
        return _root->getNextNamespace();
    }

    // The first queued vertex of the font's batch.
    SpriteBatch::SpriteVertex firstVertex() const {
        const MeshBatch* mesh = _font->getSpriteBatch()->getMeshBatch();
        return *reinterpret_cast<const SpriteBatch::SpriteVertex*>(mesh->getVertices());
    }

    const testkit::RasterizedFont* _raster = nullptr;
    Font* _font = nullptr;
    norvaso::testing::TempDir _dir;
    std::unique_ptr<Properties> _root;
};

TEST_F(TextTest, ACreatedTextMeasuresItselfAndNeedsACachedFont) {
    EXPECT_EQ(Text::create("fonts/missing.gpb", "hello"), nullptr);
    Text* text = Text::create(kFontPath, "Hi\nthere", Vector4(1, 0, 0, 1));
    ASSERT_NE(text, nullptr);
    unsigned int width = 0;
    unsigned int height = 0;
    _font->measureText("Hi\nthere", 16, &width, &height);
    EXPECT_EQ(text->getWidth(), static_cast<float>(width) + 1.0f);
    EXPECT_EQ(text->getHeight(), 33.0f);
    EXPECT_EQ(text->getSize(), 16u);
    EXPECT_EQ(text->getFont(), _font);
    EXPECT_EQ(_font->getRefCount(), 2u);
    text->release();
    EXPECT_EQ(_font->getRefCount(), 1u);
}

TEST_F(TextTest, PropertiesGiveFontTextSizeAndColour) {
    struct Case {
        const char* name;
        std::string body;
        bool made;
        Vector4 color;
    };
    const std::string font = std::string("    font = ") + kFontPath + "\n";
    const Case cases[] = {
        {"three components", "text\n{\n" + font + "    text = Hi\n    color = 1, 0.5, 0\n}\n",
         true, Vector4(1, 0.5f, 0, 1)},
        {"four components", "text\n{\n" + font + "    text = Hi\n    color = 0, 0, 1, 0.25\n}\n",
         true, Vector4(0, 0, 1, 0.25f)},
        {"a colour string", "text\n{\n" + font + "    text = Hi\n    color = #ff000080\n}\n",
         true, Vector4(1, 0, 0, 128.0f / 255.0f)},
        {"no colour", "text\n{\n" + font + "    text = Hi\n    size = -4\n}\n", true,
         Vector4::one()},
        {"no text", "text\n{\n" + font + "}\n", false, Vector4()},
        {"an empty font", "text\n{\n    font =\n    text = Hi\n}\n", false, Vector4()},
        {"another namespace", "label\n{\n" + font + "    text = Hi\n}\n", false, Vector4()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Properties* properties = textProperties(c.body);
        ASSERT_NE(properties, nullptr);
        Text* text = Text::create(properties);
        ASSERT_EQ(text != nullptr, c.made);
        if (text == nullptr) continue;
        EXPECT_STREQ(text->getText(), "Hi");
        EXPECT_EQ(text->getSize(), 16u);
        EXPECT_NEAR(text->getColor().x, c.color.x, 1e-6f);
        EXPECT_NEAR(text->getColor().y, c.color.y, 1e-6f);
        EXPECT_NEAR(text->getColor().z, c.color.z, 1e-6f);
        EXPECT_NEAR(text->getColor().w, c.color.w, 1e-6f);
        text->release();
    }
    EXPECT_EQ(Text::create(nullptr), nullptr);
}

TEST_F(TextTest, DrawsFromTheViewportCentreMovedByItsNodeAndTheCamera) {
    Text* text = Text::create(kFontPath, "H", Vector4(0.5f, 1, 1, 0.8f));
    ASSERT_NE(text, nullptr);
    text->setOpacity(0.5f);
    const int bearing = _raster->bearings['H' - 32];

    // Without a node: the viewport's centre.
    EXPECT_EQ(text->draw(), 1u);
    EXPECT_EQ(firstVertex().x, testkit::kStockViewportWidth / 2 + bearing);
    EXPECT_EQ(firstVertex().y, testkit::kStockViewportHeight / 2);
    EXPECT_FLOAT_EQ(firstVertex().a, 0.4f);
    EXPECT_FLOAT_EQ(firstVertex().r, 0.5f);

    Scene* scene = Scene::create();
    Node* node = scene->addNode("label");
    node->setDrawable(text);
    node->setTranslation(30, 20, 0);
    text->draw();
    EXPECT_EQ(firstVertex().x, 160.0f + 30.0f + bearing);
    EXPECT_EQ(firstVertex().y, 120.0f - 20.0f);

    Camera* camera = Camera::createOrthographic(1, 1, 1, 0.1f, 10);
    Node* eye = scene->addNode("eye");
    eye->setCamera(camera);
    eye->setTranslation(10, 5, 0);
    scene->setActiveCamera(camera);
    text->draw();
    EXPECT_EQ(firstVertex().x, 160.0f - 10.0f + 30.0f + bearing);
    EXPECT_EQ(firstVertex().y, 120.0f + 5.0f - text->getHeight() - 20.0f);

    NodeCloneContext context;
    Text* copy = static_cast<Text*>(text->clone(context));
    EXPECT_EQ(copy->getOpacity(), 0.5f);
    EXPECT_EQ(copy->getFont(), _font);
    copy->release();
    camera->release();
    scene->release();
    text->release();
}

TEST_F(TextTest, OpacityAndColourAnimateWithBlending) {
    Text* text = Text::create(kFontPath, "H");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getPropertyId(AnimationTarget::TRANSFORM, "ANIMATE_OPACITY"),
              Text::ANIMATE_OPACITY);
    EXPECT_EQ(text->getPropertyId(AnimationTarget::TRANSFORM, "ANIMATE_COLOR"),
              Text::ANIMATE_COLOR);
    EXPECT_EQ(text->getAnimationPropertyComponentCount(Text::ANIMATE_OPACITY), 1u);
    EXPECT_EQ(text->getAnimationPropertyComponentCount(Text::ANIMATE_COLOR), 4u);
    EXPECT_EQ(text->getAnimationPropertyComponentCount(7), static_cast<unsigned int>(-1));

    AnimationValue opacity(1);
    opacity.setFloat(0, 0.0f);
    text->setAnimationPropertyValue(Text::ANIMATE_OPACITY, &opacity, 0.25f);
    EXPECT_FLOAT_EQ(text->getOpacity(), 0.75f);
    AnimationValue color(4);
    const float target[4] = {0, 0.5f, 1, 0};
    color.setFloats(0, target, 4);
    text->setAnimationPropertyValue(Text::ANIMATE_COLOR, &color, 0.5f);
    AnimationValue read(4);
    text->getAnimationPropertyValue(Text::ANIMATE_COLOR, &read);
    EXPECT_FLOAT_EQ(read.getFloat(0), 0.5f);
    EXPECT_FLOAT_EQ(read.getFloat(1), 0.75f);
    EXPECT_FLOAT_EQ(read.getFloat(2), 1.0f);
    EXPECT_FLOAT_EQ(read.getFloat(3), 0.5f);
    text->setAnimationPropertyValue(7, &color, 1.0f);  // ignored

    // An animation over the property plays through the same setter.
    float from = 1.0f;
    float to = 0.0f;
    Animation* fade = text->createAnimationFromTo("fade", Text::ANIMATE_OPACITY, &from, &to,
                                                  Curve::LINEAR, 1000);
    EXPECT_NE(fade, nullptr);
    text->release();
}

}  // namespace
}  // namespace gameplay
