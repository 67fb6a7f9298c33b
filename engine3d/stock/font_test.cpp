// Fonts of DejaVu Sans rasterised by FreeType at 16 and 24 pixels: the glyph quads the drawing
// forms queue (FreeType's advances and bearings are the oracle of pen positions), layout in an
// area, measuring, hit-testing, and one string drawn and read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "engine3d/core/effect/effect_testing.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/material_parameter.h"
#include "engine3d/graphics/texture.h"
#include "engine3d/stock/font.h"
#include "engine3d/stock/font_testing.h"
#include "engine3d/stock/mesh_batch.h"
#include "engine3d/stock/sprite_batch.h"
#include "engine3d/stock/stock_testing.h"
#include "gpu/offscreen_target.h"

namespace gameplay {
namespace {

const testkit::RasterizedFont& dejaVu(unsigned int size) {
    static const testkit::RasterizedFont small = testkit::rasterizeDejaVu(16);
    static const testkit::RasterizedFont large = testkit::rasterizeDejaVu(24);
    return size == 16 ? small : large;
}

// One queued glyph quad: its top-left and size.
struct GlyphQuad {
    float x, y, width, height;
};

std::vector<GlyphQuad> queuedQuads(SpriteBatch* batch) {
    const MeshBatch* mesh = batch->getMeshBatch();
    const auto* v = reinterpret_cast<const SpriteBatch::SpriteVertex*>(mesh->getVertices());
    std::vector<GlyphQuad> quads;
    for (unsigned int i = 0; i + 3 < mesh->getVertexCount(); i += 4) {
        quads.push_back({v[i].x, v[i].y, v[i + 2].x - v[i].x, v[i + 1].y - v[i].y});
    }
    return quads;
}

// FreeType's numbers at a size, by character.
int advanceOf(unsigned int size, char c) {
    return dejaVu(size).advances[static_cast<unsigned char>(c) - 32];
}
int bearingOf(unsigned int size, char c) {
    return dejaVu(size).bearings[static_cast<unsigned char>(c) - 32];
}

class FontTest : public testkit::StockTest {
  protected:
    void SetUp() override {
        StockTest::SetUp();
        ASSERT_TRUE(dejaVu(16).ok);
        ASSERT_TRUE(dejaVu(24).ok);
        _small = testkit::makeFont(dejaVu(16));
        _large = testkit::makeFont(dejaVu(24));
        ASSERT_NE(_small, nullptr);
        ASSERT_NE(_large, nullptr);
    }
    void TearDown() override {
        if (_small != nullptr) _small->release();
        if (_large != nullptr) _large->release();
        StockTest::TearDown();
    }

    // The quads a drawing of the small font queued (its batch restarted first).
    std::vector<GlyphQuad> drawn(Font* font, const std::function<void()>& draw) {
        font->getSpriteBatch()->start();
        font->getSpriteBatch()->finish();
        draw();
        return queuedQuads(font->getSpriteBatch());
    }

