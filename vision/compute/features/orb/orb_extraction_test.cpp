#include "vision/compute/features/orb/orb_extraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "vision/base/interest_point.h"
#include "vision/base/layer.h"
#include "vision/base/layer_views.h"
#include "vision/base/level.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/features/orb/orb_corners.h"
#include "vision/compute/features/orb/orb_descriptors.h"
#include "vision/compute/features/orb/orb_extraction_steps.h"
#include "vision/compute/features/orb/orb_pyramid.h"
#include "vision/compute/features/orb/orb_test_support.h"
#include "vision/compute/kernels/filter_kernels.h"
#include "vision/compute/kernels/resampling.h"

namespace cmp {
namespace {

using ostrel::InterestPoint;
using ostrel::Level;
using ostrel::SubSampling;
using Points = std::vector<InterestPoint>;
using Gradients = std::vector<std::pair<ostrel::Layer<short>, ostrel::Layer<short>>>;

std::vector<Level> levelsOf(std::vector<SubSampling> upper) {
    std::vector<Level> levels(upper.size() + 1);
    for (std::size_t i = 0; i < upper.size(); ++i) levels[i + 1].subSampling = upper[i];
    return levels;
}

std::vector<Level> halfLevels() { return levelsOf({SubSampling::Half, SubSampling::Half, SubSampling::Half}); }

ostrel::Image<unsigned char> greyImage(int width, int height, unsigned char value) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height, value);
    return ostrel::Image<unsigned char>(width, height, pixels.data(), ostrel::FrameColorSpaceGreyscale);
}

ostrel::Image<unsigned char> picture(const char* side) {
    const auto found = testing::cameraPicture(side);
    return found ? *found : ostrel::Image<unsigned char>();
}

#define NEED_PICTURE(image) ASSERT_NE((image).width, 0) << "python3-skimage's pictures are missing"

// A level's position of a point of a half-step pyramid (scale factors powers of two).
std::pair<int, int> levelCorner(const InterestPoint& p, float scale) {
    const int half = static_cast<int>(scale * 0.5f);
    return {static_cast<int>((p.coordsPixel[0] - half) / scale), static_cast<int>((p.coordsPixel[1] - half) / scale)};
}

std::vector<int> countPerLevel(const Points& points, std::size_t levels) {
    std::vector<int> counts(levels, 0);
    for (const InterestPoint& p : points) ++counts.at(static_cast<std::size_t>(p.level));
    return counts;
}

struct Extraction {
    Points points;
    ostrel::Layer<unsigned char> descriptors;
    std::vector<Level> levels;
    std::vector<int> thresholds;
};

Extraction recognise(const ostrel::Image<unsigned char>& image, std::vector<Level> levels, int budget,
                     std::vector<int> thresholds = {20, 20, 20, 20}, const RegionOfInterest* region = nullptr,
                     const FeatureMask* mask = nullptr, bool maskMode = false, bool wide = false,
                     std::vector<int> radii = {5, 5, 2, 2}) {
    Extraction e;
    e.levels = std::move(levels);
    e.thresholds = std::move(thresholds);
    EXPECT_TRUE(ComputeEngine::get_instance()->orb_recognition(wide, image, e.levels, e.points, e.descriptors, radii,
                                                               e.thresholds, budget, region, mask, FunctionType::ANY,
                                                               maskMode, false));
    return e;
}

void expectSame(const Extraction& a, const Extraction& b) {
    ASSERT_EQ(a.points.size(), b.points.size());
    for (std::size_t i = 0; i < a.points.size(); ++i) {
        EXPECT_EQ(a.points[i].coordsPixel, b.points[i].coordsPixel) << i;
        EXPECT_EQ(a.points[i].level, b.points[i].level);
        EXPECT_EQ(a.points[i].angle, b.points[i].angle);
        EXPECT_EQ(a.points[i].response, b.points[i].response);
    }
    ASSERT_EQ(a.descriptors.height, b.descriptors.height);
    EXPECT_EQ(std::memcmp(a.descriptors.data, b.descriptors.data, 32 * static_cast<std::size_t>(a.descriptors.height)), 0);
}

float ratio(int a, int b) { return static_cast<float>(static_cast<double>(a) / b); }

