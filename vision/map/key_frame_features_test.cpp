#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "vision/base/image_test_material.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/kernels/filter_kernels.h"
#include "vision/compute/kernels/image_scaling.h"
#include "vision/map/key_frame.h"
#include "vision/map/map_point.h"
#include "vision/map/measurement.h"
#include "vision/map/tracking_point.h"

namespace ostrel {
namespace {

// A crop of python3-skimage's motorcycle photograph; every pixel repeated `factor` times in both
// directions, so that scaling down by the factor gives the crop back.
Image<unsigned char> photo(int width, int height, int factor = 1) {
    const auto picture = testing::skimagePng("motorcycle_left.png", true);
    if (!picture) {
        ADD_FAILURE() << "python3-skimage's motorcycle_left.png is missing";
        std::abort();
    }
    return picture->subImage(50, 10, width, height, factor);
}

KeyFrame frameWith(const Image<unsigned char>& level0) {
    KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(level0);
    return frame;
}

struct Extraction {
    std::vector<InterestPoint> points;
    Layer<unsigned char> descriptors;
};

// The compute engine called directly with the arguments the key frame is expected to hand it.
Extraction extractDirectly(const Image<unsigned char>& image, SubSampling s, const std::vector<int>& radii,
                           std::vector<int> thresholds, int budget, const norvaso::sdk::Rectangle<int>* region) {
    std::vector<Level> levels(4);
    for (int i = 1; i < 4; ++i) levels[i].subSampling = s;
    Extraction e;
    cmp::ComputeEngine::get_instance()->orb_recognition(true, image, levels, e.points, e.descriptors, radii,
                                                        thresholds, budget, region, nullptr, cmp::FunctionType::ANY,
                                                        true, true);
    return e;
}

void expectSamePoints(const std::vector<InterestPoint>& actual, const std::vector<InterestPoint>& expected,
                      float factor) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].coordsPixel[0], expected[i].coordsPixel[0] * factor) << i;
        EXPECT_EQ(actual[i].coordsPixel[1], expected[i].coordsPixel[1] * factor) << i;
        EXPECT_EQ(actual[i].level, expected[i].level) << i;
        EXPECT_EQ(actual[i].angle, expected[i].angle) << i;
    }
}

TEST(KeyFramePyramid, LevelSizesAndScalesForBothSchemesAt640x480) {
    struct Case {
        SubSampling scheme;
        int sizes[3][2];
        float scales[3][2];
    };
    const Case cases[] = {
        {SubSampling::Half, {{320, 240}, {160, 120}, {80, 60}}, {{2, 2}, {4, 4}, {8, 8}}},
        {SubSampling::TwoThirds,
         {{426, 320}, {284, 212}, {188, 140}},
         {{1.502347f, 1.5f}, {2.253521f, 2.264151f}, {3.404255f, 3.428571f}}},
    };
    for (const Case& c : cases) {
        KeyFrame frame = frameWith(photo(640, 480));
        frame.preparePyramid(c.scheme);
        ASSERT_EQ(frame->levels.size(), 4u);
        EXPECT_EQ(frame.getLevel(0).scaleFactors[0], 1.0f);
        for (int i = 1; i < 4; ++i) {
            const Level& level = frame.getLevel(i);
            EXPECT_EQ(level.subSampling, c.scheme);
            EXPECT_EQ(level.im.width, c.sizes[i - 1][0]) << "level " << i;
            EXPECT_EQ(level.im.height, c.sizes[i - 1][1]) << "level " << i;
            EXPECT_NEAR(level.scaleFactors[0], c.scales[i - 1][0], 1e-5) << "level " << i;
            EXPECT_NEAR(level.scaleFactors[1], c.scales[i - 1][1], 1e-5) << "level " << i;
        }
        // The colour-invariant pyramid follows the same rule on its own level 0.
        frame->colorInvariantLevels[0].im = photo(640, 480);
        frame.prepareColorInvariantPyramid(c.scheme);
        EXPECT_EQ(frame.getColorInvariantLevel(3).im.width, c.sizes[2][0]);
    }
}