    Font* _small = nullptr;
    Font* _large = nullptr;
};

TEST_F(FontTest, TheClosestSizeWinsAndHalfwayPicksTheLarger) {
    ASSERT_TRUE(_small->addSize(_large));
    EXPECT_FALSE(_small->addSize(_large));
    EXPECT_FALSE(_small->addSize(_small));
    EXPECT_EQ(_small->getSizeCount(), 2u);
    EXPECT_EQ(_small->getSize(1), 24u);
    struct Case {
        int size;
        Font* expected;
    };
    const Case cases[] = {{16, _small}, {17, _small}, {19, _small}, {20, _large},
                          {21, _large}, {24, _large}, {100, _large}, {1, _small}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(_small->findClosestSize(c.size), c.expected);
    }
    EXPECT_EQ(_small->getSpriteBatch(0), _small->getSpriteBatch());
    EXPECT_EQ(_small->getSpriteBatch(20), _large->getSpriteBatch());

    // Size 0 and the font's own size draw with the font itself; 20 with the 24-pixel font,
    // scaled by 20 / 24.
    _small->drawText("H", 0, 0, Vector4::one(), 0);
    _small->drawText("H", 0, 0, Vector4::one(), 16);
    EXPECT_EQ(queuedQuads(_small->getSpriteBatch()).size(), 2u);
    _small->drawText("H", 0, 0, Vector4::one(), 20);
    const auto scaled = queuedQuads(_large->getSpriteBatch());
    ASSERT_EQ(scaled.size(), 1u);
    EXPECT_FLOAT_EQ(scaled[0].height, 20.0f);
    EXPECT_FLOAT_EQ(scaled[0].width, dejaVu(24).glyphs['H' - 32].width * 20.0f / 24.0f);
    _small->finish();
    EXPECT_FALSE(_large->getSpriteBatch()->isStarted());
}

TEST_F(FontTest, PositionFormPensFollowFreeTypeAdvances) {
    const std::string text = "Wavy, jolly text";
    const auto quads = drawn(_small, [&] { _small->drawText(text.c_str(), 10, 20, Vector4::one()); });
    int pen = 10;
    std::size_t quad = 0;
    for (char c : text) {
        if (c == ' ') {
            pen += advanceOf(16, ' ');
            continue;
        }
        ASSERT_LT(quad, quads.size());
        EXPECT_EQ(quads[quad].x, static_cast<float>(pen + bearingOf(16, c))) << c;
        EXPECT_EQ(quads[quad].y, 20.0f);
        EXPECT_EQ(quads[quad].height, 16.0f);
        pen += advanceOf(16, c);
        ++quad;
    }
    EXPECT_EQ(quad, quads.size());

    unsigned int width = 0;
    unsigned int height = 0;
    _small->measureText(text.c_str(), 16, &width, &height);
    EXPECT_EQ(static_cast<int>(width), pen - 10);
    EXPECT_EQ(height, 16u);
    _small->measureText("ab\ncdefg\n", 16, &width, &height);
    EXPECT_EQ(height, 48u);
    EXPECT_EQ(static_cast<int>(width), advanceOf(16, 'c') + advanceOf(16, 'd') +
                                           advanceOf(16, 'e') + advanceOf(16, 'f') +
                                           advanceOf(16, 'g'));
    _small->measureText("", 16, &width, &height);
    EXPECT_EQ(width + height, 0u);
}

TEST_F(FontTest, PositionFormSkipsControlBytesBreaksLinesAndRunsRightToLeft) {
    const int a = advanceOf(16, 'A');
    struct Case {
        const char* name;
        const char* text;
        bool rightToLeft;
        unsigned int size;
        std::vector<std::pair<float, float>> pens;  // x - bearing, y of each quad
    };
    const float space = static_cast<float>(advanceOf(16, ' '));
    const Case cases[] = {
        {"control bytes and bytes from 128 neither draw nor move", "A\x01\x1f\x7f\x80\xff" "B",
         false, 0, {{0, 0}, {static_cast<float>(a), 0}}},
        {"CR LF is two line breaks", "A\r\nB", false, 0, {{0, 0}, {0, 32}}},
        {"a tab is four spaces", "A\tB", false, 0, {{0, 0}, {a + 4 * space, 0}}},
        {"right to left draws each run backwards", "AB\nCA", true, 0,
         {{0, 0}, {static_cast<float>(advanceOf(16, 'B')), 0}, {0, 16},
          {static_cast<float>(advanceOf(16, 'A')), 16}}},
        // At twice the size glyphs advance twice as far but a space only its own width.
        {"a space is never scaled", "A A", false, 32,
         {{0, 0}, {static_cast<float>(2 * a) + space, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto quads = drawn(_small, [&] {
            _small->drawText(c.text, 0, 0, Vector4::one(), c.size, c.rightToLeft);
        });
        ASSERT_EQ(quads.size(), c.pens.size());
        const std::string text(c.text);
        std::string glyphs;
        for (char ch : text) {
            if (ch >= 33 && ch < 127) glyphs += ch;
        }
        if (c.rightToLeft) glyphs = "BAAC";
        const float scale = c.size == 0 ? 1.0f : c.size / 16.0f;
        for (std::size_t i = 0; i < quads.size(); ++i) {
            const int bearing = static_cast<int>(bearingOf(16, glyphs[i]) * scale);
            EXPECT_EQ(quads[i].x - bearing, c.pens[i].first) << i;
            EXPECT_EQ(quads[i].y, c.pens[i].second) << i;
        }
    }
}

// The pens of one line's words laid out from x.
std::vector<int> pensOf(const std::string& line, int x) {
    std::vector<int> pens;
    int pen = x;
    for (char c : line) {
        if (c == ' ') {
            pen += advanceOf(16, ' ');
        } else {
            pens.push_back(pen + bearingOf(16, c));
            pen += advanceOf(16, c);
        }
    }
    return pens;
}

int widthOf(const std::string& line) {
    int width = 0;
    for (char c : line) width += advanceOf(16, c);
    return width;
}

TEST_F(FontTest, AreaFormWrapsJustifiesAndCutsOffAtTheEdge) {
    // One pixel wider than "jumps over ": "the" cannot follow, and its "t" passes the edge.
    const int areaWidth = widthOf("jumps over ") + 1;
    const Rectangle area(10, 20, static_cast<float>(areaWidth), 200);
    const char* text = "jumps over the fox";

    const auto wrapped = drawn(_small, [&] { _small->drawText(text, area, Vector4::one()); });
    std::vector<int> expected = pensOf("jumps over", 10);
    const std::vector<int> second = pensOf("the fox", 10);
    expected.insert(expected.end(), second.begin(), second.end());
    ASSERT_EQ(wrapped.size(), expected.size());
    for (std::size_t i = 0; i < wrapped.size(); ++i) {
        EXPECT_EQ(wrapped[i].x, static_cast<float>(expected[i])) << i;
        EXPECT_EQ(wrapped[i].y, i < 9 ? 20.0f : 36.0f) << i;
    }

    // Right and centred lines start where the measurement put them.
    const auto right = drawn(_small, [&] {
        _small->drawText(text, area, Vector4::one(), 0, Font::ALIGN_TOP_RIGHT);
    });
    ASSERT_EQ(right.size(), expected.size());
    EXPECT_EQ(right[0].x, static_cast<float>(10 + (areaWidth - widthOf("jumps over")) +
                                             bearingOf(16, 'j')));
    EXPECT_EQ(right[9].x,
              static_cast<float>(10 + (areaWidth - widthOf("the fox")) + bearingOf(16, 't')));
    const auto centred = drawn(_small, [&] {
        _small->drawText(text, area, Vector4::one(), 0, Font::ALIGN_BOTTOM_HCENTER);
    });
    ASSERT_EQ(centred.size(), expected.size());
    EXPECT_EQ(centred[9].x,
              static_cast<float>(10 + (areaWidth - widthOf("the fox")) / 2 + bearingOf(16, 't')));
    // Bottom: the free space (200 - 16 - 16) above the first line.
    EXPECT_EQ(centred[0].y, 20.0f + 168.0f);
    EXPECT_EQ(centred[9].y, 20.0f + 184.0f);

    // Without wrap a line is cut off at the first glyph past the edge and the rest of the
    // line is skipped; the next line goes on.
    const auto cut = drawn(_small, [&] {
        _small->drawText("jumps over the fox\nend", area, Vector4::one(), 0,
                         Font::ALIGN_TOP_LEFT, false);
    });
    ASSERT_EQ(cut.size(), 9u + 3u);
    EXPECT_EQ(cut[9].y, 36.0f);
    EXPECT_EQ(cut[9].x, static_cast<float>(10 + bearingOf(16, 'e')));
}

TEST_F(FontTest, RightToLeftAreaLinesRunBackwardsFromTheirStart) {
    const auto quads = drawn(_small, [&] {
        _small->drawText("AB\nCD", Rectangle(10, 20, 200, 100), Vector4::one(), 0,
                         Font::ALIGN_TOP_LEFT, true, true);
    });
    ASSERT_EQ(quads.size(), 4u);
    const std::pair<char, std::pair<int, int>> expected[] = {
        {'B', {10, 20}}, {'A', {10 + advanceOf(16, 'B'), 20}},
        {'D', {10, 36}}, {'C', {10 + advanceOf(16, 'D'), 36}}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(quads[i].x, static_cast<float>(expected[i].second.first +
                                                 bearingOf(16, expected[i].first)))
            << i;
        EXPECT_EQ(quads[i].y, static_cast<float>(expected[i].second.second)) << i;
    }
    // Right-justified, each reversed line ends at the area's right edge.
    const auto right = drawn(_small, [&] {
        _small->drawText("AB", Rectangle(10, 20, 200, 100), Vector4::one(), 0,
                         Font::ALIGN_TOP_RIGHT, true, true);
    });
    ASSERT_EQ(right.size(), 2u);
    EXPECT_EQ(right[0].x, static_cast<float>(10 + 200 - advanceOf(16, 'A') - advanceOf(16, 'B') +
                                             bearingOf(16, 'B')));
}

TEST_F(FontTest, LinesAboveTheAreaAreLaidOutButNotDrawnAndDrawingStopsBelowIt) {
    // Five lines of one letter in an area two lines high. Bottom-justified, the first two lie
    // more than a line above the area (laid out, not drawn); the third starts one line above
    // it and is drawn.
    const char* text = "a\nb\nc\nd\ne";
    const Rectangle area(0, 100, 200, 32);
    const auto bottom = drawn(_small, [&] {
        _small->drawText(text, area, Vector4::one(), 0, Font::ALIGN_BOTTOM_LEFT);
    });
    ASSERT_EQ(bottom.size(), 3u);
    EXPECT_EQ(bottom[0].y, 100.0f - 16.0f);
    EXPECT_EQ(bottom[2].y, 116.0f);
    // Top-justified: the two full lines and nothing below.
    const auto top = drawn(_small, [&] { _small->drawText(text, area, Vector4::one()); });
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[1].y, 116.0f);
    EXPECT_EQ(top[1].x, static_cast<float>(bearingOf(16, 'b')));

    // A clip of 0, 0, 0, 0 draws whole quads; another cuts them.
    const auto unclipped = drawn(_small, [&] {
        _small->drawText("W", Rectangle(0, 0, 100, 100), Vector4::one(), 0, Font::ALIGN_TOP_LEFT,
                         true, false, Rectangle(0, 0, 0, 0));
    });
    ASSERT_EQ(unclipped.size(), 1u);
    EXPECT_EQ(unclipped[0].height, 16.0f);
    const auto clipped = drawn(_small, [&] {
        _small->drawText("W", Rectangle(0, 0, 100, 100), Vector4::one(), 0, Font::ALIGN_TOP_LEFT,
                         true, false, Rectangle(0, 0, 100, 8));
    });
    ASSERT_EQ(clipped.size(), 1u);
    EXPECT_EQ(clipped[0].height, 8.0f);
}

TEST_F(FontTest, MeasuringInAClipCoversTheJustifiedLines) {
    Rectangle out;
    _small->measureText("", Rectangle(0, 0, 100, 100), 16, &out);
    EXPECT_EQ(out.width + out.height + out.x + out.y, 0.0f);

    const int clipWidth = widthOf("jumps over ") + 1;
    const Rectangle clip(10, 20, static_cast<float>(clipWidth), 200);
    _small->measureText("jumps over the fox", clip, 16, &out, Font::ALIGN_TOP_RIGHT);
    EXPECT_EQ(out.x, static_cast<float>(10 + clipWidth - widthOf("jumps over")));
    EXPECT_EQ(out.width, static_cast<float>(widthOf("jumps over")));
    EXPECT_EQ(out.y, 20.0f);
    EXPECT_EQ(out.height, 32.0f);

    _small->measureText("jumps\n\nfox", clip, 16, &out, Font::ALIGN_BOTTOM_LEFT, false);
    EXPECT_EQ(out.x, 10.0f);
    EXPECT_EQ(out.y, 20.0f + 200.0f - 48.0f);
    EXPECT_EQ(out.height, 48.0f);
    EXPECT_EQ(out.width, static_cast<float>(widthOf("jumps")));

    // Lines outside a small clip do not count unless asked to.
    _small->measureText("fox\njumps", Rectangle(0, 0, 100, 16), 16, &out, Font::ALIGN_TOP_LEFT,
                        false);
    EXPECT_EQ(out.width, static_cast<float>(widthOf("fox")));
    EXPECT_EQ(out.height, 16.0f);
    _small->measureText("fox\njumps", Rectangle(0, 0, 100, 16), 16, &out, Font::ALIGN_TOP_LEFT,
                        false, true);
    EXPECT_EQ(out.width, static_cast<float>(widthOf("jumps")));
    EXPECT_EQ(out.height, 32.0f);
}

TEST_F(FontTest, IndexAndLocationRoundTripOverAWrappedParagraph) {
    const std::string text =
        "The quick brown fox jumps over the lazy dog.\nPack my box with five dozen jugs.";
    const Rectangle area(5, 7, 120, 400);
    for (const Font::Justify justify : {Font::ALIGN_TOP_LEFT, Font::ALIGN_TOP_HCENTER}) {
        int lastTop = -1;
        for (int index = 0; index <= static_cast<int>(text.size()); ++index) {
            SCOPED_TRACE(index);
            Vector2 location;
            ASSERT_TRUE(_small->getLocationAtIndex(text.c_str(), area, 16, &location, index,
                                                   justify));
            EXPECT_GE(static_cast<int>(location.y), lastTop);
            lastTop = static_cast<int>(location.y);
            if (index == static_cast<int>(text.size()) || text[index] == '\n') continue;
            Vector2 found;
            EXPECT_EQ(_small->getIndexAtLocation(text.c_str(), area, 16, location, &found,
                                                 justify),
                      index);
            EXPECT_EQ(found.x, location.x);
            EXPECT_EQ(found.y, location.y);
        }
        EXPECT_GE(lastTop, 7 + 4 * 16);  // wrapped into several lines
    }
    Vector2 nowhere;
    EXPECT_EQ(_small->getIndexAtLocation(text.c_str(), area, 16, Vector2(-50, -50), &nowhere), -1);
}

TEST_F(FontTest, CreationNeedsAFontShaderAndTheCacheFindsFontsByPathAndId) {
    EXPECT_EQ(Font::create("fonts/dejavu.gpb"), nullptr);
    Font::cache(_small, "fonts/dejavu.gpb", "sans16");
    Font* found = Font::create("fonts/dejavu.gpb");
    EXPECT_EQ(found, _small);
    EXPECT_EQ(Font::create("fonts/dejavu.gpb", "sans24"), nullptr);
    Font* byId = Font::create("fonts/dejavu.gpb", "sans16");
    EXPECT_EQ(byId, _small);
    byId->release();
    found->release();

    EXPECT_EQ(Font::getJustify("align_vcenter_right"), Font::ALIGN_VCENTER_RIGHT);
    EXPECT_EQ(Font::getJustify("ALIGN_BOTTOM_HCENTER"), Font::ALIGN_BOTTOM_HCENTER);
    EXPECT_EQ(Font::getJustify("middle"), Font::ALIGN_TOP_LEFT);
    EXPECT_EQ(Font::getJustify(nullptr), Font::ALIGN_TOP_LEFT);
    EXPECT_TRUE(_small->isCharacterSupported('~'));
    EXPECT_FALSE(_small->isCharacterSupported(127));
    EXPECT_FALSE(_small->isCharacterSupported(31));

    // Without the font shaders nothing is made and the caller's texture reference stays its
    // own (the distance-field variant: no font holds its effect yet).
    Texture* texture = Texture::create(Texture::RGBA, 4, 4, nullptr);
    std::vector<Font::Glyph> glyphs(1);
    const std::string resources = FileSystem::getResourcePath();
    {
        testkit::ShaderFolder empty;
        EXPECT_EQ(Font::create("x", Font::PLAIN, 16, glyphs.data(), 1, texture,
                               Font::DISTANCE_FIELD),
                  nullptr);
    }
    FileSystem::setResourcePath(resources.c_str());
    EXPECT_EQ(texture->getRefCount(), 1u);
    EXPECT_EQ(Font::create("x", Font::PLAIN, 0, glyphs.data(), 1, texture), nullptr);
    EXPECT_EQ(Font::create("x", Font::PLAIN, 16, nullptr, 3, texture), nullptr);
    EXPECT_EQ(Font::create("x", Font::PLAIN, 16, glyphs.data(), 1, nullptr), nullptr);
    texture->release();

    // A distance-field font sets its cutoff for the glyphs it draws.
    Font* field = testkit::makeFont(dejaVu(16), Font::DISTANCE_FIELD);
    ASSERT_NE(field, nullptr);
    field->drawText("A", 0, 0, Vector4::one());
    EXPECT_EQ(field->getSpriteBatch()->getMaterial()->getParameter("u_cutoff")->getType(),
              MaterialParameter::VECTOR2);
    field->finish();
    field->release();
}

TEST_F(FontTest, HostileSizesSpacingAndStringsStayInBounds) {
    // A very long string at an absurd size with absurd spacing: the pen runs far past any int,
    // the batch keeps what fits under its index limit and drops the rest.
    const std::string text(12000, 'W');
    _small->setCharacterSpacing(1e30f);
    _small->drawText(text.c_str(), 0, 0, Vector4::one(), 0xFFFFFFFFu);
    _small->drawText(text.c_str(), Rectangle(0, 0, 1e30f, 1e30f), Vector4::one(), 0xFFFFFFFFu,
                     Font::ALIGN_BOTTOM_RIGHT, true, true);
    EXPECT_LE(_small->getSpriteBatch()->getMeshBatch()->getIndexCount(), 65535u);
    unsigned int width = 0;
    unsigned int height = 0;
    _small->measureText(text.c_str(), 0xFFFFFFFFu, &width, &height);
    EXPECT_EQ(width, 0xFFFFFFFFu);
    Rectangle out;
    _small->measureText(text.c_str(), Rectangle(0, 0, 100, 100), 0xFFFFFFFFu, &out,
                        Font::ALIGN_VCENTER_HCENTER);
    Vector2 location;
    EXPECT_FALSE(_small->getLocationAtIndex(text.c_str(), Rectangle(0, 0, 100, 100), 16,
                                            &location, 0x7FFFFFFF));
    EXPECT_EQ(_small->getIndexAtLocation("abc", Rectangle(0, 0, 100, 100), 16, Vector2(1e30f, 0),
                                         &location),
              -1);
    _small->finish();
    EXPECT_FALSE(_small->isCharacterSupported(-2147483647 - 1));
    EXPECT_EQ(Font::create("x", Font::PLAIN, 16, nullptr, -5, nullptr), nullptr);
}

TEST_F(FontTest, ADrawnStringShowsFreeTypeCoverageAtFreeTypePens) {
    constexpr int kWidth = 160;
    constexpr int kHeight = 32;
    auto target = norvaso::gpu::OffscreenTarget::create(kWidth, kHeight);
    ASSERT_TRUE(target.isSuccess());
    target.value.bind();
    game().setViewport(Rectangle(kWidth, kHeight));
    gl().glClearColor(0, 0, 0, 0);
    gl().glClear(GL_COLOR_BUFFER_BIT);

    const std::string text = "Hello, AR!";
    const int x0 = 4;
    const int y0 = 8;
    _small->start();
    _small->drawText(text.c_str(), x0, y0, Vector4::one());
    _small->finish();
    norvaso::gpu::RgbaImage picture;
    ASSERT_TRUE(target.value.readRgba(picture).success);

    // White text blended over transparent black: red = coverage.
    std::vector<int> coverage(kWidth * kHeight, 0);
    int pen = x0;
    for (char c : text) {
        const int index = c - 32;
        const auto& cell = dejaVu(16).cells[index];
        const int width = static_cast<int>(dejaVu(16).glyphs[index].width);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < width; ++x) {
                int& value = coverage[(y0 + y) * kWidth + pen + bearingOf(16, c) + x];
                value = std::max(value, static_cast<int>(cell[y * width + x]));
            }
        }
        pen += advanceOf(16, c);
    }
    int wrong = 0;
    int inked = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int red = picture.pixel(x, y)[0];
            inked += red > 128;
            wrong += std::abs(red - coverage[y * kWidth + x]) > 2;
        }
    }
    EXPECT_GT(inked, 100);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace gameplay