TEST(OrbBudgets, SharesOfTheTotalPerLevel) {
    const auto scales = [](std::vector<std::pair<float, float>> factors) {
        std::vector<Level> levels(factors.size());
        for (std::size_t i = 0; i < factors.size(); ++i)
            levels[i].scaleFactors = TooN::makeVector(factors[i].first, factors[i].second);
        return levels;
    };
    // The reference-image pyramid of 640 x 480: 480 x 360, 360 x 270, 270 x 201.
    const std::vector<std::pair<float, float>> threeQuarters = {
        {1, 1}, {ratio(640, 480), ratio(480, 360)}, {ratio(640, 360), ratio(480, 270)}, {ratio(640, 270), ratio(480, 201)}};
    const struct {
        std::vector<std::pair<float, float>> scales;
        int total;
        orb::BudgetWeights weights;
        std::vector<int> budgets;
    } cases[] = {
        {{{1, 1}, {2, 2}, {4, 4}, {8, 8}}, 512, orb::BudgetWeights::Recognition, {312, 78, 98, 24}},
        {{{1, 1}, {2, 2}, {4, 4}, {8, 8}}, 2, orb::BudgetWeights::Recognition, {1, 0, 0, 0}},
        {{{1, 1}, {2, 2}, {4, 4}}, 300, orb::BudgetWeights::Recognition, {192, 48, 60}},  // level 2 of 3 is upper half
        {{{1, 1}}, 77, orb::BudgetWeights::Recognition, {77}},
        {threeQuarters, 1000, orb::BudgetWeights::Flat, {366, 274, 206, 154}},
        // Exact halves go to the even neighbour.
        {{{1, 1}, {1, 1}}, 5, orb::BudgetWeights::Flat, {2, 2}},
        {{{1, 1}, {1, 1}}, 7, orb::BudgetWeights::Flat, {4, 4}},
    };
    for (const auto& c : cases) EXPECT_EQ(orb::featureBudgets(scales(c.scales), c.total, c.weights), c.budgets) << c.total;
}

TEST(OrbPyramid, LevelSizesAndScaleFactors) {
    const struct {
        std::vector<SubSampling> upper;
        std::vector<std::pair<int, int>> sizes;
        std::vector<std::pair<float, float>> scales;
    } cases[] = {
        {{SubSampling::Half, SubSampling::Half, SubSampling::Half},
         {{640, 480}, {320, 240}, {160, 120}, {80, 60}},
         {{1, 1}, {2, 2}, {4, 4}, {8, 8}}},
        {{SubSampling::TwoThirds, SubSampling::TwoThirds, SubSampling::TwoThirds},
         {{640, 480}, {426, 320}, {284, 212}, {188, 140}},
         {{1, 1}, {ratio(640, 426), 1.5f}, {ratio(640, 284), ratio(480, 212)}, {ratio(640, 188), ratio(480, 140)}}},
        {{SubSampling::TwoThirds, SubSampling::Half, SubSampling::TwoThirds},
         {{640, 480}, {426, 320}, {320, 240}, {212, 160}},
         {{1, 1}, {ratio(640, 426), 1.5f}, {2, 2}, {ratio(640, 212), 3}}},
        // Any value but Half makes two thirds.
        {{SubSampling::ThreeQuarters, SubSampling::None},
         {{640, 480}, {426, 320}, {284, 212}},
         {{1, 1}, {ratio(640, 426), 1.5f}, {ratio(640, 284), ratio(480, 212)}}},
    };
    const auto image = greyImage(640, 480, 77);
    for (const auto& c : cases) {
        std::vector<Level> levels = levelsOf(c.upper);
        EXPECT_TRUE(ComputeEngine::get_instance()->preparePyramid(image, levels, FunctionType::ANY));
        for (std::size_t i = 0; i < levels.size(); ++i) {
            EXPECT_EQ(std::make_pair(levels[i].im.width, levels[i].im.height), c.sizes[i]) << i;
            EXPECT_EQ(levels[i].im.colorSpace, ostrel::FrameColorSpaceGreyscale);
            EXPECT_EQ(levels[i].scaleFactors[0], c.scales[i].first) << i;
            EXPECT_EQ(levels[i].scaleFactors[1], c.scales[i].second) << i;
        }
    }
}

TEST(OrbPyramid, LevelPixelsComeFromTheSubsamplingKernels) {
    const auto image = picture("left");
    NEED_PICTURE(image);
    std::vector<Level> levels = levelsOf({SubSampling::TwoThirds, SubSampling::Half});
    const std::vector<PyramidBuffer> buffers = preparePyramid(image, levels);
    ASSERT_EQ(buffers.size(), 3u);
    EXPECT_EQ(buffers[0].pixels, image.data) << "level 0 works on the base pixels";
    std::vector<unsigned char> twoThirds(426 * 320), half(320 * 240);
    subsample_2_3(image.data, twoThirds.data(), 640, 480);
    subsample_1_2(image.data, half.data(), 640, 480);
    EXPECT_EQ(std::memcmp(levels[1].im.data, twoThirds.data(), twoThirds.size()), 0);
    EXPECT_EQ(std::memcmp(levels[2].im.data, half.data(), half.size()), 0);
    EXPECT_EQ(std::memcmp(buffers[2].pixels, half.data(), half.size()), 0);
    EXPECT_EQ(std::memcmp(levels[0].im.data, image.data, 640 * 480), 0);
    EXPECT_NE(levels[0].im.data, image.data) << "an empty level 0 gets a copy";
}