TEST(KeyFramePyramid, EmptyLevelZeroChangesNothing) {
    KeyFrame frame;
    std::vector<int> thresholds = {20, 20, 20, 20};
    frame->interestPoints.resize(3);
    frame.preparePyramid(SubSampling::TwoThirds);
    frame.calculateDescriptorsWithPyramid(true, 5, 500, true, thresholds, SubSampling::Half, nullptr, nullptr, true,
                                          -1.0);
    frame.computeHybrid(4, 700, nullptr, nullptr);
    EXPECT_EQ(frame->interestPoints.size(), 3u);
    EXPECT_EQ(frame.getLevel(1).subSampling, SubSampling::None);
    EXPECT_TRUE(frame->featurePoints.empty());
}

// The extraction receives radii r, r, r/2, r/2 and the key frame's settings: its points are the
// engine's own for those arguments, then sorted into the feature list with a row table.
TEST(KeyFrameFeatures, DirectPathHandsTheEngineTheHalvedUpperRadii) {
    const Image<unsigned char> image = photo(640, 480);
    for (const auto& [radius, upper] : {std::pair{5, 2}, std::pair{4, 2}}) {
        std::vector<int> thresholds = {20, 20, 20, 20};
        const Extraction expected = extractDirectly(image, SubSampling::Half, {radius, radius, upper, upper},
                                                    thresholds, 500, nullptr);
        KeyFrame frame = frameWith(image);
        frame.calculateDescriptorsWithPyramid(true, radius, 500, true, thresholds, SubSampling::Half, nullptr,
                                              nullptr, true, -1.0);
        expectSamePoints(frame->interestPoints, expected.points, 1.0f);
        EXPECT_NE(thresholds, (std::vector<int>{20, 20, 20, 20})) << "the thresholds adapt in place";
        EXPECT_EQ(frame.getLevel(3).im.width, 80);
        ASSERT_EQ(frame->featurePoints.size(), expected.points.size());
        EXPECT_EQ(frame->lookUpTable.size(), 480u);
    }
}

TEST(KeyFrameFeatures, LargeRegionsAreDetectedScaledDownAndComeBackInFullSizePixels) {
    struct Case {
        int width, height, factor;
    };
    for (const Case c : {Case{1920, 1080, 3}, Case{1280, 720, 2}, Case{640, 480, 1}}) {
        SCOPED_TRACE(c.width);
        const int small[2] = {c.width / c.factor, c.height / c.factor};
        const Image<unsigned char> image = photo(small[0], small[1], c.factor);
        const norvaso::sdk::Rectangle<int> region(c.width / 8, c.height / 8, c.width * 3 / 4, c.height * 3 / 4);
        const norvaso::sdk::Rectangle<int> scaledRegion(region.x / c.factor, region.y / c.factor,
                                                        region.width / c.factor, region.height / c.factor);
        std::vector<int> thresholds = {20, 20, 20, 20};
        const Extraction expected = extractDirectly(photo(small[0], small[1]), SubSampling::Half, {5, 5, 2, 2},
                                                    thresholds, 500, &scaledRegion);
        ASSERT_FALSE(expected.points.empty());

        KeyFrame frame = frameWith(image);
        frame.calculateDescriptorsWithPyramid(true, 5, 500, true, thresholds, SubSampling::Half, &region, nullptr,
                                              true, 0.25);
        expectSamePoints(frame->interestPoints, expected.points, static_cast<float>(c.factor));
        for (const InterestPoint& p : frame->interestPoints) {
            EXPECT_GE(p.coordsPixel[0], region.x);
            EXPECT_LT(p.coordsPixel[0], region.x + region.width);
        }
        // The key frame's own pyramid is made from the full-size picture.
        EXPECT_EQ(frame.getLevel(0).im.width, c.width);
        EXPECT_EQ(frame.getLevel(1).im.width, c.width / 2);
        EXPECT_EQ(frame.getLevel(1).scaleFactors[0], 2.0f);
        EXPECT_EQ(frame->lookUpTable.size(), static_cast<std::size_t>(c.height));
    }
}

