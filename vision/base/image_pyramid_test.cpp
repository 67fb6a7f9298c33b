#include "vision/base/image_pyramid.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "vision/base/image_primitives.h"
#include "vision/base/image_test_material.h"
#include "vision/base/kernel_test_support.h"
#include "vision/base/pixel_testing.h"

namespace ostrel {
namespace {

Image<unsigned char> randomGreyImage(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    const auto bytes = testing::randomBytes(static_cast<std::size_t>(width) * height, random);
    return Image<unsigned char>(width, height, bytes.data(), FrameColorSpaceGreyscale);
}

// The level below `level` as the 2 x 2 averaging makes it.
std::vector<unsigned char> halved(const Image<unsigned char>& level) {
    std::vector<unsigned char> out(static_cast<std::size_t>(level.width / 2) * (level.height / 2));
    ir_subsample2x(out.data(), level.data, level.width, level.width * level.height);
    return out;
}

TEST(ImagePyramid, LevelsHalveThePreviousLevel) {
    const Image<unsigned char> source = randomGreyImage(640, 480, 1);
    ImagePyramid pyramid;
    pyramid.buildPyramid(source, 0.5f, 4, false);
    ASSERT_EQ(pyramid.levels.size(), 4u);
    const int sizes[4][2] = {{640, 480}, {320, 240}, {160, 120}, {80, 60}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pyramid.levels[i].width, sizes[i][0]);
        EXPECT_EQ(pyramid.levels[i].height, sizes[i][1]);
        EXPECT_EQ(pyramid.levels[i].colorSpace, FrameColorSpaceGreyscale);
        if (i > 0) {
            EXPECT_EQ(testing::pixelBytes(pyramid.levels[i]), halved(pyramid.levels[i - 1])) << "level " << i;
        }
    }
    EXPECT_EQ(testing::pixelBytes(pyramid.levels[0]), testing::pixelBytes(source));
    EXPECT_EQ(pyramid.inverseScale, 2);
    EXPECT_EQ(pyramid.levelCount, 4);
    EXPECT_EQ(pyramid.width, 640);
    EXPECT_EQ(pyramid.height, 480);