TEST(OrbPyramid, MisfitsAndMisuse) {
    const auto image = greyImage(64, 48, 9);
    // A half level 1 after a level 0 marked two thirds halves level 0 (there is no level -1).
    std::vector<Level> levels = levelsOf({SubSampling::Half});
    levels[0].subSampling = SubSampling::TwoThirds;
    preparePyramid(image, levels);
    EXPECT_EQ(levels[1].im.width, 32);
    // A level-0 image of another size is replaced by the base image.
    levels = levelsOf({SubSampling::Half});
    levels[0].im = greyImage(10, 10, 1);
    preparePyramid(image, levels);
    EXPECT_EQ(levels[0].im.width, 64);
    EXPECT_EQ(levels[0].im.data[0], 9);
    EXPECT_EQ(levels[1].im.width, 32);
    // Level 0 already showing the base image stays as it is.
    levels = levelsOf({SubSampling::Half});
    levels[0].im = image;
    preparePyramid(image, levels);
    EXPECT_EQ(levels[0].im.data, image.data);
    // Tiny images give empty levels.
    levels = halfLevels();
    preparePyramid(greyImage(5, 3, 1), levels);
    EXPECT_EQ(levels[2].im.width, 1);
    EXPECT_EQ(levels[3].im.height, 0);
    std::vector<Level> none;
    EXPECT_FALSE(preparePyramid_CPU(image, none));
}

