#include "vision/base/image_primitives.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <random>
#include <utility>
#include <vector>

#include "vision/base/image_primitives_kernels.h"
#include "vision/base/kernel_test_support.h"

namespace ostrel {
namespace {

using kernels::Isa;
using testing::kernelSizes;
using testing::randomBytes;
using testing::vectorIsas;

TEST(GreyConversion, KnownColours) {
    const struct {
        unsigned char r, g, b, grey;
    } cases[] = {{255, 255, 255, 255}, {255, 0, 0, 76}, {0, 255, 0, 149}, {0, 0, 255, 29}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        const unsigned char rgb[3] = {c.r, c.g, c.b}, rgba[4] = {c.r, c.g, c.b, 200};
        unsigned char grey = 1;
        ir_rgb2grayscale(&grey, rgb, 1);
        EXPECT_EQ(grey, c.grey);
        grey = 1;
        ir_rgba2grayscale(&grey, rgba, 1);
        EXPECT_EQ(grey, c.grey);
    }
    unsigned char untouched = 7;
    ir_rgb2grayscale(&untouched, nullptr, 0);
    ir_rgba2grayscale(&untouched, nullptr, -3);
    EXPECT_EQ(untouched, 7);
}

TEST(VectorPaths, EqualThePortablePathsForEverySize) {
    if (vectorIsas().empty()) GTEST_SKIP() << "no vector unit in this build";
    std::mt19937 random(11);
    for (const auto& [w, h] : kernelSizes()) {
        const int n = w * h;
        const std::vector<unsigned char> rgba = randomBytes(static_cast<std::size_t>(n) * 4, random);
        std::vector<unsigned char> greyRgb(static_cast<std::size_t>(n)), greyRgba(greyRgb.size());
        kernels::rgbToGrey(Isa::Portable, greyRgb.data(), rgba.data(), n);
        kernels::rgbaToGrey(Isa::Portable, greyRgba.data(), rgba.data(), n);
        std::vector<unsigned char> rounded(static_cast<std::size_t>(w / 2) * (h / 2) + 1, 7), truncated = rounded;
        kernels::subsample2x(Isa::Portable, rounded.data(), rgba.data(), w, h, false);
        kernels::subsample2x(Isa::Portable, truncated.data(), rgba.data(), w, h, true);
        std::vector<unsigned int> integral(static_cast<std::size_t>(w + 1) * (h + 1));
        kernels::integral(Isa::Portable, integral.data(), rgba.data(), w + 1, h + 1);

        for (const Isa isa : vectorIsas()) {
            SCOPED_TRACE(::testing::Message() << w << "x" << h << " isa " << static_cast<int>(isa));
            std::vector<unsigned char> grey(greyRgb.size());
            kernels::rgbToGrey(isa, grey.data(), rgba.data(), n);
            ASSERT_EQ(grey, greyRgb);
            kernels::rgbaToGrey(isa, grey.data(), rgba.data(), n);
            ASSERT_EQ(grey, greyRgba);
            std::vector<unsigned char> half(rounded.size(), 7);
            kernels::subsample2x(isa, half.data(), rgba.data(), w, h, false);
            ASSERT_EQ(half, rounded);
            kernels::subsample2x(isa, half.data(), rgba.data(), w, h, true);
            ASSERT_EQ(half, truncated);
            std::vector<unsigned int> table(integral.size(), 5);
            kernels::integral(isa, table.data(), rgba.data(), w + 1, h + 1);
            ASSERT_EQ(table, integral);
        }
    }
}

TEST(Subsample2x, TheSizeRuleChoosesTheRounding) {
    // Alternating 0 and 1 columns: the fast path truncates to 0, the general path rounds to 1.
    const struct {
        int width, rows, expected;
    } cases[] = {{64, 4, 0}, {62, 4, 1}, {64, 6, 1}, {32, 8, 0}, {96, 2, 1}, {33, 4, 1}};
    for (const auto& c : cases) {
        std::vector<unsigned char> source(static_cast<std::size_t>(c.width) * c.rows);
        for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>((i % c.width) & 1);
        std::vector<unsigned char> out(static_cast<std::size_t>(c.width / 2) * (c.rows / 2) + 1, 9);
        ir_subsample2x(out.data(), source.data(), c.width, c.width * c.rows);
        for (std::size_t i = 0; i + 1 < out.size(); ++i) ASSERT_EQ(out[i], c.expected) << c.width << "x" << c.rows;
        EXPECT_EQ(out.back(), 9);
    }
}

TEST(Subsample2x, RoundingsFollowTheirFormulasAndIgnoreOddEdges) {
    // One 2 x 2 block (s00, s01 / s10, s11) = (1, 2 / 2, 2), then an unused odd column and row.
    const std::vector<unsigned char> general = {1, 2, 200, 2, 2, 200, 200, 200, 200};
    unsigned char out = 0;
    ir_subsample2x(&out, general.data(), 3, 9);
    EXPECT_EQ(out, 2);  // ((1+2+1)>>1 + (2+2+1)>>1 + 1) >> 1 = (2 + 2 + 1) >> 1

    // The same block on a fast-path size: ((1+2)>>1 + (2+2)>>1) >> 1 = (1 + 2) >> 1.
    std::vector<unsigned char> fast(32 * 4, 0);
    fast[0] = 1;
    fast[1] = 2;
    fast[32] = 2;
    fast[33] = 2;
    std::vector<unsigned char> fastOut(16 * 2);
    ir_subsample2x(fastOut.data(), fast.data(), 32, 32 * 4);
    EXPECT_EQ(fastOut[0], 1);

    // Nothing written without a full output pixel.
    unsigned char canary = 42;
    for (const auto& [width, size] : {std::pair{1, 10}, std::pair{4, 4}, std::pair{0, 8}, std::pair{-2, 8}}) {
        ir_subsample2x(&canary, general.data(), width, size);
        EXPECT_EQ(canary, 42);
    }
}

TEST(Subsample3x, MatchesTheWeightedFormulaAndStaysInsideBothBuffersForEverySize) {
    std::mt19937 random(13);
    const auto h = [](int a, int b) { return (a + b) >> 1; };
    for (const auto& [w, rows] : kernelSizes()) {
        // Exactly sized buffers: the sanitizer build catches any access past them.
        const std::vector<unsigned char> source = randomBytes(static_cast<std::size_t>(w) * rows, random);
        const int outWidth = w / 3, outRows = rows / 3;
        std::vector<unsigned char> out(static_cast<std::size_t>(outWidth) * outRows);
        ir_subsample3x(out.data(), source.data(), w, w * rows);
        if (w < 3 || w * rows < 9) continue;
        for (int y = 0; y < outRows; ++y) {
            for (int x = 0; x < outWidth; ++x) {
                const int A0 = source[static_cast<std::size_t>(3 * y * w + 3 * x)];
                const int A1 = source[static_cast<std::size_t>(3 * y * w + 3 * x + 1)];
                const int B0 = source[static_cast<std::size_t>((3 * y + 1) * w + 3 * x)];
                const int B1 = source[static_cast<std::size_t>((3 * y + 1) * w + 3 * x + 1)];
                ASSERT_EQ(out[static_cast<std::size_t>(y * outWidth + x)], h(h(h(h(A0, B1), A0), A1), B0))
                    << w << "x" << rows << " at " << x << "," << y;
            }
        }
    }
}

TEST(Integral, SumsAboveAndLeftWithAZeroBorder) {
    const std::vector<unsigned char> ones(4, 1);
    std::vector<unsigned int> table(9, 77);
    ir_integrateImageOCV(table.data(), ones.data(), 3, 9);
    EXPECT_EQ(table, (std::vector<unsigned int>{0, 0, 0, 0, 1, 2, 0, 2, 4}));

    std::vector<unsigned int> narrow(5, 77);
    ir_integrateImageOCV(narrow.data(), ones.data(), 1, 5);
    EXPECT_EQ(narrow, std::vector<unsigned int>(5, 0));

    std::mt19937 random(14);
    const int width = 37, height = 23;
    const std::vector<unsigned char> source = randomBytes(width * height, random);
    std::vector<unsigned int> integral((width + 1) * (height + 1));
    ir_integrateImageOCV(integral.data(), source.data(), width + 1, (width + 1) * (height + 1));
    for (int Y = 0; Y <= height; Y += 11) {
        for (int X = 0; X <= width; X += 6) {
            unsigned int sum = 0;
            for (int y = 0; y < Y; ++y)
                for (int x = 0; x < X; ++x) sum += source[static_cast<std::size_t>(y * width + x)];
            EXPECT_EQ(integral[static_cast<std::size_t>(Y * (width + 1) + X)], sum);
        }
    }
}

TEST(MinMaxValues, IgnoresMinusOneAndNeverTakesNonPositiveMaxima) {
    double minValue = 0, maxValue = 0;
    int minX = -9, minY = -9, maxX = -9, maxY = -9;
    const std::vector<double> values = {-1, 5, 3};
    EXPECT_TRUE(ir_getMinMaxValues(values.data(), 3, 3, minValue, maxValue, minX, minY, maxX, maxY));
    EXPECT_EQ(minValue, 3);
    EXPECT_EQ(maxValue, 5);
    EXPECT_EQ(std::pair(minX, minY), std::pair(2, 0));
    EXPECT_EQ(std::pair(maxX, maxY), std::pair(1, 0));

    const std::vector<double> negative = {-3, -2, -1, -5};
    EXPECT_FALSE(ir_getMinMaxValues(negative.data(), 4, 2, minValue, maxValue, minX, minY, maxX, maxY));
    EXPECT_EQ(minValue, -5);  // the minimum was taken, the maximum kept its start value
    EXPECT_EQ(maxValue, DBL_MIN);
    EXPECT_EQ(std::pair(minX, minY), std::pair(1, 1));

    // First occurrences win; width 0 puts every value in row 0.
    const std::vector<double> repeated = {4, 1, 9, 1, 9};
    EXPECT_TRUE(ir_getMinMaxValues(repeated.data(), 5, 0, minValue, maxValue, minX, minY, maxX, maxY));
    EXPECT_EQ(std::pair(minX, minY), std::pair(1, 0));
    EXPECT_EQ(std::pair(maxX, maxY), std::pair(2, 0));

    EXPECT_FALSE(ir_getMinMaxValues(values.data(), 0, 3, minValue, maxValue, minX, minY, maxX, maxY));
    EXPECT_EQ(minValue, DBL_MAX);
}

TEST(EqualizeHistogram, SpreadsTheNonZeroValuesByTheirCumulativeCount) {
    const std::vector<unsigned char> source = {0, 0, 1, 2, 2, 3};
    std::vector<unsigned char> out(6);
    ir_equalizeHistogram(source.data(), out.data(), 6);
    EXPECT_EQ(out, (std::vector<unsigned char>{0, 0, 63, 191, 191, 255}));

    const std::vector<unsigned char> zeros(5, 0);
    std::vector<unsigned char> zeroOut(5, 3);
    ir_equalizeHistogram(zeros.data(), zeroOut.data(), 5);
    EXPECT_EQ(zeroOut, zeros);

    std::mt19937 random(15);
    std::vector<unsigned char> image = randomBytes(5000, random);
    for (unsigned char& v : image) v = static_cast<unsigned char>(v / 3);
    std::vector<unsigned char> equalised(image.size());
    ir_equalizeHistogram(image.data(), equalised.data(), static_cast<int>(image.size()));
    unsigned char largest = 0;
    for (unsigned char v : image) largest = std::max(largest, v);
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (image[i] == 0) {
            EXPECT_EQ(equalised[i], 0);
        } else if (image[i] == largest) {
            EXPECT_EQ(equalised[i], 255);
        }
    }
}

TEST(FloodFill, ClearsTheWhiteRegionInsideABlackRingOnly) {
    // 9 x 9: a black ring (0) around a white 3 x 3 centre, white outside.
    const int n = 9;
    Layer<unsigned char> source(n, n, nullptr, FrameColorSpaceGreyscale);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const bool ring = (x >= 2 && x <= 6 && (y == 2 || y == 6)) || (y >= 2 && y <= 6 && (x == 2 || x == 6));
            *source.ptr(x, y) = ring ? 0 : 255;
        }
    *source.ptr(2, 2) = 255;  // the ring's corner touches the centre only diagonally
    Layer<unsigned char> mask(n, n, nullptr, FrameColorSpaceGreyscale);
    for (int i = 0; i < n * n; ++i) mask.data[i] = static_cast<unsigned char>(i % 7 + 1);
    const Layer<unsigned char> before(n, n, mask.data, FrameColorSpaceGreyscale);

