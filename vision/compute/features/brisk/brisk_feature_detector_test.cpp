#include "vision/compute/features/brisk/brisk_feature_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "vision/base/image_test_material.h"
#include "vision/compute/features/brisk/brisk_scale_space.h"
#include "vision/compute/features/brisk/oast_detector_9_16.h"

namespace dodizoVoduvavu {
namespace {

using ostrel::Image;
using ostrel::InterestPoint;
using ostrel::Layer;

const Layer<unsigned char> kNoMask;

Image<unsigned char> photo(const char* name, int x0 = 0, int y0 = 0, int width = 0,
                           int height = 0) {
    const auto png = ostrel::testing::skimagePng(name, true);
    if (!png) {
        ADD_FAILURE() << "python3-skimage's " << name << " is missing";
        return Image<unsigned char>(32, 32, nullptr, ostrel::FrameColorSpaceGreyscale);
    }
    if (width == 0) return *png;
    Image<unsigned char> crop(width, height, nullptr, ostrel::FrameColorSpaceGreyscale);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            crop.data[y * width + x] = png->data[(y0 + y) * png->width + x0 + x];
    return crop;
}

Image<unsigned char> noise(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    Image<unsigned char> image(width, height, nullptr, ostrel::FrameColorSpaceGreyscale);
    for (int i = 0; i < width * height; ++i) image.data[i] = static_cast<unsigned char>(random());
    return image;
}

std::vector<InterestPoint> detect(const Image<unsigned char>& image, int threshold, int octaves,
                                  float patternScale = 1.0f,
                                  const ostrel::BaseLayer<unsigned char>& mask = kNoMask) {
    std::vector<InterestPoint> keypoints(3);  // replaced, not appended to
    EXPECT_TRUE(BriskFeatureDetector(threshold, octaves, patternScale).detect(image, keypoints, mask).success);
    return keypoints;
}

bool same(const InterestPoint& a, const InterestPoint& b) {
    return a.coordsPixel[0] == b.coordsPixel[0] && a.coordsPixel[1] == b.coordsPixel[1] &&
           a.size == b.size && a.response == b.response && a.level == b.level && a.angle == b.angle;
}

TEST(BriskScaleSpace, PyramidLayers) {
    const Image<unsigned char> image = photo("camera.png", 20, 30, 301, 203);
    BriskScaleSpace space(3);
    ASSERT_EQ(space.layerCount(), 6);
    space.constructPyramid(image, 40, 1.0f);
    const auto& layers = space.pyramid();
    ASSERT_EQ(layers.size(), 6u);
    const float scales[] = {1, 1.5f, 2, 3, 4, 6}, offsets[] = {0, 0.25f, 0.5f, 1, 1.5f, 2.5f};
    const int widths[] = {301, 200, 150, 100, 75, 50}, heights[] = {203, 134, 101, 67, 50, 33};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(layers[i].scale(), scales[i]) << i;
        EXPECT_EQ(layers[i].offset(), offsets[i]) << i;
        EXPECT_EQ(layers[i].img().width, widths[i]) << i;
        EXPECT_EQ(layers[i].img().height, heights[i]) << i;
        EXPECT_EQ(layers[i].scores().width, widths[i]);
        EXPECT_TRUE(std::all_of(layers[i].scores().data,
                                layers[i].scores().data + widths[i] * heights[i],
                                [](unsigned char v) { return v == 0; }));
    }
    // Layer 1 from 3 x 3 blocks of layer 0, layer 2 from 2 x 2 blocks, by their rounding rules.
    const auto P = [&](int layer, int x, int y) -> unsigned {
        return layers[layer].img().data[y * widths[layer] + x];
    };
    for (int by = 0; by < heights[1] / 2; by += 7)
        for (int bx = 0; bx < widths[1] / 2; bx += 5) {
            const auto s = [&](int c, int r) { return P(0, 3 * bx + c, 3 * by + r); };
            EXPECT_EQ(P(1, 2 * bx, 2 * by),
                      (s(0, 0) + s(1, 0) + s(0, 1) + ((s(0, 0) + s(1, 1)) >> 1)) >> 2);
            EXPECT_EQ(P(1, 2 * bx + 1, 2 * by),
                      (s(1, 0) + s(2, 0) + s(2, 1) + ((s(2, 0) + s(1, 1)) >> 1)) >> 2);
            EXPECT_EQ(P(1, 2 * bx, 2 * by + 1),
                      (s(0, 1) + s(0, 2) + s(1, 2) + ((s(0, 2) + s(1, 1)) >> 1)) >> 2);
            EXPECT_EQ(P(1, 2 * bx + 1, 2 * by + 1),
                      (s(2, 1) + s(1, 2) + s(2, 2) + ((s(2, 2) + s(1, 1)) >> 1)) >> 2);
        }
    const auto avg = [](unsigned a, unsigned b) { return (a + b + 1) >> 1; };
    for (int y = 0; y < heights[2]; y += 3)
        for (int x = 0; x < widths[2]; x += 4)
            EXPECT_EQ(P(2, x, y), avg(avg(P(0, 2 * x, 2 * y), P(0, 2 * x, 2 * y + 1)),
                                      avg(P(0, 2 * x + 1, 2 * y), P(0, 2 * x + 1, 2 * y + 1))));