TEST(OrbThresholds, OneStepTowardFifteenCornersPerFeature) {
    const struct {
        int threshold, detected, budget;
        bool wide;
        int adapted;
    } cases[] = {
        {20, 1349, 100, false, 19}, {20, 1350, 100, false, 20}, {20, 1650, 100, false, 20},
        {20, 1651, 100, false, 21}, {6, 0, 100, false, 6},      {70, 5000, 100, false, 70},
        {2, 0, 100, true, 2},       {100, 5000, 100, true, 100}, {0, 1500, 100, false, 6},
        {0, 1500, 100, true, 2},    {500, 1500, 100, true, 100}, {20, 0, 0, false, 20},
        {71, 0, 0, false, 70},      {-2147483647 - 1, 0, 5, true, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orb::adaptedThreshold(c.threshold, c.detected, c.budget, c.wide), c.adapted)
            << c.threshold << " " << c.detected << " " << c.budget;
}

// Nothing to find: no points, a descriptor image of height 0, and every threshold with a budget
// one lower (within its range); the others only held in range.
TEST(OrbRecognition, NoCornersAnywhere) {
    const auto image = greyImage(640, 480, 128);
    Extraction e = recognise(image, halfLevels(), 2, {20, 0, 3, 100});
    EXPECT_TRUE(e.points.empty());
    EXPECT_EQ(e.descriptors.width, 32);
    EXPECT_EQ(e.descriptors.height, 0);
    EXPECT_EQ(e.thresholds, (std::vector<int>{19, 6, 6, 70}));
    e = recognise(image, halfLevels(), 2, {0, 0, 3, 100}, nullptr, nullptr, false, /*wide=*/true);
    EXPECT_EQ(e.thresholds, (std::vector<int>{2, 2, 3, 100}));
}

TEST(OrbRecognition, PositionsInLevelZeroPixels) {
    const struct {
        float scale;
        float x, y;
    } cases[] = {{2.0f, 51, 61}, {1.5f, 37, 45}, {1.0f, 25, 30}, {4.0f, 102, 122}};
    const testing::GreyImage blank(64, 64, 0);
    const std::vector<float> responseImage(64 * 64, 0.125f);
    const std::vector<unsigned short> corner = {25, 30};
    for (const auto& c : cases) {
        orb::LevelFeatures level;
        level.kept = 1;
        level.scaleX = level.scaleY = c.scale;
        level.scaledCorners = std::make_shared<Buffer<unsigned short>>(2);
        level.scores = std::make_shared<Buffer<float>>(1);
        level.angles = std::make_shared<Buffer<float>>(1);
        level.words = std::make_shared<Buffer<unsigned int>>(8);
        orb_descriptors(blank.data(), responseImage.data(), level.scores->data(), corner.data(),
                        level.scaledCorners->data(), level.words->data(), level.angles->data(), 1, c.scale, c.scale, 64);
        Points points(3);
        points[0].responses.fill(1.0f);
        points[0].size = 4.0;
        ostrel::Layer<unsigned char> descriptors(32, 9, nullptr, ostrel::FrameColorSpaceGreyscale);
        const ostrel::Layer<unsigned char> earlier = descriptors;
        orb::writeFeatures({orb::LevelFeatures{}, level}, points, descriptors);
        ASSERT_EQ(points.size(), 1u);
        EXPECT_EQ(points[0].coordsPixel[0], c.x) << c.scale;
        EXPECT_EQ(points[0].coordsPixel[1], c.y) << c.scale;
        EXPECT_EQ(points[0].level, 1);
        EXPECT_EQ(points[0].size, 0.0);
        EXPECT_EQ(points[0].response, 0.125);
        EXPECT_EQ(points[0].class_id, -1);
        EXPECT_EQ(points[0].responses[0], 0.0f);
        EXPECT_EQ(descriptors.height, 1);
        EXPECT_NE(descriptors.data, earlier.data) << "a new descriptor image";
    }
}

TEST(OrbRecognition, RegionMargins) {
    const struct {
        RegionOfInterest region;
        float scale;
        int width, height;
        bool widened;
        orb::Margins margins;
    } cases[] = {
        {{60, 140, 400, 200}, 4.0f, 160, 120, true, {0, 25, 15, 15}},  // 15 -> 0 and 35 -> 15 on level 2
        {{60, 140, 400, 200}, 1.0f, 640, 480, false, {60, 180, 140, 140}},
        {{60, 140, 400, 200}, 2.0f, 320, 240, false, {30, 90, 70, 70}},
        {{-30, -10, 800, 600}, 1.0f, 640, 480, false, {0, 0, 0, 0}},  // reaching outside the image
        {{-30, -10, 100, 100}, 2.0f, 320, 240, false, {0, 285, 0, 195}},
        {{1, 1, 1, 1}, 1.5f, 426, 320, false, {0, 424, 0, 318}},
    };
    for (const auto& c : cases) {
        const orb::Margins m = orb::regionMargins(&c.region, c.scale, c.scale, c.width, c.height, c.widened);
        EXPECT_EQ(m.left, c.margins.left) << c.region.x;
        EXPECT_EQ(m.right, c.margins.right) << c.region.x;
        EXPECT_EQ(m.top, c.margins.top) << c.region.x;
        EXPECT_EQ(m.bottom, c.margins.bottom) << c.region.x;
    }
    const orb::Margins none = orb::regionMargins(nullptr, 2.0f, 2.0f, 320, 240, true);
    EXPECT_EQ(none.left + none.right + none.top + none.bottom, 0);
}

// 512 features from a real camera-sized picture: within each level's budget, inside the
// 20-pixel border, in descending score, and each descriptor row the one the kernels compute on
// the blurred level.
TEST(OrbRecognition, RealPictureWithinBudgetAndReproducible) {
    const auto image = picture("left");
    NEED_PICTURE(image);
    const Extraction e = recognise(image, halfLevels(), 512);
    const std::vector<int> budgets = {312, 78, 98, 24};
    const std::vector<int> counts = countPerLevel(e.points, 4);
    ASSERT_EQ(e.descriptors.height, static_cast<int>(e.points.size()));
    EXPECT_GT(e.points.size(), 400u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_LE(counts[i], budgets[i]) << i;
        EXPECT_GT(counts[i], 0) << i;
    }
    std::size_t index = 0;
    for (int i = 0; i < 4; ++i) {
        const Level& level = e.levels[i];
        const int w = level.im.width, h = level.im.height;
        const float scale = level.scaleFactors[0];
        std::vector<unsigned char> blurred(static_cast<std::size_t>(w) * h, 0);
        gaussian(level.im.data, blurred.data(), w, h, 0, 0, 0, 0);
        std::vector<unsigned short> corners;
        for (int j = 0; j < counts[i]; ++j) {
            const InterestPoint& p = e.points[index + j];
            ASSERT_EQ(p.level, i);
            const auto [x, y] = levelCorner(p, scale);
            EXPECT_TRUE(x >= 20 && x < w - 20 && y >= 20 && y < h - 20) << x << "," << y << " on level " << i;
            if (j > 0) {
                EXPECT_GE(e.points[index + j - 1].response, p.response);
            }
            EXPECT_EQ(p.class_id, -1);
            corners.push_back(static_cast<unsigned short>(x));
            corners.push_back(static_cast<unsigned short>(y));
        }
        std::vector<float> responseImage(blurred.size(), 0.0f), scores(counts[i]), angles(counts[i]);
        std::vector<unsigned short> scaled(corners.size());
        std::vector<unsigned int> words(8 * static_cast<std::size_t>(counts[i]));
        orb_response(blurred.data(), corners.data(), responseImage.data(), counts[i], w);
        orb_descriptors(blurred.data(), responseImage.data(), scores.data(), corners.data(), scaled.data(),
                        words.data(), angles.data(), counts[i], scale, scale, w);
        EXPECT_EQ(std::memcmp(e.descriptors.data + 32 * index, words.data(), words.size() * 4), 0) << "level " << i;
        for (int j = 0; j < counts[i]; ++j) {
            EXPECT_EQ(e.points[index + j].angle, angles[j]);
            EXPECT_EQ(e.points[index + j].response, scores[j]);
        }
        index += static_cast<std::size_t>(counts[i]);
    }
    // The same call again gives the same features; the caller's radii are not touched.
    expectSame(recognise(image, halfLevels(), 512), e);
}

Extraction recogniseReference(const ostrel::Image<unsigned char>& image, bool strips, int budget, std::size_t levels = 4,
                              const RegionOfInterest* region = nullptr, const FeatureMask* mask = nullptr);

// A total of 2 gives budgets 1, 0, 0, 0: level 0 keeps its best corner, the others every corner
// that survives suppression.
TEST(OrbRecognition, ZeroBudgetMeansNoCap) {
    const auto image = picture("left");
    NEED_PICTURE(image);
    const std::vector<int> counts = countPerLevel(recognise(image, halfLevels(), 2).points, 4);
    EXPECT_EQ(counts[0], 1);
    const std::vector<int> capped = countPerLevel(recognise(image, halfLevels(), 512).points, 4);
    for (int i = 1; i < 4; ++i) EXPECT_GE(counts[i], capped[i]) << i;
    EXPECT_GT(counts[1], 78);
}

// Detection windows keep every pixel that scores and descriptors read inside what the blur
// writes, whatever the margins and level widths: old scratch contents never show.
TEST(OrbRecognition, ResultsDoNotDependOnOldScratchContents) {
    const auto image = picture("right");
    NEED_PICTURE(image);
    const RegionOfInterest region(37, 29, 541, 407);
    const auto afterScratchHeld = [&](unsigned char value) {
        {
            std::vector<std::shared_ptr<Buffer<unsigned char>>> held;
            for (const std::size_t bytes : {426u * 320u, 284u * 212u, 188u * 140u, 640u * 480u, 270u * 201u}) {
                for (int i = 0; i < 4; ++i) {
                    held.push_back(std::make_shared<Buffer<unsigned char>>(bytes));
                    std::memset(held.back()->data(), value, bytes);
                }
            }
        }
        const auto twoThirds = levelsOf({SubSampling::TwoThirds, SubSampling::TwoThirds, SubSampling::TwoThirds});
        return std::vector<Extraction>{recognise(image, twoThirds, 2000, {6, 6, 6, 6}),
                                       recognise(image, twoThirds, 2000, {6, 6, 6, 6}, &region),
                                       recogniseReference(image, false, 2000, 4, &region)};
    };
    const std::vector<Extraction> zeros = afterScratchHeld(0), ones = afterScratchHeld(255);
    for (std::size_t i = 0; i < zeros.size(); ++i) {
        ASSERT_GT(zeros[i].points.size(), 1000u);
        expectSame(zeros[i], ones[i]);
    }
}

TEST(OrbRecognition, RegionLimitsDetection) {
    const auto image = picture("right");
    NEED_PICTURE(image);
    const RegionOfInterest region(150, 100, 300, 260);
    const Extraction e = recognise(image, halfLevels(), 2000, {8, 8, 8, 8}, &region);
    const std::vector<int> counts = countPerLevel(e.points, 4);
    for (int i = 0; i < 4; ++i) EXPECT_GT(counts[i], 0) << i;
    for (const InterestPoint& p : e.points) {
        const float x = p.coordsPixel[0], y = p.coordsPixel[1];
        if (p.level < 2) {
            // 13 to 20 columns and 20 rows (in level pixels) inside the region.
            EXPECT_TRUE(x >= 150 + 13 && x < 450 - 13 && y >= 100 + 20 && y < 360 - 20) << x << "," << y;
        } else {
            // Up to the region's rows, and up to 7 level columns beyond its sides.
            const float scale = e.levels[p.level].scaleFactors[0];
            EXPECT_TRUE(x >= 150 - 8 * scale && x < 450 + 8 * scale && y >= 100 - scale && y < 360 + scale)
                << x << "," << y << " level " << p.level;
        }
    }
}

TEST(OrbRecognition, MaskSampledAtEachLevelsStep) {
    const auto image = picture("left");
    NEED_PICTURE(image);
    // Mask mode false keeps 0 .. 31 and 224 .. 255: the left half is kept.
    ostrel::Layer<unsigned char> maskPixels(640, 480, nullptr, ostrel::FrameColorSpaceGreyscale);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) *maskPixels.ptr(x, y) = x < 320 ? 10 : 128;
    const FeatureMask mask(maskPixels, 1.0f);
    const Extraction half = recognise(image, halfLevels(), 2000, {8, 8, 8, 8}, nullptr, &mask);
    for (const InterestPoint& p : half.points)
        EXPECT_LE(p.coordsPixel[0], 320 + half.levels[p.level].scaleFactors[0] * 0.5f) << "level " << p.level;
    // A two-thirds level samples the mask at the caller's scale (640 / 426 divides to 1).
    const Extraction twoThirds = recognise(image, levelsOf({SubSampling::TwoThirds, SubSampling::TwoThirds}), 2000,
                                           {8, 8, 8}, nullptr, &mask, false, false, {5, 5, 2});
    float furthest = 0;
    for (const InterestPoint& p : twoThirds.points) {
        if (p.level != 1) continue;
        EXPECT_LT(p.coordsPixel[0] / twoThirds.levels[1].scaleFactors[0], 321.0f);
        furthest = std::max(furthest, p.coordsPixel[0]);
    }
    EXPECT_GT(furthest, 340.0f);
    // Binary mode with the same mask keeps everything (no value is 0).
    const Extraction binary = recognise(image, halfLevels(), 2000, {8, 8, 8, 8}, nullptr, &mask, true);
    EXPECT_TRUE(std::any_of(binary.points.begin(), binary.points.end(),
                            [](const InterestPoint& p) { return p.coordsPixel[0] > 400; }));
}

