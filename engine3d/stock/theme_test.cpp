// Themes read from a file written here over a real atlas (uvtest.png of assimp-testmodels):
// every element, lookups, the states' fallbacks, the shared and default themes, and the
// coordinates of images and nine-part skins.

#include <gtest/gtest.h>

#include <string>

#include "engine3d/core/animation/animation_value.h"
#include "engine3d/graphics/texture.h"
#include "engine3d/stock/font_testing.h"
#include "engine3d/stock/sprite_batch.h"
#include "engine3d/stock/stock_testing.h"
#include "engine3d/stock/theme.h"
#include "engine3d/stock/theme_style.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"

namespace gameplay {
namespace {

using Overlay = Theme::Style::Overlay;
using Style = Theme::Style;

constexpr const char* kThemeFont = "fonts/theme-sans.gpb";

std::string themeText(const std::string& texture) {
    return "theme demo\n{\n"
           "    texture = " + texture + "\n"
           "    image checkMark\n    {\n        region = 64, 32, 16, 16\n"
           "        color = #ff0000ff\n    }\n"
           "    image caret\n    {\n        region = 0, 0, 2, 20\n    }\n"
           "    imageList icons\n    {\n        color = #00ff00ff\n"
           "        image play\n        {\n            region = 0, 64, 32, 32\n        }\n"
           "        image stop\n        {\n            region = 32, 64, 32, 32\n"
           "            color = #0000ffff\n        }\n    }\n"
           "    skin panel\n    {\n"
           "        border\n        {\n            top = 4\n            bottom = 6\n"
           "            left = 8\n            right = 10\n        }\n"
           "        region = 128, 256, 64, 32\n        color = #ffffff80\n    }\n"
           "    style Button\n    {\n"
           "        margin\n        {\n            top = 1\n            bottom = 2\n"
           "            left = 3\n            right = 4\n        }\n"
           "        padding\n        {\n            top = 5\n            bottom = 6\n"
           "            left = 7\n            right = 8\n        }\n"
           "        stateNormal\n        {\n            skin = PANEL\n            cursor = Caret\n"
           "            imageList = ICONS\n            font = " + std::string(kThemeFont) + "\n"
           "            fontSize = 18\n            textAlignment = ALIGN_VCENTER_HCENTER\n"
           "            rightToLeft = true\n            opacity = 0.75\n"
           "            textColor = #112233ff\n        }\n"
           "        stateFocus\n        {\n            textColor = #ffffffff\n        }\n"
           "        stateActive\n        {\n            opacity = 0.5\n        }\n"
           "        stateDisabled\n        {\n            skin = missing\n        }\n"
           "        stateHover\n        {\n            fontSize = 20\n        }\n    }\n"
           "    style Label\n    {\n        stateNormal\n        {\n            fontSize = 12\n"
           "        }\n    }\n"
           "    style Bare\n    {\n    }\n"
           "}\n";
}

void expectUVs(const Theme::UVs& uvs, float u1, float v1, float u2, float v2) {
    EXPECT_FLOAT_EQ(uvs.u1, u1);
    EXPECT_FLOAT_EQ(uvs.v1, v1);
    EXPECT_FLOAT_EQ(uvs.u2, u2);
    EXPECT_FLOAT_EQ(uvs.v2, v2);
}

void expectColor(const Vector4& color, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(color.x, r);
    EXPECT_FLOAT_EQ(color.y, g);
    EXPECT_FLOAT_EQ(color.z, b);
    EXPECT_FLOAT_EQ(color.w, a);
}

class ThemeTest : public testkit::StockTest {
  protected:
    void SetUp() override {
        StockTest::SetUp();
        static const testkit::RasterizedFont raster = testkit::rasterizeDejaVu(16);
        _font = testkit::makeFont(raster);
        ASSERT_NE(_font, nullptr);
        Font::cache(_font, kThemeFont);
        _path = (_dir.path() / "demo.theme").string();
        norvaso::testing::writeFileText(_path, themeText(testkit::kGridAtlas));
        _theme = Theme::create(_path.c_str());
        ASSERT_NE(_theme, nullptr);
    }
    void TearDown() override {
        if (_theme != nullptr) _theme->release();
        Theme::finalize();
        if (_font != nullptr) _font->release();
        StockTest::TearDown();
    }

