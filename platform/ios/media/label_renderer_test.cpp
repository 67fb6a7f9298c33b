#include "platform/ios/media/label_renderer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace norvaso::ios {
namespace {

constexpr int kSide = 256;
const std::string kLongText = "The quick brown fox jumps over the lazy dog";

std::vector<uint8_t> render(NVLabelRenderer& renderer, const std::string& text,
                            sdk_core::StyleOptionsFont style, NVLabelRenderer::Size* size) {
    std::vector<uint8_t> pixels(kSide * kSide * 4, 0xAB);  // stale bytes must not survive
    void* storage = pixels.data();
    *size = renderer.renderText(text, style, &storage);
    return pixels;
}

TEST(LabelRenderer, StylesResolveToTheMetricCompatibleFacesWithTheirPublishedWidths) {
    // Advance widths in thousandths of the size, from the fonts' published metrics.
    const struct {
        int32_t style;
        const char* face;
        double iWidth;
        double mWidth;
    } cases[] = {{0, "Nimbus Sans Regular", 222, 833},
                 {1, "Nimbus Sans Bold", 278, 889},
                 {2, "Nimbus Sans Italic", 222, 833},
                 {5, "Nimbus Sans Regular", 222, 833}};
    for (const auto& c : cases) {
        const std::string font = NVLabelRenderer::fontNameForStyle(c.style);
        EXPECT_EQ(text::resolvedFaceName(font), c.face) << c.style;
        EXPECT_NEAR(text::measureLine("i", font, 1000).width, c.iWidth, 0.5) << c.style;
        EXPECT_NEAR(text::measureLine("m", font, 1000).width, c.mWidth, 0.5) << c.style;
    }
}

TEST(LabelRenderer, ALongTextGetsTheLargestSizeThatStillFits) {
    NVLabelRenderer renderer;
    for (int32_t style : {0, 1, 2}) {
        const std::string font = NVLabelRenderer::fontNameForStyle(style);
        const double size = NVLabelRenderer::fittingFontSize(kLongText, font);
        // Pango rounds each glyph to 1/1024 pixel: widths agree with proportional ones within that.
        EXPECT_LE(text::measureLine(kLongText, font, size).width, kSide + 0.05) << style;
        EXPECT_GT(text::measureLine(kLongText, font, size + 1).width, kSide) << style;
        sdk_core::StyleOptionsFont options;
        options.fontStyle = style;
        NVLabelRenderer::Size answered;
        render(renderer, kLongText, options, &answered);
        const text::TextSize measured = text::measureLine(kLongText, font, size);
        EXPECT_NEAR(answered.width, measured.width, 0.05);
        EXPECT_NEAR(answered.height, measured.height, 0.05);
    }
}

// A world's text of megabytes is laid out as its first bytes only: the answer is that of the
// prefix, which the one-line measure still takes (the whole text is past its integer range).
TEST(LabelRenderer, AHugeTextIsLaidOutFromItsBoundedPrefix) {
    NVLabelRenderer renderer;
    std::string huge;
    huge.reserve(1 << 20);
    while (huge.size() < (1u << 20)) huge += "w \xc3\xa9 ";  // a two-byte character now and then
    const std::string prefix = NVLabelRenderer::boundedText(huge);
    ASSERT_LE(prefix.size(), NVLabelRenderer::kMaximumTextBytes);
    EXPECT_GE(prefix.size(), NVLabelRenderer::kMaximumTextBytes - 1) << "cut only before a whole character";
    EXPECT_EQ(huge.compare(0, prefix.size(), prefix), 0);
    EXPECT_NE(static_cast<unsigned char>(huge[prefix.size()]) & 0xC0, 0x80) << "no character split";
    NVLabelRenderer::Size whole, start;
    render(renderer, huge, {}, &whole);
    render(renderer, prefix, {}, &start);
    EXPECT_NEAR(whole.width, kSide, 0.05) << "fitted to the label's width";
    EXPECT_EQ(whole.width, start.width);
    EXPECT_EQ(whole.height, start.height);
    EXPECT_EQ(NVLabelRenderer::boundedText(kLongText), kLongText);
}

TEST(LabelRenderer, ZeroBackgroundLeavesOnlyOpaqueRedGlyphPixels) {
    NVLabelRenderer renderer;
    sdk_core::StyleOptionsFont style;
    style.textColor = 0xFF0000FF;
    style.backgroundColor = 0;
    NVLabelRenderer::Size size;
    const std::vector<uint8_t> pixels = render(renderer, "HIH", style, &size);
    int opaque = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const uint8_t* p = &pixels[(y * kSide + x) * 4];
            if (p[3] == 0) {
                ASSERT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y;
                continue;
            }
            // Glyph pixels lie inside the text's box, premultiplied red.
            ASSERT_LE(x, size.width + 1);
            ASSERT_LE(y, size.height + 1);
            ASSERT_EQ(p[0], p[3]);
            ASSERT_EQ(p[1] | p[2], 0);
            opaque += p[3] == 255;
        }
    }
    EXPECT_GT(opaque, 100);
}