TEST(OrbRecognition, ThroughTheEngine) {
    const auto image = picture("left");
    NEED_PICTURE(image);
    ComputeEngine* engine = ComputeEngine::get_instance();
    const std::vector<int> radii = {5, 5, 2, 2};
    for (const FunctionType type : {FunctionType::Reserved0, FunctionType::Reserved1}) {
        std::vector<Level> levels = halfLevels();
        Points points(3);
        ostrel::Layer<unsigned char> descriptors;
        std::vector<int> thresholds = {0, 0, 0, 0};
        EXPECT_FALSE(engine->orb_recognition(false, image, levels, points, descriptors, radii, thresholds, 512, nullptr,
                                             nullptr, type, false, false));
        EXPECT_FALSE(engine->orb_recognition_HE(false, image, levels, points, descriptors, radii, 512, nullptr, nullptr,
                                                type));
        EXPECT_FALSE(engine->preparePyramid(image, levels, type));
        EXPECT_EQ(points.size(), 3u);
        EXPECT_EQ(thresholds, (std::vector<int>{0, 0, 0, 0}));
        EXPECT_EQ(levels[1].im.width, 0);
    }
    std::vector<Level> levels = halfLevels();
    Points points;
    ostrel::Layer<unsigned char> descriptors;
    std::vector<int> thresholds = {0, 0, 0, 0};
    EXPECT_TRUE(engine->orb_recognition(false, image, levels, points, descriptors, radii, thresholds, 512, nullptr,
                                        nullptr, FunctionType::CPU, false, true));
    EXPECT_EQ(radii, (std::vector<int>{5, 5, 2, 2}));
    EXPECT_EQ(thresholds, (std::vector<int>{6, 6, 6, 6}) ) << "a threshold of 0 is used once, then held in range";
    // Misuse: too few radii or thresholds, or no levels, changes nothing.
    const std::size_t found = points.size();
    EXPECT_FALSE(engine->orb_recognition(false, image, levels, points, descriptors, {5, 5}, thresholds, 512, nullptr,
                                         nullptr, FunctionType::ANY, false, false));
    std::vector<int> three = {9, 9, 9};
    EXPECT_FALSE(engine->orb_recognition(false, image, levels, points, descriptors, radii, three, 512, nullptr,
                                         nullptr, FunctionType::ANY, false, false));
    std::vector<Level> none;
    EXPECT_FALSE(engine->orb_recognition(false, image, none, points, descriptors, radii, thresholds, 512, nullptr,
                                         nullptr, FunctionType::ANY, false, false));
    EXPECT_EQ(points.size(), found);
    EXPECT_EQ(three, (std::vector<int>{9, 9, 9}));
}

