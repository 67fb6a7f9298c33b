#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "vision/base/image.h"
#include "vision/base/image_test_material.h"
#include "vision/base/pixel_testing.h"

namespace ostrel {
namespace {

// The window mean written out: weight 0 on the corners of the k x k window, 1 on the rest of its
// outer ring, 2 inside; border pixels copied.
Image<unsigned char> blurByDefinition(const Image<unsigned char>& source, int k) {
    Image<unsigned char> out(source.width, source.height, source.data, FrameColorSpaceGreyscale);
    const int r = (k - 1) / 2;
    for (int y = r; y < source.height - r; ++y) {
        for (int x = r; x < source.width - r; ++x) {
            unsigned sum = 0;
            for (int dy = -r; dy <= r; ++dy) {
                for (int dx = -r; dx <= r; ++dx) {
                    const bool ringX = std::abs(dx) == r, ringY = std::abs(dy) == r;
                    const unsigned weight = ringX && ringY ? 0 : ringX || ringY ? 1 : 2;
                    sum += weight * *source.ptr(x + dx, y + dy);
                }
            }
            *out.ptr(x, y) = static_cast<unsigned char>(sum / (2u * k * (k - 2)));
        }
    }
    return out;
}

TEST(Blur, ThreeByThreeChangesOnlyTheCentre) {
    const unsigned char in[9] = {10, 20, 30, 40, 50, 60, 70, 80, 91};
    const Image<unsigned char> source(3, 3, in, FrameColorSpaceGreyscale);
    Image<unsigned char> out;
    Image<unsigned char>::blur(source, out, 3);
    std::vector<unsigned char> expected(in, in + 9);
    expected[4] = (20 + 40 + 60 + 80 + 2 * 50) / 6;
    EXPECT_EQ(testing::pixelBytes(out), expected);
    EXPECT_EQ(out.colorSpace, FrameColorSpaceGreyscale);
}

TEST(Blur, MatchesTheWindowMeanOnARealImage) {
    const auto camera = testing::skimagePng("camera.png", true);
    ASSERT_TRUE(camera.has_value()) << "python3-skimage provides camera.png";
    const Image<unsigned char> source = camera->subImage(100, 120, 61, 47, 1);
    for (const int k : {3, 5, 7, 21}) {
        Image<unsigned char> out;
        Image<unsigned char>::blur(source, out, k);
        EXPECT_EQ(testing::pixelBytes(out), testing::pixelBytes(blurByDefinition(source, k))) << "k = " << k;
    }
    std::vector<unsigned char> flat(9 * 7, 100);
    Image<unsigned char> out;
    Image<unsigned char>::blur(Image<unsigned char>(9, 7, flat.data(), FrameColorSpaceGreyscale), out, 5);
    EXPECT_EQ(testing::pixelBytes(out), flat);
}

TEST(Blur, UndefinedKernelsGiveAnAllZeroImageOfTheSourceSize) {
    const struct {
        int width, height, k;
    } cases[] = {{8, 8, 2}, {8, 8, 1}, {8, 8, -3}, {8, 8, 4}, {8, 8, 9}, {9, 5, 7}, {2, 5, 3}, {5, 2, 3}, {0, 0, 3}};
    for (const auto& c : cases) {
        std::vector<unsigned char> in(static_cast<std::size_t>(c.width) * c.height, 77);
        const Image<unsigned char> source(c.width, c.height, in.data(), FrameColorSpaceGreyscale);
        Image<unsigned char> out(3, 3, nullptr, FrameColorSpaceRGB);
        Image<unsigned char>::blur(source, out, c.k);
        EXPECT_EQ(out.width, c.width);
        EXPECT_EQ(out.height, c.height);
        EXPECT_EQ(out.channels, 1);
        EXPECT_EQ(testing::pixelBytes(out), std::vector<unsigned char>(in.size(), 0)) << c.width << "x" << c.height << " k " << c.k;
    }
}

TEST(Blur, IntoItsOwnSourceGivesTheSameResult) {
    const auto camera = testing::skimagePng("camera.png", true);
    ASSERT_TRUE(camera.has_value());
    const Image<unsigned char> source = camera->subImage(0, 0, 40, 30, 1);
    Image<unsigned char> expected;
    Image<unsigned char>::blur(source, expected, 5);
    Image<unsigned char> inPlace = source.subImage(0, 0, 40, 30, 1);
    Image<unsigned char>::blur(inPlace, inPlace, 5);
    EXPECT_EQ(testing::pixelBytes(inPlace), testing::pixelBytes(expected));
    Image<unsigned char> shared = inPlace;  // a shallow copy as the destination
    Image<unsigned char>::blur(inPlace, shared, 3);
    Image<unsigned char> twice;
    Image<unsigned char>::blur(expected, twice, 3);
    EXPECT_EQ(testing::pixelBytes(shared), testing::pixelBytes(twice));
}

}  // namespace
}  // namespace ostrel