    ir_floodFill(4, 4, source, mask);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const bool inside = x >= 3 && x <= 5 && y >= 3 && y <= 5;
            EXPECT_EQ(*mask.ptr(x, y), inside ? 0 : *before.ptr(x, y)) << x << "," << y;
        }

    // Starting outside, on black, or on a cleared mask pixel does nothing.
    Layer<unsigned char> again(n, n, before.data, FrameColorSpaceGreyscale);
    for (const auto& [x, y] : {std::pair{-1, 0}, std::pair{0, n}, std::pair{2, 3}}) ir_floodFill(x, y, source, again);
    *again.ptr(0, 0) = 0;
    ir_floodFill(0, 0, source, again);
    for (int i = 1; i < n * n; ++i) ASSERT_EQ(again.data[i], before.data[i]);
}

TEST(FloodFill, FillsA4000By4000RegionWithoutRecursion) {
    const int n = 4000;
    std::vector<unsigned char> white(static_cast<std::size_t>(n) * n, 255);
    // A wall with one gap makes the fill snake through the whole image.
    for (int y = 0; y < n - 1; ++y) white[static_cast<std::size_t>(y) * n + n / 2] = 0;
    const Layer<unsigned char> source(n, n, white.data(), FrameColorSpaceGreyscale);
    Layer<unsigned char> mask(n, n, nullptr, FrameColorSpaceGreyscale);
    std::fill(mask.data, mask.data + static_cast<std::size_t>(n) * n, 1);
    ir_floodFill(0, 0, source, mask);
    std::size_t left = 0;
    for (std::size_t i = 0; i < white.size(); ++i) left += mask.data[i];
    EXPECT_EQ(left, static_cast<std::size_t>(n - 1));  // only the wall keeps its mask
}

}  // namespace
}  // namespace ostrel