Extraction recogniseReference(const ostrel::Image<unsigned char>& image, bool strips, int budget, std::size_t levels,
                              const RegionOfInterest* region, const FeatureMask* mask) {
    Extraction e;
    e.levels.resize(levels);
    EXPECT_TRUE(ComputeEngine::get_instance()->orb_recognition_HE(strips, image, e.levels, e.points, e.descriptors,
                                                                  std::vector<int>(levels, 4), budget, region, mask,
                                                                  FunctionType::ANY));
    return e;
}

TEST(OrbRecognitionHE, ThreeQuarterPyramidAndFlatBudgets) {
    const auto image = picture("left");
    NEED_PICTURE(image);
    const Extraction e = recogniseReference(image, false, 1000);
    const std::pair<int, int> sizes[] = {{640, 480}, {480, 360}, {360, 270}, {270, 201}};
    std::vector<unsigned char> expected(image.data, image.data + 640 * 480);
    for (int i = 0; i < 4; ++i) {
        const Level& level = e.levels[i];
        EXPECT_EQ(std::make_pair(level.im.width, level.im.height), sizes[i]);
        EXPECT_EQ(level.scaleFactors[0], static_cast<float>(640.0 / sizes[i].first));
        EXPECT_EQ(level.scaleFactors[1], static_cast<float>(480.0 / sizes[i].second));
        if (i > 0) {
            std::vector<unsigned char> next(static_cast<std::size_t>(sizes[i].first) * sizes[i].second);
            subsample_3_4(expected.data(), next.data(), sizes[i - 1].first, sizes[i - 1].second);
            expected = std::move(next);
        }
        EXPECT_EQ(std::memcmp(level.im.data, expected.data(), expected.size()), 0) << "the unblurred level " << i;
    }
    const std::vector<int> counts = countPerLevel(e.points, 4);
    const std::vector<int> budgets = {366, 274, 206, 154};
    for (int i = 0; i < 4; ++i) {
        EXPECT_LE(counts[i], budgets[i]);
        EXPECT_GT(counts[i], budgets[i] / 2);
    }
    expectSame(recogniseReference(image, false, 1000), e);
}