    // Odd sizes take integer halves; tiny sources run out of pixels without harm.
    pyramid.buildPyramid(randomGreyImage(101, 37, 2), 0.5f, 3, false);
    EXPECT_EQ(pyramid.levels[2].width, 25);
    EXPECT_EQ(pyramid.levels[2].height, 9);
    pyramid.buildPyramid(randomGreyImage(3, 1, 3), 0.5f, 3, false);
    EXPECT_EQ(pyramid.levels[1].width, 1);
    EXPECT_EQ(pyramid.levels[2].height, 0);
}

TEST(ImagePyramid, RebuildKeepsOnlyTheNewLevels) {
    const auto camera = testing::skimagePng("camera.png", true);
    ASSERT_TRUE(camera.has_value()) << "python3-skimage provides camera.png";
    ImagePyramid pyramid;
    pyramid.buildPyramid(*camera, 0.5f, 5, false);
    pyramid.buildPyramid(*camera, 0.5f, 2, false);
    EXPECT_EQ(pyramid.levels.size(), 2u);
    for (const int count : {1, 0, -3}) {
        pyramid.buildPyramid(*camera, 0.5f, count, false);
        EXPECT_EQ(pyramid.levels.size(), 1u);
        EXPECT_EQ(pyramid.levelCount, count);
    }
}

TEST(ImagePyramid, LevelZeroIsACopyOfTheSource) {
    Image<unsigned char> source = randomGreyImage(64, 48, 4);
    const std::vector<unsigned char> before = testing::pixelBytes(source);
    ImagePyramid pyramid;
    pyramid.buildPyramid(source, 0.5f, 3, false);
    source.data[0] ^= 0xff;
    EXPECT_EQ(testing::pixelBytes(pyramid.levels[0]), before);
}

TEST(ImagePyramid, BlurredLevelsAreBlurredHalvings) {
    const auto camera = testing::skimagePng("camera.png", true);
    ASSERT_TRUE(camera.has_value());
    ImagePyramid plain, blurred;
    plain.buildPyramid(*camera, 0.5f, 3, false);
    blurred.buildPyramid(*camera, 0.5f, 3, true);
    EXPECT_EQ(testing::pixelBytes(blurred.levels[0]), testing::pixelBytes(plain.levels[0]));
    for (int i = 1; i < 3; ++i) {
        const std::vector<unsigned char> half = halved(blurred.levels[i - 1]);
        Image<unsigned char> expected;
        Image<unsigned char>::blur(Image<unsigned char>(blurred.levels[i].width, blurred.levels[i].height, half.data(),
                                                        FrameColorSpaceGreyscale),
                                   expected, 3);
        EXPECT_EQ(testing::pixelBytes(blurred.levels[i]), testing::pixelBytes(expected)) << "level " << i;
    }
}

TEST(ImagePyramid, OnlyHalvingIsAccepted) {
    ImagePyramid pyramid;
    pyramid.buildPyramid(randomGreyImage(32, 32, 5), 0.5f, 3, false);
    for (const float scale : {0.75f, 0.25f, 2.0f, 0.0f}) {
        EXPECT_THROW(pyramid.buildPyramid(randomGreyImage(40, 40, 6), scale, 2, false), std::invalid_argument);
        EXPECT_EQ(pyramid.levels.size(), 3u);
        EXPECT_EQ(pyramid.width, 32);
    }
}

TEST(ImagePyramid, UpdateRefreshesOrRebuilds) {
    const Image<unsigned char> first = randomGreyImage(128, 96, 7), second = randomGreyImage(128, 96, 8);
    ImagePyramid fresh;
    fresh.buildPyramid(second, 0.5f, 4, false);

    ImagePyramid updated;
    updated.buildPyramid(first, 0.5f, 4, false);
    const Image<unsigned char> keptLevel = updated.levels[2];  // shares the level's pixels
    updated.updatePyramid(second, 0.5f, 4);
    ASSERT_EQ(updated.levels.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(testing::pixelBytes(updated.levels[i]), testing::pixelBytes(fresh.levels[i])) << "level " << i;
    EXPECT_EQ(keptLevel.data, updated.levels[2].data) << "levels after the first are refreshed in place";

    // Never built, built with fewer levels, or from another size: a full rebuild.
    for (const int builtLevels : {0, 2}) {
        ImagePyramid pyramid;
        if (builtLevels > 0) pyramid.buildPyramid(first, 0.5f, builtLevels, false);
        pyramid.updatePyramid(second, 0.5f, 4);
        ASSERT_EQ(pyramid.levels.size(), 4u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(testing::pixelBytes(pyramid.levels[i]), testing::pixelBytes(fresh.levels[i]));
    }
    ImagePyramid other;
    other.buildPyramid(randomGreyImage(64, 64, 9), 0.5f, 4, false);
    other.updatePyramid(second, 0.5f, 4);
    EXPECT_EQ(other.levels[3].width, 16);
    EXPECT_EQ(testing::pixelBytes(other.levels[3]), testing::pixelBytes(fresh.levels[3]));
}

TEST(ImagePyramid, CopyToMakesAnIndependentPyramid) {
    ImagePyramid source, destination;
    source.buildPyramid(randomGreyImage(64, 48, 10), 0.5f, 3, false);
    destination.buildPyramid(randomGreyImage(20, 20, 11), 0.5f, 2, false);
    source.copyTo(destination);
    ASSERT_EQ(destination.levels.size(), 3u);
    EXPECT_EQ(destination.width, 64);
    EXPECT_EQ(destination.levelCount, 3);
    const std::vector<unsigned char> copied = testing::pixelBytes(destination.levels[1]);
    EXPECT_EQ(copied, testing::pixelBytes(source.levels[1]));
    source.levels[1].data[0] ^= 0xff;
    EXPECT_EQ(testing::pixelBytes(destination.levels[1]), copied);

    // Same level count: the destination's own buffers are reused, and reshaped where the sizes differ.
    ImagePyramid same, reshaped;
    same.buildPyramid(randomGreyImage(64, 48, 12), 0.5f, 3, false);
    reshaped.buildPyramid(randomGreyImage(10, 10, 13), 0.5f, 3, false);
    const unsigned char* reused = same.levels[0].data;
    source.copyTo(same);
    source.copyTo(reshaped);
    EXPECT_EQ(same.levels[0].data, reused);
    for (const ImagePyramid* copy : {&same, &reshaped}) {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(testing::pixelBytes(copy->levels[i]), testing::pixelBytes(source.levels[i]));
    }

    const ImagePyramid empty;
    empty.copyTo(destination);
    EXPECT_EQ(destination.levels.size(), 3u);
}

}  // namespace
}  // namespace ostrel