TEST(KeyFrameFeatures, RatioBelowAQuarterTakesTheDirectPath) {
    const Image<unsigned char> image = photo(640, 360, 3);  // 1920 x 1080
    const norvaso::sdk::Rectangle<int> region(200, 100, 1500, 800);
    std::vector<int> thresholds = {20, 20, 20, 20};
    const Extraction expected = extractDirectly(image, SubSampling::Half, {5, 5, 2, 2}, thresholds, 500, &region);
    KeyFrame frame = frameWith(image);
    frame.calculateDescriptorsWithPyramid(true, 5, 500, true, thresholds, SubSampling::Half, &region, nullptr, true,
                                          0.2499);
    expectSamePoints(frame->interestPoints, expected.points, 1.0f);
}

TEST(KeyFrameFeatures, HybridAddsGradientsAndFillsTheFeatureList) {
    KeyFrame frame = frameWith(photo(640, 480));
    frame->levels[2].subSampling = SubSampling::TwoThirds;
    frame.computeHybrid(4, 700, nullptr, nullptr);
    EXPECT_EQ(frame.getLevel(2).subSampling, SubSampling::Half);
    EXPECT_EQ(frame.getLevel(1).im.width, 320);
    EXPECT_FALSE(frame->interestPoints.empty());
    EXPECT_EQ(frame->featurePoints.size(), frame->interestPoints.size());
    EXPECT_EQ(frame->gradientLevels.size(), 4u);
}

TEST(KeyFrameFeatures, FillLutSortsCopiesDescriptorsAndBuildsTheRowTable) {
    KeyFrame frame;
    const float positions[3][2] = {{7.0f, 3.0f}, {9.0f, 0.5f}, {2.0f, 0.5f}};
    frame->descriptors = Layer<unsigned char>(32, 3, nullptr, FrameColorSpaceGreyscale);
    for (int i = 0; i < 3; ++i) {
        InterestPoint p;
        p.coordsPixel = TooN::makeVector(positions[i][0], positions[i][1]);
        p.level = i;
        frame->interestPoints.push_back(p);
        for (int b = 0; b < 32; ++b) *frame->descriptors.ptr(b, i) = static_cast<unsigned char>(10 * i + 1);
    }
    frame.fillLUT(480);
    const auto& features = frame->featurePoints;
    ASSERT_EQ(features.size(), 3u);
    EXPECT_EQ(features[0]->coordsPixel[0], 2.0f) << "equal rows go by x";
    EXPECT_EQ(features[1]->coordsPixel[0], 9.0f);
    EXPECT_EQ(features[2]->coordsPixel[1], 3.0f);
    EXPECT_EQ(features[0]->descriptor, std::vector<unsigned char>(32, 21));
    EXPECT_EQ(features[2]->descriptor, std::vector<unsigned char>(32, 1));
    EXPECT_EQ(features[0]->descriptorSize, 32);

    const std::vector<std::int32_t>& table = frame->lookUpTable;
    ASSERT_EQ(table.size(), 480u);
    EXPECT_EQ(table[0], 0);
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(table[r], 2) << r;
    for (int r = 4; r < 480; ++r) ASSERT_EQ(table[r], 3) << r;

    frame.fillLUT(0);
    EXPECT_TRUE(frame->lookUpTable.empty());
    EXPECT_EQ(frame->featurePoints.size(), 3u);
}

TEST(KeyFrameFeatures, FilteredPointsByMaskAndTheirRowTable) {
    KeyFrame frame = frameWith(Image<unsigned char>(64, 48, nullptr, FrameColorSpaceGreyscale));
    for (float y : {1.0f, 10.0f, 20.0f, 47.5f}) {
        auto p = std::make_shared<FeaturePoint>(32);
        p->coordsPixel = TooN::makeVector(5.0f, y);
        frame->featurePoints.push_back(p);
    }
    // Rows 10 .. 29 marked 128 (inside 32 .. 223), the rest 0 and 255.
    Image<unsigned char> maskImage(64, 48, nullptr, FrameColorSpaceGreyscale);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) *maskImage.ptr(x, y) = y >= 10 && y < 30 ? 128 : (y < 10 ? 0 : 255);
    const ScaledSubImage<unsigned char> mask(maskImage, 1.0f);

    const auto inside = frame.getFeaturePointsFiltered(mask, true);
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_EQ(inside[0], frame->featurePoints[1]) << "points are shared, in row order";
    EXPECT_EQ(inside[1]->coordsPixel[1], 20.0f);
    EXPECT_EQ(frame.getFeaturePointsFiltered(mask, false).size(), 2u);

    const std::vector<std::int32_t> table = frame.getLookUpTableForFilteredPoints(inside);
    ASSERT_EQ(table.size(), 48u);
    EXPECT_EQ(table[10], 0);
    EXPECT_EQ(table[11], 1);
    EXPECT_EQ(table[21], 2);

    Image<unsigned char> allMarked(64, 48, nullptr, FrameColorSpaceGreyscale);
    std::fill(allMarked.data, allMarked.data + 64 * 48, 128);
    EXPECT_TRUE(frame.getFeaturePointsFiltered(ScaledSubImage<unsigned char>(allMarked, 1.0f), false).empty());
    Image<unsigned char> otherSize(32, 24, nullptr, FrameColorSpaceGreyscale);
    EXPECT_EQ(frame.getFeaturePointsFiltered(ScaledSubImage<unsigned char>(otherSize, 1.0f), true).size(), 4u);
}