// Six strips per level, each with a sixth of the budget: within a level the points run strip by
// strip, each strip's in descending score.
TEST(OrbRecognitionHE, StripsInOrder) {
    const auto image = picture("right");
    NEED_PICTURE(image);
    const RegionOfInterest tiny(0, 0, 50, 50);  // not used in strip mode
    const Extraction e = recogniseReference(image, true, 1200, 4, &tiny);
    const std::vector<int> budgets = orb::featureBudgets(e.levels, 1200, orb::BudgetWeights::Flat);
    const int q = 640 / 6;
    std::size_t start = 0;
    for (int level = 0; level < 4; ++level) {
        std::vector<int> perStrip(6, 0);
        int previousStrip = -1;
        double previousScore = 0;
        std::size_t end = start;
        while (end < e.points.size() && e.points[end].level == level) ++end;
        ASSERT_GT(end - start, 30u) << level;
        for (std::size_t i = start; i < end; ++i) {
            const InterestPoint& p = e.points[i];
            if (level < 2) {
                const int strip = static_cast<int>(p.coordsPixel[0]) / q;
                ASSERT_GE(strip, previousStrip) << "level " << level;
                if (strip == previousStrip) {
                    EXPECT_LE(p.response, previousScore);
                }
                ++perStrip[strip];
                previousStrip = strip;
            }
            previousScore = p.response;
        }
        for (int s = 0; s < 6 && level < 2; ++s) EXPECT_LE(perStrip[s], budgets[level] / 6) << level << " strip " << s;
        start = end;
    }
    EXPECT_EQ(start, e.points.size());
    expectSame(recogniseReference(image, true, 1200, 4, &tiny), e);
}

TEST(OrbRecognitionHE, MaskOnLevelZeroOnlyUnlessInStrips) {
    const auto image = picture("left");
    NEED_PICTURE(image);
    ostrel::Layer<unsigned char> maskPixels(640, 480, nullptr, ostrel::FrameColorSpaceGreyscale);
    std::fill(maskPixels.data, maskPixels.data + 640 * 480, static_cast<unsigned char>(100));
    const FeatureMask dropAll(maskPixels, 1.0f);
    const std::vector<int> plain = countPerLevel(recogniseReference(image, false, 800, 3, nullptr, &dropAll).points, 3);
    EXPECT_EQ(plain[0], 0);
    EXPECT_GT(plain[1], 0);
    EXPECT_GT(plain[2], 0);
    EXPECT_TRUE(recogniseReference(image, true, 800, 3, nullptr, &dropAll).points.empty());
}

struct Hybrid {
    Extraction features;
    Gradients gradients;
};

Hybrid hybrid(const ostrel::Image<unsigned char>& image, std::vector<Level> levels, int budget,
              const RegionOfInterest* region = nullptr) {
    Hybrid h;
    h.features.levels = std::move(levels);
    EXPECT_TRUE(ComputeEngine::get_instance()->hybrid(image, h.features.levels, h.features.points, h.features.descriptors,
                                                      {4, 4, 2, 2}, budget, h.gradients, region, nullptr, true, false));
    return h;
}