TEST(LabelRenderer, EmptyTextAnswersNothingWithTheBufferFilledWithTheBackground) {
    NVLabelRenderer renderer;
    sdk_core::StyleOptionsFont style;
    style.backgroundColor = 0x00FF0080;
    NVLabelRenderer::Size size{1, 1};
    const std::vector<uint8_t> pixels = render(renderer, "", style, &size);
    EXPECT_EQ(size.width, 0);
    EXPECT_EQ(size.height, 0);
    for (int i = 0; i < kSide * kSide; ++i) {
        ASSERT_EQ(pixels[i * 4 + 0], 0);
        ASSERT_NEAR(pixels[i * 4 + 1], 128, 1);  // premultiplied by alpha 128
        ASSERT_EQ(pixels[i * 4 + 2], 0);
        ASSERT_EQ(pixels[i * 4 + 3], 128);
    }
}

TEST(LabelRenderer, InvalidUtf8AndTinyTextsAreDrawnWithBoundedSizes) {
    NVLabelRenderer renderer;
    for (const std::string& text : {std::string("\xff\xfe abc\xc3"), std::string("."),
                                   std::string("\xcc\x81"), std::string(300, 'W')}) {
        NVLabelRenderer::Size size;
        render(renderer, text, {}, &size);
        EXPECT_LE(size.width, kSide);
        EXPECT_LE(NVLabelRenderer::fittingFontSize(text, "Helvetica"),
                  NVLabelRenderer::kMaximumFontSize);
    }
}

TEST(LabelRenderer, ConcurrentDrawsDoNotMixTheirTexts) {
    NVLabelRenderer renderer;
    sdk_core::StyleOptionsFont bold;
    bold.fontStyle = 1;
    NVLabelRenderer::Size expectedA;
    NVLabelRenderer::Size expectedB;
    const std::vector<uint8_t> a = render(renderer, "render thread", {}, &expectedA);
    const std::vector<uint8_t> b = render(renderer, "bridge", bold, &expectedB);
    auto drawMany = [&](const std::string& text, sdk_core::StyleOptionsFont style,
                        const std::vector<uint8_t>& expected, bool* same) {
        for (int i = 0; i < 20; ++i) {
            NVLabelRenderer::Size size;
            if (render(renderer, text, style, &size) != expected) *same = false;
        }
    };
    bool sameA = true;
    bool sameB = true;
    std::thread first(drawMany, "render thread", sdk_core::StyleOptionsFont{}, std::cref(a), &sameA);
    std::thread second(drawMany, "bridge", bold, std::cref(b), &sameB);
    first.join();
    second.join();
    EXPECT_TRUE(sameA);
    EXPECT_TRUE(sameB);
}

TEST(LabelRenderer, ColorFromHexValueDividesEachChannel) {
    const uikit::UIColor color = NVLabelRenderer::colorFromHexValue(0xFF008033);
    EXPECT_EQ(color, (uikit::UIColor{1.0, 0.0, 128 / 255.0, 0x33 / 255.0}));
}

}  // namespace
}  // namespace norvaso::ios