TEST(KeyFrameFeatures, GradientPairsAreAppendedPerLevel) {
    KeyFrame frame = frameWith(photo(640, 480));
    frame.preparePyramid(SubSampling::Half);
    frame.computeGradientImage();
    frame.computeGradientImage();
    ASSERT_EQ(frame->gradientLevels.size(), 8u);
    const auto& [gx, gy] = frame.getGradientLevel(1);
    EXPECT_EQ(gx.width, 320);
    std::vector<short> x(320 * 240), y(320 * 240);
    cmp::scharr(frame.getLevel(1).im.data, x.data(), y.data(), 320, 240);
    EXPECT_TRUE(std::equal(x.begin(), x.end(), gx.data));
    EXPECT_TRUE(std::equal(y.begin(), y.end(), gy.data));
}

std::tuple<KeyFrame, MapPoint, Measurement> measured(const KeyFrame& frame, float x, float y, float z) {
    MapPoint point;
    point.setWorldPos(TooN::makeVector(x, y, z));
    return {frame, point, Measurement()};
}

TEST(KeyFrameSceneDepth, FromOwnMeasurementsOnly) {
    KeyFrame frame, other;
    // Camera 2 units behind the origin along z: depth = z + 2.
    frame.setCamFromWorld(TooN::SE3<float>(TooN::SO3<float>(), TooN::makeVector(0.0f, 0.0f, 2.0f)));
    std::vector<std::tuple<KeyFrame, MapPoint, Measurement>> measurements;
    std::vector<double> depths;
    for (int i = 0; i < 10; ++i) {
        measurements.push_back(measured(frame, 0.1f * i, 0.0f, static_cast<float>(i)));
        measurements.push_back(measured(other, 0.0f, 0.0f, 100.0f));
        depths.push_back(i + 2.0);
    }
    frame.refreshSceneDepth(measurements);
    double mean = 0, squares = 0;
    for (double d : depths) mean += d, squares += d * d;
    mean /= 10;
    EXPECT_DOUBLE_EQ(frame.getSceneDepthMean(), mean);
    EXPECT_NEAR(frame.getSceneDepthSigma(), std::sqrt(squares / 10 - mean * mean), 1e-9);
    EXPECT_EQ(frame->sceneDepthMedian, 7.0f) << "entry n / 2 of the sorted depths";

    // Only another key frame's measurements: mean and sigma 0, median kept.
    std::vector<std::tuple<KeyFrame, MapPoint, Measurement>> others = {measured(other, 0, 0, 1)};
    frame.refreshSceneDepth(others);
    EXPECT_EQ(frame.getSceneDepthMean(), 0.0);
    EXPECT_EQ(frame.getSceneDepthSigma(), 0.0);
    EXPECT_EQ(frame->sceneDepthMedian, 7.0f);
    frame.refreshSceneDepth({});
    EXPECT_EQ(frame.getSceneDepthMean(), 0.0);
}