TEST(HybridExtraction, GradientsOfTheBlurredLevels) {
    const auto image = picture("right");
    NEED_PICTURE(image);
    const RegionOfInterest region(200, 150, 240, 180);
    const Hybrid h = hybrid(image, halfLevels(), 512, &region);
    ASSERT_EQ(h.gradients.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const Level& level = h.features.levels[i];
        const int w = level.im.width, hgt = level.im.height;
        std::vector<unsigned char> blurred(static_cast<std::size_t>(w) * hgt, 0);
        gaussian(level.im.data, blurred.data(), w, hgt, 0, 0, 0, 0);
        std::vector<short> gx(blurred.size(), 0), gy(blurred.size(), 0);
        scharr(blurred.data(), gx.data(), gy.data(), w, hgt);
        ASSERT_EQ(h.gradients[i].first.width, w);
        ASSERT_EQ(h.gradients[i].second.height, hgt);
        EXPECT_EQ(h.gradients[i].first.colorSpace, ostrel::FrameColorSpaceGreyscale);
        EXPECT_EQ(std::memcmp(h.gradients[i].first.data, gx.data(), gx.size() * sizeof(short)), 0) << i;
        EXPECT_EQ(std::memcmp(h.gradients[i].second.data, gy.data(), gy.size() * sizeof(short)), 0) << i;
    }
    // The region limits levels 0 and 1 only.
    const std::vector<int> counts = countPerLevel(h.features.points, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_GT(counts[i], 0);
        EXPECT_LE(counts[i], std::vector<int>({312, 78, 98, 24})[i]);
    }
    bool outsideOnUpperLevels = false;
    for (const InterestPoint& p : h.features.points) {
        const float x = p.coordsPixel[0], y = p.coordsPixel[1];
        const bool inside = x >= 200 + 13 && x < 440 - 13 && y >= 150 + 20 && y < 330 - 20;
        if (p.level < 2) {
            EXPECT_TRUE(inside) << x << "," << y << " level " << p.level;
        }
        if (p.level >= 2 && (x < 200 || x > 440 || y < 150 || y > 330)) outsideOnUpperLevels = true;
    }
    EXPECT_TRUE(outsideOnUpperLevels);
    // Nothing adapts between calls.
    const Hybrid again = hybrid(image, h.features.levels, 512, &region);
    expectSame(again.features, h.features);
    for (int i = 0; i < 4; ++i) {
        const std::size_t bytes = static_cast<std::size_t>(h.gradients[i].first.width) * h.gradients[i].first.height * 2;
        EXPECT_EQ(std::memcmp(again.gradients[i].first.data, h.gradients[i].first.data, bytes), 0);
        EXPECT_EQ(std::memcmp(again.gradients[i].second.data, h.gradients[i].second.data, bytes), 0);
    }
}

TEST(HybridExtraction, EmptyResultStillFillsEveryGradientPair) {
    const auto image = greyImage(320, 240, 0);
    std::vector<Level> levels = halfLevels();
    Points points(2);
    ostrel::Layer<unsigned char> descriptors;
    Gradients gradients(7);
    EXPECT_TRUE(ComputeEngine::get_instance()->hybrid(image, levels, points, descriptors, {4, 4, 2, 2}, 512, gradients,
                                                      nullptr, nullptr, true, false));
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(descriptors.height, 0);
    ASSERT_EQ(gradients.size(), 4u);
    EXPECT_EQ(gradients[0].first.width, 320);
    EXPECT_EQ(gradients[3].first.width, 40);
    EXPECT_EQ(gradients[3].second.height, 30);
    for (const auto& pair : gradients)
        for (int i = 0; i < pair.first.width * pair.first.height; ++i) ASSERT_EQ(pair.first.data[i], 0);
    // Every level's image is its pyramid level again, even one changed in between.
    levels[2].im.data[0] = 200;
    EXPECT_TRUE(ComputeEngine::get_instance()->hybrid(image, levels, points, descriptors, {4, 4, 2, 2}, 512, gradients,
                                                      nullptr, nullptr, true, false));
    EXPECT_EQ(levels[2].im.data[0], 0);
    std::vector<Level> none;
    EXPECT_FALSE(ComputeEngine::get_instance()->hybrid(image, none, points, descriptors, {4}, 512, gradients, nullptr,
                                                       nullptr, true, false));
    EXPECT_FALSE(ComputeEngine::get_instance()->hybrid(image, levels, points, descriptors, {4}, 512, gradients,
                                                       nullptr, nullptr, true, false));
}

}  // namespace
}  // namespace cmp