    // Small inputs: a 7 x 7 image gives a 4 x 4 intra-octave and a 3 x 3 octave 1.
    space.constructPyramid(noise(7, 7, 1), 10, 1.0f);
    EXPECT_EQ(space.pyramid()[1].img().width, 4);
    EXPECT_EQ(space.pyramid()[1].img().height, 4);
    EXPECT_EQ(space.pyramid()[2].img().width, 3);
    EXPECT_EQ(space.pyramid()[2].img().height, 3);

    // Another pattern scale: four octaves of scales 1, 2, 4, 8 whatever the count.
    BriskScaleSpace other(1);
    other.constructPyramid(image, 40, 1.5f);
    ASSERT_EQ(other.pyramid().size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(other.pyramid()[i].scale(), static_cast<float>(1 << i));
    EXPECT_EQ(other.pyramid()[3].offset(), 3.5f);

    // Octave counts as 8-bit values: 0 gives one layer, 128 none, 255 gives 254.
    EXPECT_EQ(BriskScaleSpace(0).layerCount(), 1);
    EXPECT_EQ(BriskScaleSpace(1).layerCount(), 2);
    EXPECT_EQ(BriskScaleSpace(128).layerCount(), 0);
    EXPECT_EQ(BriskScaleSpace(255).layerCount(), 254);
}

TEST(BriskScaleSpace, TwoThirdsOfTinySourcesWritesNothing) {
    for (const auto& [w, h] :
         {std::pair{2, 9}, std::pair{9, 2}, std::pair{1, 1}, std::pair{0, 0}}) {
        const Image<unsigned char> source = noise(w, h, 3);
        Image<unsigned char> destination(4, 4, nullptr, ostrel::FrameColorSpaceGreyscale);
        std::fill(destination.data, destination.data + 16, 77);
        BriskLayer::twothirdsample(source, destination);
        EXPECT_TRUE(std::all_of(destination.data, destination.data + 16,
                                [](unsigned char v) { return v == 77; }))
            << w << "x" << h;
    }
    Image<unsigned char> uniform(9, 6, nullptr, ostrel::FrameColorSpaceGreyscale),
        out(6, 4, nullptr, ostrel::FrameColorSpaceGreyscale);
    std::fill(uniform.data, uniform.data + 54, 200);
    BriskLayer::twothirdsample(uniform, out);
    EXPECT_TRUE(std::all_of(out.data, out.data + 24, [](unsigned char v) { return v == 200; }));
}

TEST(BriskScaleSpace, ScoresAreComputedOnceAndCached) {
    const Image<unsigned char> image = photo("camera.png", 100, 100, 64, 48);
    BriskLayer layer(image);
    auto& map = layer.scores();
    const auto cell = [&](int x, int y) -> unsigned char& { return map.data[y * map.width + x]; };
    // Near the edge: 0, nothing stored.
    EXPECT_EQ(layer.getAgastScore(2, 10, 1), 0);
    EXPECT_EQ(layer.getAgastScore(10, 45, 1), 0);
    EXPECT_EQ(layer.getAgastScore(61, 10, 1), 0);
    // A value above 2 is taken as it stands; 0, 1 and 2 are computed again.
    cell(10, 10) = 77;
    EXPECT_EQ(layer.getAgastScore(10, 10, 1), 77);
    // Elsewhere the OAST score searched from threshold - 1, or 0 when it stays below the
    // threshold, whichever thresholds were asked for before.
    OastDetector9_16 reference(image.width, image.height);
    bool strong = false;
    for (const int threshold : {30, 1, 2, 0, 3, 1}) {
        reference.threshold = threshold - 1;
        for (int y = 3; y < 45; ++y)
            for (int x = 3; x < 61; ++x) {
                const int full = reference.cornerScore(image.data + y * image.width + x);
                const int expected = full >= threshold ? full : 0;
                if (cell(x, y) > 2) cell(x, y) = 0;
                ASSERT_EQ(layer.getAgastScore(x, y, threshold), expected)
                    << x << "," << y << " at " << threshold;
                ASSERT_EQ(cell(x, y), expected);
                strong = strong || expected > 20;
            }
    }
    EXPECT_TRUE(strong);

    // Between pixels: the bilinear blend, truncated.
    cell(10, 20) = 10;
    cell(11, 20) = 20;
    cell(10, 21) = 30;
    cell(11, 21) = 40;
    EXPECT_EQ(layer.getAgastScore(10.25f, 20.5f, 1, 1.0f), 22);  // 3.75 + 2.5 + 11.25 + 5
    EXPECT_EQ(layer.getAgastScore(10.0f, 20.0f, 1, 1.0f), 10);

    // The box value of a uniform map is that value (to within its rounding).
    Layer<unsigned char> uniform(40, 40, nullptr, ostrel::FrameColorSpaceGreyscale);
    std::fill(uniform.data, uniform.data + 1600, 100);
    const int boxed = BriskLayer::value(uniform, 20.3f, 20.7f, 3.0f);
    EXPECT_GE(boxed, 99);
    EXPECT_LE(boxed, 100);
}

// A score map around (5, 5) set by hand; what the 2-D maximum test says about the centre.
TEST(BriskScaleSpace, MaximumIn3x3) {
    struct Case {
        const char* name;
        std::vector<std::tuple<int, int, int>> cells;  // dx, dy, value
        bool isMax;
    };
    const std::vector<Case> cases = {
        {"alone", {}, true},
        {"a weaker neighbour", {{1, 0, 40}}, true},
        {"a stronger neighbour", {{1, 1, 51}}, false},
        {"a tie, centre's neighbourhood stronger", {{1, 0, 50}, {-1, 0, 30}}, true},
        {"a tie, the tied neighbour's neighbourhood stronger", {{1, 0, 50}, {2, 0, 30}}, false},
        {"a tie with equal neighbourhoods", {{0, 1, 50}}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        BriskScaleSpace space(0);
        space.constructPyramid(
            Image<unsigned char>(11, 11, nullptr, ostrel::FrameColorSpaceGreyscale), 10, 1.0f);
        auto& map = space.pyramid()[0].scores();
        map.data[5 * 11 + 5] = 50;
        for (const auto& [dx, dy, v] : test.cells)
            map.data[(5 + dy) * 11 + 5 + dx] = static_cast<unsigned char>(v);
        EXPECT_EQ(space.isMax2D(0, 5, 5), test.isMax);
    }
}

// Score patches s[column][row] around the centre.
float fit(const int (&s)[3][3], float& dx, float& dy) {
    return BriskScaleSpace::subpixel2D(s[0][0], s[0][1], s[0][2], s[1][0], s[1][1], s[1][2],
                                       s[2][0], s[2][1], s[2][2], dx, dy);
}

TEST(BriskScaleSpace, QuadraticFitOfAScorePatch) {
    // Flat: no curvature, no offset, the value itself.
    const int flat[3][3] = {{40, 40, 40}, {40, 40, 40}, {40, 40, 40}};
    float dx = 9, dy = 9;
    EXPECT_FLOAT_EQ(fit(flat, dx, dy), 40.0f);
    EXPECT_EQ(dx, 0.0f);
    EXPECT_EQ(dy, 0.0f);

    // An exact paraboloid peaking inside: 100 - 8 u^2 - 8 v^2 + 4 u peaks at u = 0.25, 100.5.
    int peak[3][3];
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            peak[a][b] = 100 - 8 * (a - 1) * (a - 1) - 8 * (b - 1) * (b - 1) + 4 * (a - 1);
    EXPECT_NEAR(fit(peak, dx, dy), 100.5f, 1e-4);
    EXPECT_NEAR(dx, 0.25f, 1e-6);
    EXPECT_NEAR(dy, 0.0f, 1e-6);

    // Peaking beyond the patch along x (at u = 2.5): the border point (1, 0) with its value.
    int ramp[3][3];
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            ramp[a][b] = 20 * a - 4 * (a - 1) * (a - 1) - 4 * (b - 1) * (b - 1);
    EXPECT_NEAR(fit(ramp, dx, dy), 36.0f, 1e-4);
    EXPECT_EQ(dx, 1.0f);
    EXPECT_EQ(dy, 0.0f);

    // A bowl has no interior maximum: the best corner, earlier corners winning ties in the
    // order (1, 1), (-1, 1), (1, -1), (-1, -1).
    const int bowl[3][3] = {{10, 10, 10}, {10, 0, 10}, {10, 10, 10}};
    fit(bowl, dx, dy);
    EXPECT_EQ(dx, 1.0f);
    EXPECT_EQ(dy, 1.0f);
    const int leaning[3][3] = {{30, 10, 10}, {10, 0, 10}, {10, 10, 10}};  // column -1, row -1 high
    fit(leaning, dx, dy);
    EXPECT_EQ(dx, -1.0f);
    EXPECT_EQ(dy, -1.0f);
    const int twoHigh[3][3] = {{10, 10, 30}, {10, 0, 10}, {10, 10, 30}};  // rows +1 at both columns
    fit(twoHigh, dx, dy);
    EXPECT_EQ(dx, 1.0f);
    EXPECT_EQ(dy, 1.0f);
}

// A scale space over a flat image, whose computed scores are all 0, so that hand-set cells (3
// and above) decide every comparison.
struct HandScored {
    BriskScaleSpace space;
    explicit HandScored(int octaves, int size) : space(static_cast<std::uint8_t>(octaves)) {
        space.constructPyramid(
            Image<unsigned char>(size, size, nullptr, ostrel::FrameColorSpaceGreyscale), 10, 1.0f);
    }
    void fill(int layer, int x0, int x1, int y0, int y1, int value) {
        auto& map = space.pyramid()[layer].scores();
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                map.data[y * map.width + x] = static_cast<unsigned char>(value);
    }
};

TEST(BriskScaleSpace, MaximumAgainstTheLayerAbove) {
    // Corner (12, 12) of layer 0 sees layer 1's window [7.5, 8.17] x [7.5, 8.17].
    struct Case {
        const char* name;
        int x, y, value;  // one cell of layer 1 changed
        bool isMax;
    };
    const Case cases[] = {
        {"all below the threshold", 8, 8, 50, true},
        {"top row above the threshold", 8, 7, 250, false},
        {"an inner cell above the threshold", 8, 8, 61, false},
        {"bottom row above the threshold is not held against it", 8, 9, 250, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        HandScored scored(1, 30);
        scored.fill(1, 6, 10, 6, 10, 50);
        scored.fill(1, test.x, test.x, test.y, test.y, test.value);
        bool ismax = !test.isMax;
        float dx = 7, dy = 7;
        const float max = scored.space.getScoreMaxAbove(0, 12, 12, 60, ismax, dx, dy);
        EXPECT_EQ(ismax, test.isMax);
        if (test.isMax) {
            EXPECT_GE(max, 50.0f);
            EXPECT_LE(std::abs(dx), 1.0f);
            EXPECT_LE(std::abs(dy), 1.0f);
        } else {
            EXPECT_EQ(max, 0.0f);
            EXPECT_EQ(dx, 7.0f);  // untouched
        }
    }
}

TEST(BriskScaleSpace, TiesBelowGoToTheStrongerNeighbourhood) {
    // Corner (8, 8) of layer 1 sees layer 0's window [11.5, 13] x [11.5, 13]; every score there
    // is 40, and a bump beside (13, 13) makes that cell win the tie.
    for (const bool bump : {false, true}) {
        HandScored scored(1, 40);
        scored.fill(0, 10, 15, 10, 15, 40);
        if (bump) scored.fill(0, 14, 14, 14, 14, 90);
        bool ismax = false;
        float dx = 7, dy = 7;
        const float max = scored.space.getScoreMaxBelow(1, 8, 8, 100, ismax, dx, dy);
        EXPECT_TRUE(ismax);
        EXPECT_EQ(max, 40.0f);
        // The maximum at (12, 12) lies 1/6 pixel left of the corner; at (13, 13) (pulled
        // further by the bump) beyond the patch, clamped to 1.
        EXPECT_NEAR(dx, bump ? 1.0f : -1.0f / 6, 1e-6) << bump;
        EXPECT_NEAR(dy, bump ? 1.0f : -1.0f / 6, 1e-6) << bump;
    }
}

TEST(BriskScaleSpace, EqualScoresAcrossScaleKeepTheLayerScale) {
    // Corner (10, 10) of layer 2 (an octave of scale 2) with the same score 50 on layers 1, 2 and
    // 3: no maximum along the scale axis, so the centre scale 1 and the corner's own position.
    HandScored scored(2, 90);
    scored.fill(1, 3, 26, 3, 26, 50);
    scored.fill(2, 3, 20, 3, 20, 50);
    scored.fill(3, 3, 12, 3, 12, 50);
    float x = 0, y = 0, scale = 0;
    bool ismax = false;
    const float score = scored.space.refine3D(2, 10, 10, x, y, scale, ismax);
    EXPECT_TRUE(ismax);
    EXPECT_EQ(score, 50.0f);
    EXPECT_EQ(scale, 2.0f);
    EXPECT_EQ(x, 10 * 2.0f + 0.5f);
    EXPECT_EQ(y, 10 * 2.0f + 0.5f);
    // A stronger cell in the window above takes the maximum away.
    scored.fill(3, 6, 7, 6, 7, 51);
    scored.space.refine3D(2, 10, 10, x, y, scale, ismax);
    EXPECT_FALSE(ismax);
}

TEST(BriskDetector, KeypointsOnRealImagesForEveryOctaveCount) {
    const Image<unsigned char> image = photo("camera.png");
    for (const int octaves : {0, 1, 3, 4, 127, 128, 255, -1}) {
        SCOPED_TRACE("octaves " + std::to_string(octaves));
        BriskScaleSpace space(static_cast<std::uint8_t>(octaves));
        space.constructPyramid(image, 40, 1.0f);
        std::vector<InterestPoint> keypoints;
        space.getKeypoints(keypoints, kNoMask);
        const auto& layers = space.pyramid();
        const int used = std::min<int>(space.layerCount(), static_cast<int>(layers.size()));
        if (octaves == 128) {
            EXPECT_TRUE(keypoints.empty());  // 2 x 128 is 0 layers in 8 bits
            continue;
        }
        ASSERT_GT(keypoints.size(), 50u);
        const std::vector<InterestPoint> viaDetector = detect(image, 40, octaves);
        ASSERT_EQ(viaDetector.size(), keypoints.size());
        for (std::size_t k = 0; k < keypoints.size(); ++k)
            ASSERT_TRUE(same(viaDetector[k], keypoints[k]));
        int previousLevel = 0;
        for (const InterestPoint& kp : keypoints) {
            ASSERT_GE(kp.level, previousLevel);  // layer by layer
            previousLevel = kp.level;
            ASSERT_LT(kp.level, used);
            const BriskLayer& layer = layers[kp.level];
            // Within one pixel of a corner, which lies 3 pixels inside its layer.
            const float lx = (kp.coordsPixel[0] - layer.offset()) / layer.scale();
            const float ly = (kp.coordsPixel[1] - layer.offset()) / layer.scale();
            EXPECT_GE(lx, 2.0f - 1e-3f);
            EXPECT_LE(lx, layer.img().width - 3.0f + 1e-3f);
            EXPECT_GE(ly, 2.0f - 1e-3f);
            EXPECT_LE(ly, layer.img().height - 3.0f + 1e-3f);
            // Size 10 x scale, the refined scale staying within its layer's range.
            const double relative = kp.size / (10.0 * layer.scale());
            if (space.layerCount() == 1 || kp.level == used - 1) {
                EXPECT_EQ(kp.size, 10.0 * layer.scale());
            } else {
                EXPECT_GE(relative, (kp.level % 2 ? 2.0 / 3 : kp.level == 0 ? 0.7 : 0.75) - 1e-6);
                EXPECT_LE(relative, (kp.level % 2 ? 4.0 / 3 : 1.5) + 1e-6);
                EXPECT_GT(kp.response, 40.0);
            }
            EXPECT_EQ(kp.angle, -1.0);
            EXPECT_EQ(kp.class_id, -1);
            EXPECT_EQ(kp.coordsNormed[0], 0.0f);
            EXPECT_EQ(kp.responses[0], 0.0f);
        }
        if (octaves == 0) {
            for (const InterestPoint& kp : keypoints) EXPECT_EQ(kp.level, 0);
        }
        if (octaves == 1) {
            EXPECT_TRUE(std::any_of(keypoints.begin(), keypoints.end(),
                                    [](const auto& kp) { return kp.level == 1; }));
        }
    }
}

TEST(BriskDetector, OtherPatternScalesUseOnlyTheLayersBuilt) {
    const Image<unsigned char> image = photo("astronaut.png", 0, 0, 400, 300);
    for (const int octaves : {1, 2, 3, 4, 200}) {
        const std::vector<InterestPoint> keypoints = detect(image, 30, octaves, 2.0f);
        EXPECT_FALSE(keypoints.empty()) << octaves;
        for (const InterestPoint& kp : keypoints)
            EXPECT_LT(kp.level, std::min(2 * octaves, 4)) << octaves;
    }
}

TEST(BriskDetector, RepeatableOnTheSameAndOnAShiftedImage) {
    const Image<unsigned char> image = photo("camera.png", 40, 60, 420, 320);
    const std::vector<InterestPoint> first = detect(image, 40, 4), second = detect(image, 40, 4);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t k = 0; k < first.size(); ++k) EXPECT_TRUE(same(first[k], second[k])) << k;

    // The view moved 2 pixels to the left, so content at x appears at x - 2. Over several real
    // pictures, at least 80% of the keypoints away from the edges come back within a pixel.
    // (Layers whose sampling the shift keeps aligned, 0 and 2, repeat almost exactly; the
    // others see the picture at another sub-pixel phase.)
    int inside = 0, kept = 0;
    for (const char* name :
         {"camera.png", "astronaut.png", "coffee.png", "chelsea.png", "brick.png"}) {
        const auto png = ostrel::testing::skimagePng(name, true);
        ASSERT_TRUE(png) << name;
        const int w = png->width - 2, h = png->height - 2;
        const Image<unsigned char> original = photo(name, 0, 0, w, h),
                                   shifted = photo(name, 2, 0, w, h);
        const std::vector<InterestPoint> before = detect(original, 40, 3),
                                         after = detect(shifted, 40, 3);
        int insideHere = 0, keptHere = 0;
        for (const InterestPoint& kp : before) {
            const float x = kp.coordsPixel[0] - 2, y = kp.coordsPixel[1];
            const auto margin = static_cast<float>(10 + 1.5 * kp.size);
            if (x < margin || y < margin || x > w - margin || y > h - margin) continue;
            ++insideHere;
            keptHere += std::any_of(after.begin(), after.end(), [&](const InterestPoint& m) {
                return std::hypot(m.coordsPixel[0] - x, m.coordsPixel[1] - y) <= 1.0f;
            });
        }
        EXPECT_GT(insideHere, 100) << name;
        EXPECT_GE(keptHere, 0.7 * insideHere) << name << ": " << keptHere << " of " << insideHere;
        inside += insideHere;
        kept += keptHere;
    }
    EXPECT_GE(kept, 0.8 * inside) << kept << " of " << inside;
}

TEST(BriskDetector, MaskBytes) {
    const Image<unsigned char> image = photo("camera.png", 100, 100, 200, 160);
    const std::vector<InterestPoint> all = detect(image, 40, 3);
    ASSERT_FALSE(all.empty());
    for (const int m : {0, 31, 32, 128, 223, 224, 255}) {
        Layer<unsigned char> mask(200, 160, nullptr, ostrel::FrameColorSpaceGreyscale);
        std::fill(mask.data, mask.data + 200 * 160, static_cast<unsigned char>(m));
        const std::vector<InterestPoint> kept = detect(image, 40, 3, 1.0f, mask);
        const bool drops = m >= 32 && m <= 223;
        EXPECT_EQ(kept.size(), drops ? 0u : all.size()) << "mask byte " << m;
    }
    // Half the mask dropping: keypoints only where their corner is kept.
    Layer<unsigned char> half(200, 160, nullptr, ostrel::FrameColorSpaceGreyscale);
    for (int y = 0; y < 160; ++y) std::fill(half.data + y * 200, half.data + y * 200 + 100, 128);
    const std::vector<InterestPoint> right = detect(image, 40, 3, 1.0f, half);
    EXPECT_FALSE(right.empty());
    EXPECT_LT(right.size(), all.size());
    for (const InterestPoint& kp : right) EXPECT_GT(kp.coordsPixel[0], 95.0f);
    // A mask smaller than the image drops nothing outside itself.
    Layer<unsigned char> small(10, 10, nullptr, ostrel::FrameColorSpaceGreyscale);
    std::fill(small.data, small.data + 100, 128);
    EXPECT_EQ(detect(image, 40, 3, 1.0f, small).size(), all.size());
}

TEST(BriskDetector, ImagesTooSmallOrTooWide) {
    for (const auto& [w, h] :
         {std::pair{0, 0}, std::pair{1, 1}, std::pair{6, 6}, std::pair{6, 40}}) {
        EXPECT_TRUE(detect(noise(w, h, 5), 10, 4).empty()) << w << "x" << h;
        EXPECT_TRUE(detect(noise(w, h, 5), 10, 0).empty()) << w << "x" << h;
    }
    // As wide as the 16-pixel ring can address: the first layer finds its corners.
    const std::vector<InterestPoint> widest = detect(noise(BriskFeatureDetector::kMaxImageWidth, 24, 9), 60, 2);
    EXPECT_TRUE(std::any_of(widest.begin(), widest.end(), [](const InterestPoint& kp) { return kp.level == 0; }));
    // Wider or higher than that: the first layer would find nothing, so the image is refused
    // with an error instead of passing for one without corners.
    for (const auto& [w, h] : {std::pair{BriskFeatureDetector::kMaxImageWidth + 1, 24},
                               std::pair{24, BriskFeatureDetector::kMaxImageHeight + 1}}) {
        std::vector<InterestPoint> keypoints(3);
        const norvaso::sdk::CallStatus status = BriskFeatureDetector(60, 2, 1.0f).detect(noise(w, h, 9), keypoints, kNoMask);
        EXPECT_FALSE(status.success) << w << "x" << h;
        EXPECT_EQ(status.error.getCode(), BriskFeatureDetector::kImageTooLarge);
        EXPECT_EQ(status.error.getDomain(), BriskFeatureDetector::kErrorDomain);
        EXPECT_TRUE(keypoints.empty());
    }
}

}  // namespace
}  // namespace dodizoVoduvavu
