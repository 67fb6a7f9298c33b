#include "vision/imagetracking/sb_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace ostrel {
namespace {

Image<unsigned char> randomImage(int width, int height, unsigned seed) {
    Image<unsigned char> image(width, height, nullptr, FrameColorSpaceGreyscale);
    std::mt19937 random(seed);
    for (int i = 0; i < width * height; ++i) image.data[i] = static_cast<unsigned char>(random() % 256);
    return image;
}

Image<unsigned char> filled(int width, int height, unsigned char value) {
    Image<unsigned char> image(width, height, nullptr, FrameColorSpaceGreyscale);
    std::memset(image.data, value, static_cast<std::size_t>(width) * height);
    return image;
}

TEST(SBImageTest, WorkingSizeFollowsTheSizeClass) {
    struct Case {
        int width, height, levels;
        int level0Width, level0Height;
    };
    for (const Case c : {Case{640, 480, 3, 160, 120}, Case{320, 240, 3, 160, 120}, Case{240, 320, 1, 120, 160},
                         Case{300, 200, 2, 300, 200}, Case{639, 639, 1, 639, 639}, Case{1001, 643, 1, 250, 160},
                         Case{200, 700, 1, 50, 175}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        const SBImage image(filled(c.width, c.height, 9), Image<unsigned char>(), c.levels);
        EXPECT_EQ(image.originalWidth, c.width);
        EXPECT_EQ(image.originalHeight, c.height);
        ASSERT_EQ(static_cast<int>(image.imagePyramid.levels.size()), c.levels);
        ASSERT_EQ(image.gradients.size(), image.imagePyramid.levels.size());
        ASSERT_EQ(image.weights.size(), image.imagePyramid.levels.size());
        for (int l = 0; l < c.levels; ++l) {
            const int w = c.level0Width >> l, h = c.level0Height >> l;
            EXPECT_EQ(image.imagePyramid.levels[l].width, w);
            EXPECT_EQ(image.imagePyramid.levels[l].height, h);
            EXPECT_EQ(image.maskPyramid.levels[l].width, w);
            EXPECT_EQ(image.maskPyramid.levels[l].height, h);
            EXPECT_EQ(image.gradients[l].width, w);
            EXPECT_EQ(image.weights[l].size(), static_cast<std::size_t>(w) * h);
        }
    }
}

// Weight = 1 / the sample variance of the clipped 11 x 11 window, written out here.
TEST(SBImageTest, WeightsAreInverseWindowVariances) {
    const Image<unsigned char> source = randomImage(37, 23, 3);
    const SBImage image(source, Image<unsigned char>(), 1);
    const std::vector<float>& weights = image.weights[0];
    for (auto [x, y] : {std::pair{0, 0}, std::pair{36, 22}, std::pair{18, 11}, std::pair{4, 20}, std::pair{30, 2}}) {
        double sum = 0, squares = 0;
        int n = 0;
        for (int v = std::max(0, y - 5); v <= std::min(22, y + 5); ++v)
            for (int u = std::max(0, x - 5); u <= std::min(36, x + 5); ++u) {
                sum += source.data[v * 37 + u];
                ++n;
            }
        for (int v = std::max(0, y - 5); v <= std::min(22, y + 5); ++v)
            for (int u = std::max(0, x - 5); u <= std::min(36, x + 5); ++u) {
                const double d = source.data[v * 37 + u] - sum / n;
                squares += d * d;
            }
        if (x == 0 && y == 0) {
            EXPECT_EQ(n, 36);
        }
        EXPECT_NEAR(weights[y * 37 + x], 1.0 / (squares / (n - 1)), 1e-9) << x << "," << y;
    }
    const SBImage uniform(filled(50, 40, 77), Image<unsigned char>(), 2);
    for (const auto& level : uniform.weights)
        for (float w : level) EXPECT_EQ(w, 1.0f);
}

TEST(SBImageTest, GradientsAndMaskBorders) {
    const Image<unsigned char> source = randomImage(60, 40, 5);
    Image<unsigned char> mask = filled(60, 40, 200);
    mask.data[20 * 60 + 30] = 0;
    const Image<unsigned char> maskBefore(60, 40, mask.data, FrameColorSpaceGreyscale);
    const SBImage image(source, mask, 3);
    // The caller's mask is untouched although the template's border was cleared.
    EXPECT_EQ(std::memcmp(mask.data, maskBefore.data, 60 * 40), 0);

    for (std::size_t l = 0; l < 3; ++l) {
        const auto& level = image.imagePyramid.levels[l];
        const auto& levelMask = image.maskPyramid.levels[l];
        const int w = level.width, h = level.height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto g = *image.gradients[l].ptr(x, y);
                const bool border = x < 2 || y < 2 || x > w - 3 || y > h - 3;
                if (border) {
                    EXPECT_EQ(*levelMask.ptr(x, y), 0);
                    EXPECT_EQ(g.first, 0.0f);
                    EXPECT_EQ(g.second, 0.0f);
                } else {
                    EXPECT_EQ(g.first, float(*level.ptr(x + 1, y)) - float(*level.ptr(x - 1, y)));
                    EXPECT_EQ(g.second, float(*level.ptr(x, y + 1)) - float(*level.ptr(x, y - 1)));
                    if (l == 0) {
                        EXPECT_EQ(*levelMask.ptr(x, y), (x == 30 && y == 20) ? 0 : 200);
                    }
                }
            }
    }

    // An empty mask admits every pixel but the border (value 1); levels below 5 pixels are
    // masked out completely.
    const SBImage small(randomImage(16, 12, 7), Image<unsigned char>(), 3);
    EXPECT_EQ(*small.maskPyramid.levels[0].ptr(2, 2), 1);
    EXPECT_EQ(*small.maskPyramid.levels[1].ptr(2, 2), 1);  // 8 x 6
    const auto& tiny = small.maskPyramid.levels[2];        // 4 x 3
    for (int i = 0; i < tiny.width * tiny.height; ++i) EXPECT_EQ(tiny.data[i], 0);
}

}  // namespace
}  // namespace ostrel