    norvaso::testing::TempDir _dir;
    std::string _path;
    Font* _font = nullptr;
    Theme* _theme = nullptr;
};

TEST_F(ThemeTest, AStyleCarriesEveryElementOfTheFile) {
    Style* button = _theme->getStyle("button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(_theme->getStyle("BUTTON"), button);
    EXPECT_EQ(_theme->getStyle("nothing"), nullptr);
    EXPECT_EQ(button->getTheme(), _theme);
    EXPECT_FLOAT_EQ(button->getTexelWidth(), 1.0f / 512.0f);
    EXPECT_EQ(button->getMargin().right, 4.0f);
    EXPECT_EQ(button->getPadding().left, 7.0f);

    const Overlay* normal = button->getOverlay(Style::OVERLAY_NORMAL);
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(normal->getSkin(), nullptr);
    EXPECT_STREQ(normal->getSkin()->getId(), "panel");
    EXPECT_EQ(normal->getBorder().bottom, 6.0f);
    expectColor(normal->getSkinColor(), 1, 1, 1, 128.0f / 255.0f);
    EXPECT_EQ(normal->getSkinRegion().width, 64.0f);
    EXPECT_EQ(normal->getCursorRegion().height, 20.0f);
    expectColor(normal->getCursorColor(), 1, 1, 1, 1);
    expectUVs(normal->getCursorUVs(), 0.0f, 1.0f, 2.0f / 512, 1.0f - 20.0f / 512);
    // List images default to the list's colour.
    expectColor(normal->getImageColor("PLAY"), 0, 1, 0, 1);
    expectColor(normal->getImageColor("stop"), 0, 0, 1, 1);
    expectUVs(normal->getImageUVs("play"), 0.0f, 1.0f - 64.0f / 512, 32.0f / 512, 1.0f - 96.0f / 512);
    EXPECT_EQ(normal->getFont(), _font);
    EXPECT_EQ(normal->getFontSize(), 18u);
    EXPECT_EQ(normal->getTextAlignment(), Font::ALIGN_VCENTER_HCENTER);
    EXPECT_TRUE(normal->getTextRightToLeft());
    EXPECT_FLOAT_EQ(normal->getOpacity(), 0.75f);
    expectColor(normal->getTextColor(), 0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 1);
    EXPECT_EQ(_theme->getFonts().size(), 1u);

    // Each other state takes what it does not say from the normal state.
    const Overlay* focus = button->getOverlay(Style::OVERLAY_FOCUS);
    ASSERT_NE(focus, nullptr);
    EXPECT_NE(focus, normal);
    expectColor(focus->getTextColor(), 1, 1, 1, 1);
    EXPECT_EQ(focus->getFontSize(), 18u);
    EXPECT_EQ(focus->getSkin(), normal->getSkin());
    EXPECT_FLOAT_EQ(button->getOverlay(Style::OVERLAY_ACTIVE)->getOpacity(), 0.5f);
    EXPECT_EQ(button->getOverlay(Style::OVERLAY_ACTIVE)->getFont(), _font);
    EXPECT_EQ(button->getOverlay(Style::OVERLAY_DISABLED)->getSkin(), nullptr);  // "missing"
    EXPECT_EQ(button->getOverlay(Style::OVERLAY_HOVER)->getFontSize(), 20u);
    EXPECT_EQ(button->getOverlay(static_cast<Style::OverlayType>(9)), nullptr);
}

TEST_F(ThemeTest, MissingStatesFallBackToTheNormalOverlayOrToNone) {
    const Style* label = _theme->getStyle("label");
    ASSERT_NE(label, nullptr);
    const Overlay* normal = label->getOverlay(Style::OVERLAY_NORMAL);
    EXPECT_EQ(normal->getFontSize(), 12u);
    expectColor(normal->getTextColor(), 0, 0, 0, 1);  // the file's default
    EXPECT_EQ(label->getOverlay(Style::OVERLAY_FOCUS), normal);
    EXPECT_EQ(label->getOverlay(Style::OVERLAY_DISABLED), normal);
    EXPECT_EQ(label->getOverlay(Style::OVERLAY_ACTIVE), nullptr);
    EXPECT_EQ(label->getOverlay(Style::OVERLAY_HOVER), nullptr);
    EXPECT_EQ(normal->getRefCount(), 3u);

    // Without "stateNormal" the normal overlay is a default one.
    const Overlay* bare = _theme->getStyle("bare")->getOverlay(Style::OVERLAY_NORMAL);
    ASSERT_NE(bare, nullptr);
    expectColor(bare->getTextColor(), 1, 1, 1, 1);
    EXPECT_EQ(bare->getSkin(), nullptr);

    Style* empty = _theme->getEmptyStyle();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(_theme->getEmptyStyle(), empty);
    EXPECT_EQ(_theme->getStyle("empty_style"), empty);
    EXPECT_EQ(empty->getOverlay(Style::OVERLAY_FOCUS), empty->getOverlay(Style::OVERLAY_NORMAL));
    EXPECT_EQ(empty->getOverlay(Style::OVERLAY_DISABLED),
              empty->getOverlay(Style::OVERLAY_NORMAL));
    EXPECT_EQ(empty->getOverlay(Style::OVERLAY_ACTIVE), nullptr);
    EXPECT_EQ(empty->getMargin().top + empty->getPadding().bottom, 0.0f);

    // A copied style has copies of the skins and lists, the font shared.
    Style copy(*_theme->getStyle("button"));
    const Overlay* copied = copy.getOverlay(Style::OVERLAY_NORMAL);
    const Overlay* original = _theme->getStyle("button")->getOverlay(Style::OVERLAY_NORMAL);
    EXPECT_NE(copied->getSkin(), original->getSkin());
    EXPECT_EQ(copied->getSkin()->getBorder().left, 8.0f);
    EXPECT_NE(copied->getImageList(), original->getImageList());
    EXPECT_EQ(copied->getImageList()->getImageCount(), 2u);
    EXPECT_EQ(copied->getFont(), _font);
}

TEST_F(ThemeTest, ImageAndNinePartSkinCoordinates) {
    Theme::UVs uvs;
    Theme::generateUVs(0.5f, 0.25f, 1, 2, 1, 2, &uvs);
    expectUVs(uvs, 0.5f, 0.5f, 1.0f, 0.0f);
    expectUVs(Theme::UVs::full(), 0, 1, 1, 0);
    expectUVs(Theme::UVs::empty(), 0, 0, 0, 0);

    // Region 128, 256, 64 x 32 cut by top 4, bottom 6, left 8, right 10.
    const Overlay* normal = _theme->getStyle("button")->getOverlay(Style::OVERLAY_NORMAL);
    const float columns[4] = {128, 136, 182, 192};
    const float rows[4] = {256, 260, 282, 288};
    for (int area = 0; area < 9; ++area) {
        SCOPED_TRACE(area);
        const int row = area / 3;
        const int column = area % 3;
        expectUVs(normal->getSkinUVs(static_cast<Theme::Skin::SkinArea>(area)),
                  columns[column] / 512, 1.0f - rows[row] / 512, columns[column + 1] / 512,
                  1.0f - rows[row + 1] / 512);
    }
    expectUVs(normal->getSkinUVs(static_cast<Theme::Skin::SkinArea>(12)), 0, 0, 0, 0);

    // Setters change the objects in place, recomputing the coordinates.
    Overlay* focus = _theme->getStyle("button")->getOverlay(Style::OVERLAY_FOCUS);
    focus->setSkinRegion(Rectangle(0, 0, 64, 64), 1.0f / 512, 1.0f / 512);
    expectUVs(normal->getSkinUVs(Theme::Skin::TOP_LEFT), 0, 1, 8.0f / 512, 1.0f - 4.0f / 512);
    focus->setImageColor("play", Vector4(1, 1, 0, 1));
    expectColor(normal->getImageColor("play"), 1, 1, 0, 1);
    focus->setCursorRegion(Rectangle(10, 0, 2, 20), 1.0f / 512, 1.0f / 512);
    EXPECT_FLOAT_EQ(normal->getCursorUVs().u1, 10.0f / 512);
}

TEST_F(ThemeTest, AnOverlayWithoutImagesOrCursorIgnoresTheirSetters) {
    Overlay* bare = _theme->getStyle("bare")->getOverlay(Style::OVERLAY_NORMAL);
    bare->setImageRegion("play", Rectangle(1, 2, 3, 4), 1, 1);
    bare->setImageColor("play", Vector4::one());
    bare->setCursorRegion(Rectangle(1, 2, 3, 4), 1, 1);
    bare->setCursorColor(Vector4::one());
    bare->setSkinColor(Vector4::one());
    bare->setSkinRegion(Rectangle(1, 2, 3, 4), 1, 1);
    EXPECT_TRUE(bare->getImageRegion("play").isEmpty());
    expectColor(bare->getImageColor("play"), 0, 0, 0, 0);
    expectUVs(bare->getImageUVs("play"), 0, 0, 0, 0);
    EXPECT_TRUE(bare->getCursorRegion().isEmpty());
    expectColor(bare->getCursorColor(), 0, 0, 0, 0);
    EXPECT_TRUE(bare->getSkinRegion().isEmpty());
    EXPECT_EQ(bare->getBorder().top, 0.0f);

    // An image the list does not hold changes nothing either.
    Overlay* normal = _theme->getStyle("button")->getOverlay(Style::OVERLAY_NORMAL);
    normal->setImageColor("pause", Vector4::zero());
    expectColor(normal->getImageColor("play"), 0, 1, 0, 1);

    // Opacity animates with blending.
    AnimationValue value(1);
    value.setFloat(0, 0.25f);
    normal->setAnimationPropertyValue(Overlay::ANIMATE_OPACITY, &value, 0.5f);
    EXPECT_FLOAT_EQ(normal->getOpacity(), 0.5f);
    EXPECT_EQ(normal->getAnimationPropertyComponentCount(Overlay::ANIMATE_OPACITY), 1u);
    EXPECT_EQ(normal->getAnimationPropertyComponentCount(2), static_cast<unsigned int>(-1));
}

TEST_F(ThemeTest, ThemesAreSharedByPathAndRefuseWhatTheyCannotDraw) {
    Theme* again = Theme::create(_path.c_str());
    EXPECT_EQ(again, _theme);
    EXPECT_EQ(_theme->getRefCount(), 2u);
    again->release();
    EXPECT_NE(_theme->getSpriteBatch(), nullptr);
    EXPECT_EQ(_theme->getTexture()->getWidth(), 512u);

    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"another top namespace", "form f\n{\n    texture = " + std::string(testkit::kGridAtlas) +
                                      "\n}\n"},
        {"an atlas that does not load", "theme t\n{\n    texture = missing.png\n}\n"},
        {"no atlas", "theme t\n{\n}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (_dir.path() / (std::string(c.name) + ".theme")).string();
        norvaso::testing::writeFileText(path, c.text);
        EXPECT_EQ(Theme::create(path.c_str()), nullptr);
    }
    EXPECT_EQ(Theme::create((_dir.path() / "absent.theme").string().c_str()), nullptr);
}

TEST_F(ThemeTest, TheDefaultThemeIsEmptyWithoutAConfiguredOne) {
    Theme* theme = Theme::getDefault();
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(Theme::getDefault(), theme);
    EXPECT_EQ(theme->getTexture()->getWidth(), 1u);
    EXPECT_EQ(theme->getTexture()->getHeight(), 1u);
    EXPECT_EQ(theme->getTexture()->getFormat(), Texture::RGBA);
    EXPECT_EQ(theme->getStyle("button"), nullptr);
    ASSERT_NE(theme->getEmptyStyle(), nullptr);
    Theme::finalize();
    Theme* next = Theme::getDefault();
    ASSERT_NE(next, nullptr);
    Theme::finalize();
}

}  // namespace
}  // namespace gameplay