TEST(KeyFrameSceneDepth, UpdateWithoutSamplesKeepsTheDepthAndRoundingNeverGivesNaN) {
    KeyFrame frame;
    frame.updateSceneDepth(10.0, 30.0, 5);
    EXPECT_DOUBLE_EQ(frame.getSceneDepthMean(), 2.0);
    EXPECT_DOUBLE_EQ(frame.getSceneDepthSigma(), std::sqrt(2.0));
    frame.updateSceneDepth(0.0, 0.0, 0);
    EXPECT_DOUBLE_EQ(frame.getSceneDepthMean(), 2.0) << "no samples: the depth stays";
    frame.updateSceneDepth(-3.0, 9.0, -1);
    EXPECT_DOUBLE_EQ(frame.getSceneDepthMean(), 2.0);
    // Three equal depths whose sum of squares came out a little low: variance below 0.
    frame.updateSceneDepth(0.3, 0.0299999999, 3);
    EXPECT_EQ(frame.getSceneDepthSigma(), 0.0);
}

struct DepthCase {
    const char* what;
    std::vector<float> ratios;
    float expected;
};

// Points whose found positions hit the depth image at chosen pixels with depth = ratio x distance.
TEST(KeyFrameDepthScale, MedianOfRatiosOddAndEven) {
    const DepthCase cases[] = {{"odd", {2.0f, 1.0f, 4.0f}, 2.0f}, {"even", {1.0f, 2.0f, 3.0f, 10.0f}, 2.5f}};
    for (const DepthCase& c : cases) {
        KeyFrame frame;
        frame->imageScaleFactors = TooN::makeVector(2.0f, 1.0f);  // depth at half the picture's size
        frame->depthImage = Layer<float>(16, 8, nullptr, FrameColorSpaceGreyscale);
        std::vector<TrackingPoint> points(c.ratios.size() + 1);
        std::vector<TrackingPoint*> pointers;
        for (std::size_t i = 0; i < c.ratios.size(); ++i) {
            TrackingPoint& p = points[i];
            p.isInlier = true;
            p.pixFound = TooN::makeVector(4.0f * i + 1.0f, 6.0f);  // depth pixel (2i, 3)
            p.projPt = TooN::makeVector(0.0f, 3.0f, 4.0f);          // distance 5
            *frame->depthImage.ptr(static_cast<int>(2 * i), 3) = c.ratios[i] * 5.0f;
            pointers.push_back(&p);
        }
        points.back().isInlier = false;  // an outlier would give ratio 0
        pointers.push_back(&points.back());
        EXPECT_FLOAT_EQ(frame.calculateScaleFactorRGBD(pointers), c.expected) << c.what;
    }
}

TEST(KeyFrameDepthScale, NeighboursFallBackAndSamplesOutsideTheDepthImageAreSkipped) {
    KeyFrame frame;
    EXPECT_EQ(frame.calculateScaleFactorRGBD({}), 1.0f) << "no depth image";
    frame->depthImage = Layer<float>(4, 3, nullptr, FrameColorSpaceGreyscale);
    // Right column and bottom row carry depth; the sample itself is 0 at the last column.
    *frame->depthImage.ptr(3, 2) = 10.0f;  // below the point at (3, 1)
    *frame->depthImage.ptr(1, 0) = 20.0f;  // right of the point at (0, 0)
    std::vector<TrackingPoint> points(4);
    const float found[4][2] = {{3.0f, 1.0f}, {0.0f, 0.0f}, {0.0f, 2.0f}, {40.0f, 30.0f}};
    std::vector<TrackingPoint*> pointers;
    for (int i = 0; i < 4; ++i) {
        points[i].isInlier = true;
        points[i].pixFound = TooN::makeVector(found[i][0], found[i][1]);
        points[i].projPt = TooN::makeVector(0.0f, 0.0f, 10.0f);
        pointers.push_back(&points[i]);
    }
    // (3, 1): right neighbour outside, lower one 10 -> 1.0; (0, 0): right neighbour 20 -> 2.0;
    // (0, 2): every neighbour outside the image or 0 -> skipped; (40, 30): outside -> skipped.
    EXPECT_FLOAT_EQ(frame.calculateScaleFactorRGBD(pointers), 1.5f);
    points[0].pixFound = TooN::makeVector(-1.0f, -7.0f);
    points[1].pixFound = TooN::makeVector(NAN, 0.0f);
    EXPECT_EQ(frame.calculateScaleFactorRGBD(pointers), 1.0f) << "no usable sample";
}

}  // namespace
}  // namespace ostrel
