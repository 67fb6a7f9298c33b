#include "vision/compute/features/brisk/brisk_descriptor_extractor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "vision/base/image_primitives.h"
#include "vision/base/image_test_material.h"
#include "vision/compute/features/brisk/oast_detector_9_16.h"

namespace dodizoVoduvavu {
namespace {

using ostrel::Image;
using ostrel::InterestPoint;

InterestPoint keypoint(float x, float y, double size) {
    InterestPoint p;
    p.coordsPixel = TooN::makeVector(x, y);
    p.size = size;
    p.angle = -1.0;
    return p;
}

Image<unsigned char> grey(const char* name) {
    auto image = ostrel::testing::skimagePng(name, true);
    if (!image) ADD_FAILURE() << "python3-skimage's " << name << " is missing";
    return image ? *image : Image<unsigned char>(64, 64, nullptr, ostrel::FrameColorSpaceGreyscale);
}

Image<int> integralOf(const ostrel::BaseLayer<unsigned char>& image) {
    Image<int> integral(image.width + 1, image.height + 1, nullptr,
                        ostrel::FrameColorSpaceGreyscale);
    ostrel::ir_integrateImageOCV(reinterpret_cast<unsigned*>(integral.data), image.data,
                                 image.width + 1, (image.width + 1) * (image.height + 1));
    return integral;
}

// Strong corners of a real image (OAST 9-16, suppressed), as keypoints of a few sizes.
std::vector<InterestPoint> cornersOf(const Image<unsigned char>& image, int threshold) {
    OastDetector9_16 detector(image.width, image.height);
    detector.threshold = threshold;
    detector.detect(image.data);
    std::vector<InterestPoint> keypoints;
    int n = 0;
    for (const CvPoint& c : detector.nms(image.data))
        keypoints.push_back(
            keypoint(static_cast<float>(c.x), static_cast<float>(c.y), 10.0 + 4.0 * (n++ % 6)));
    return keypoints;
}

TEST(BriskDescriptor, StandardPatternTables) {
    const BriskDescriptorExtractor extractor(true, true, 1.0f);
    const BriskPattern& p = extractor.pattern();
    EXPECT_EQ(p.points, 60u);
    EXPECT_EQ(p.shortPairCount, 512u);
    EXPECT_EQ(p.longPairCount, 870u);
    EXPECT_EQ(extractor.descriptorSize(), 64);
    EXPECT_EQ(p.table.size(), 1474560u);
    EXPECT_FLOAT_EQ(p.scaleList[0], 1.0f);
    EXPECT_NEAR(p.scaleList[47], 18.79, 0.01);
    // First point of each ring: smoothing sigmas at scale 0.
    const int firstOfRing[] = {0, 1, 11, 25, 40};
    const double sigmas[] = {0.65, 0.990, 1.205, 1.700, 1.867};
    for (int ring = 0; ring < 5; ++ring)
        EXPECT_NEAR(p.at(0, 0, firstOfRing[ring]).sigma, sigmas[ring], 1e-3);
    EXPECT_EQ(p.sizeList[0], 13u);
    EXPECT_EQ(p.sizeList[8], 20u);
    EXPECT_EQ(p.sizeList[14], 28u);
    EXPECT_EQ(p.sizeList[47], 209u);
    EXPECT_TRUE(std::is_sorted(p.sizeList.begin(), p.sizeList.end()));

    // Rotation r turns the rotation-0 pattern by r * 2 pi / 512; scale s stretches it.
    for (const int s : {0, 13, 47})
        for (const int r : {1, 128, 300, 511})
            for (const int point : {0, 7, 33, 59}) {
                const auto& base = p.at(s, 0, point);
                const auto& turned = p.at(s, r, point);
                const double angle = r * 2 * M_PI / 512;
                const double tolerance = 1e-4 * (1 + std::hypot(base.x, base.y));
                EXPECT_NEAR(turned.x, std::cos(angle) * base.x - std::sin(angle) * base.y,
                            tolerance);
                EXPECT_NEAR(turned.y, std::sin(angle) * base.x + std::cos(angle) * base.y,
                            tolerance);
                EXPECT_EQ(turned.sigma, base.sigma);
                EXPECT_NEAR(p.at(s, r, point).x, p.at(0, r, point).x * p.scaleList[s],
                            1e-3 * p.scaleList[s]);
            }

    // Short pairs are near, long pairs far; every pair is a distinct (i > j).
    const auto distance = [&](std::uint32_t i, std::uint32_t j) {
        return std::hypot(p.at(0, 0, i).x - p.at(0, 0, j).x, p.at(0, 0, i).y - p.at(0, 0, j).y);
    };
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    for (std::uint32_t n = 0; n < p.shortPairCount; ++n) {
        const auto& pair = p.shortPairs[n];
        EXPECT_GT(pair.i, pair.j);
        EXPECT_LT(distance(pair.i, pair.j), p.dMax);
        EXPECT_TRUE(seen.emplace(pair.i, pair.j).second);
    }
    for (const auto& pair : p.longPairs) {
        EXPECT_GT(distance(pair.i, pair.j), p.dMin);
        EXPECT_TRUE(seen.emplace(pair.i, pair.j).second);
    }

    // One table per parameter set, shared by the extractors alive at the same time.
    const BriskDescriptorExtractor same(false, false, 1.0f), other(true, true, 0.5f);
    EXPECT_EQ(&same.pattern(), &extractor.pattern());
    EXPECT_NE(&other.pattern(), &extractor.pattern());
    EXPECT_EQ(other.pattern().shortPairCount, 512u);
}

TEST(BriskDescriptor, ScaleAndRotationIndices) {
    const BriskDescriptorExtractor invariant(true, true, 1.0f), fixed(true, false, 1.0f);
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double size;
        int index;
    } scales[] = {{10, 8},    {6, 0}, {5, 0},  {120, 47}, {1e9, 47},
                  {14.5, 14}, {0, 0}, {-3, 0}, {inf, 47}, {std::nan(""), 0}};
    for (const auto& c : scales) {
        EXPECT_EQ(invariant.scaleIndex(c.size), c.index) << c.size;
        EXPECT_EQ(fixed.scaleIndex(c.size), 14) << c.size;
    }
    const struct {
        double angle;
        int index;
    } rotations[] = {{0, 0},  {90, 128}, {180, 256},   {-180, 257},       {-90, 385},
                     {-1, 0}, {-2, 510}, {179.9, 256}, {std::nan(""), 0}, {inf, 0}};
    for (const auto& c : rotations)
        EXPECT_EQ(BriskDescriptorExtractor::rotationIndex(c.angle), c.index) << c.angle;
}

TEST(BriskDescriptor, BorderRemoval) {
    const BriskDescriptorExtractor extractor(true, true, 1.0f), fixed(true, false, 1.0f);
    const Image<unsigned char> image(100, 80, nullptr, ostrel::FrameColorSpaceGreyscale);
    // Size 10 needs 20 pixels, size 6 needs 13, size 200 needs 209.
    std::vector<InterestPoint> keypoints = {
        keypoint(20, 40, 10),    keypoint(19.99f, 40, 10),
        keypoint(80, 40, 10),    keypoint(79.9f, 40, 10),
        keypoint(50, 20, 10),    keypoint(50, 60, 10),
        keypoint(50, 59.5f, 10), keypoint(13, 13, 6),
        keypoint(50, 40, 200),   keypoint(std::nanf(""), 40, 10),
    };
    std::vector<int> scales = {99};
    extractor.removeBorderKeypoints(image, keypoints, scales);
    ASSERT_EQ(keypoints.size(), 5u);
    const float keptX[] = {20, 79.9f, 50, 50, 13};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(keypoints[k].coordsPixel[0], keptX[k]);
    EXPECT_EQ(scales, (std::vector<int>{8, 8, 8, 8, 0}));
    // The kept ones are kept again.
    std::vector<InterestPoint> again = keypoints;
    extractor.removeBorderKeypoints(image, again, scales);
    EXPECT_EQ(again.size(), keypoints.size());
    // Without scale invariance every keypoint needs 28 pixels.
    std::vector<InterestPoint> unscaled = {keypoint(27, 40, 6), keypoint(28, 40, 6),
                                           keypoint(28, 40, 500)};
    fixed.removeBorderKeypoints(image, unscaled, scales);
    EXPECT_EQ(unscaled.size(), 2u);
    EXPECT_EQ(scales, (std::vector<int>{14, 14}));
}

// The smoothed intensity written out pixel by pixel from its weights.
int directIntensity(const BriskPattern& p, const Image<unsigned char>& image, float keyX,
                    float keyY, int s, int r, int point) {
    const auto& entry = p.at(s, r, point);
    const float xf = entry.x + keyX, yf = entry.y + keyY, sigma = entry.sigma;
    const auto I = [&](int x, int y) {
        return static_cast<long long>(image.data[y * image.width + x]);
    };
    if (sigma < 0.5f) {
        const int x = static_cast<int>(xf), y = static_cast<int>(yf);
        const int rx = static_cast<int>((xf - x) * 1024), ry = static_cast<int>((yf - y) * 1024);
        return static_cast<int>((ry * (rx * I(x + 1, y + 1) + (1024 - rx) * I(x, y + 1)) +
                                 (1024 - ry) * ((1024 - rx) * I(x, y) + rx * I(x + 1, y)) + 512) >>
                                10);
    }
    const auto area = static_cast<float>(4.0 * sigma * sigma);
    const int scaling = static_cast<int>(4194304.0 / area);
    const int scaling2 = static_cast<int>(area * scaling / 1024.0f);
    const int left = static_cast<int>(xf - sigma + 0.5f),
              right = static_cast<int>(xf + sigma + 0.5f);
    const int top = static_cast<int>(yf - sigma + 0.5f),
              bottom = static_cast<int>(yf + sigma + 0.5f);
    const float rl = left - (xf - sigma) + 0.5f, rr = (xf + sigma) - right + 0.5f;
    const float rt = top - (yf - sigma) + 0.5f, rb = (yf + sigma) - bottom + 0.5f;
    const float sc = static_cast<float>(scaling);
    const bool fromTable = (right - left - 1) + (bottom - top - 1) > 2;
    long long sum = 0;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const bool l = x == left, ri = x == right, t = y == top, b = y == bottom;
            long long w = scaling;
            if (l && t)
                w = static_cast<long long>(rl * rt * sc);
            else if (ri && t)
                w = static_cast<long long>(rr * rt * sc);
            else if (ri && b)
                w = static_cast<long long>(rr * rb * sc);
            else if (l && b)
                w = static_cast<long long>(rl * rb * sc);
            else if (t)
                w = static_cast<long long>(rt * sc);
            else if (b)
                w = static_cast<long long>(rb * sc);
            else if (l)
                w = static_cast<long long>(rl * sc);
            else if (ri)
                w = static_cast<long long>(rr * sc);
            // With the table, the bottom corners are sampled up one row and right one column.
            if (fromTable && b && ri)
                sum += w * I(x + 1, y - 1);
            else if (fromTable && b && l)
                sum += w * I(x + 1, y - 1);
            else
                sum += w * I(x, y);
        }
    }
    return static_cast<int>((sum + scaling2 / 2) / scaling2);
}

TEST(BriskDescriptor, SmoothedIntensityAgreesWithItsWeights) {
    const Image<unsigned char> image = grey("camera.png");
    const Image<int> integral = integralOf(image);
    // The standard pattern (boxes) and one with tiny rings (bilinear samples below sigma 0.5).
    const BriskDescriptorExtractor standard(true, true, 1.0f);
    const BriskDescriptorExtractor tiny({0.0f, 0.3f}, {1, 8}, true, true, 5.0f, 6.0f, {});
    std::mt19937 random(17);
    for (const BriskDescriptorExtractor* extractor : {&standard, &tiny}) {
        const BriskPattern& p = extractor->pattern();
        for (int i = 0; i < 3000; ++i) {
            const int s = static_cast<int>(random() % 48), r = static_cast<int>(random() % 512);
            const int point = static_cast<int>(random() % p.points);
            const float margin = static_cast<float>(p.sizeList[s]);
            std::uniform_real_distribution<float> x(margin, image.width - margin - 0.01f),
                y(margin, image.height - margin - 0.01f);
            const float kx = x(random), ky = y(random);
            ASSERT_EQ(extractor->smoothedIntensity(image, integral, kx, ky, s, r, point),
                      directIntensity(p, image, kx, ky, s, r, point))
                << "scale " << s << " rotation " << r << " point " << point << " at " << kx << ","
                << ky;
        }
    }
}

TEST(BriskDescriptor, DescriptorBitsCompareTheShortPairs) {
    const Image<unsigned char> image = grey("camera.png");
    const Image<int> integral = integralOf(image);
    const BriskDescriptorExtractor extractor(true, true, 1.0f);
    const BriskPattern& p = extractor.pattern();
    std::vector<InterestPoint> keypoints = cornersOf(image, 40);
    ASSERT_GT(keypoints.size(), 100u);
    std::vector<InterestPoint> angles = keypoints;
    extractor.computeAngle(image, angles);
    ostrel::Layer<unsigned char> descriptors;
    extractor.compute(image, keypoints, descriptors);
    ASSERT_EQ(keypoints.size(), angles.size());
    ASSERT_EQ(descriptors.width, 64);
    ASSERT_EQ(descriptors.height, static_cast<int>(keypoints.size()));
    for (std::size_t k = 0; k < keypoints.size(); ++k) {
        const InterestPoint& kp = keypoints[k];
        EXPECT_EQ(kp.angle, angles[k].angle);
        const int s = extractor.scaleIndex(kp.size),
                  r = BriskDescriptorExtractor::rotationIndex(kp.angle);
        std::vector<unsigned char> expected(64, 0);
        for (std::uint32_t n = 0; n < p.shortPairCount; ++n) {
            const auto& pair = p.shortPairs[n];
            const float x = kp.coordsPixel[0], y = kp.coordsPixel[1];
            if (extractor.smoothedIntensity(image, integral, x, y, s, r, pair.i) >
                extractor.smoothedIntensity(image, integral, x, y, s, r, pair.j))
                expected[n / 8] |=
                    static_cast<unsigned char>(1 << (n % 8));  // pair 9: byte 1, bit 1
        }
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), descriptors.data + 64 * k))
            << "keypoint " << k;
    }

    // The feature-point form gives the same bytes, appended after what the list held.
    std::vector<ostrel::FeaturePoint> features(1, ostrel::FeaturePoint(3));
    std::vector<InterestPoint> again = keypoints;
    extractor.compute(image, again, features);
    ASSERT_EQ(features.size(), keypoints.size() + 1);
    for (std::size_t k = 0; k < keypoints.size(); ++k) {
        const auto& feature = features[k + 1];
        EXPECT_TRUE(std::equal(feature.descriptor.begin(), feature.descriptor.end(),
                               descriptors.data + 64 * k));
        EXPECT_EQ(feature.descriptor.size(), 64u);
        EXPECT_EQ(feature.response, -1.0);
        EXPECT_EQ(feature.class_id, -1);
    }
}

TEST(BriskDescriptor, OrientationFlags) {
    const Image<unsigned char> image = grey("camera.png");
    std::vector<InterestPoint> keypoints = cornersOf(image, 60);
    ASSERT_FALSE(keypoints.empty());
    // Without rotation invariance the angle is left alone; computeAngle always sets it.
    const BriskDescriptorExtractor upright(false, true, 1.0f);
    std::vector<InterestPoint> kept = keypoints;
    ostrel::Layer<unsigned char> descriptors;
    upright.compute(image, kept, descriptors);
    for (const auto& kp : kept) EXPECT_EQ(kp.angle, -1.0);
    upright.computeAngle(image, kept);
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(),
                            [](const InterestPoint& kp) { return kp.angle != -1.0; }));

    // An all-black image: every sample 0, zero descriptors, angle 0.
    const Image<unsigned char> black(120, 100, nullptr, ostrel::FrameColorSpaceGreyscale);
    const BriskDescriptorExtractor extractor(true, true, 1.0f);
    std::vector<InterestPoint> dark = {keypoint(60, 50, 10), keypoint(40, 40, 12)};
    extractor.compute(black, dark, descriptors);
    ASSERT_EQ(descriptors.height, 2);
    EXPECT_TRUE(std::all_of(descriptors.data, descriptors.data + 128,
                            [](unsigned char b) { return b == 0; }));
    for (const auto& kp : dark) EXPECT_EQ(kp.angle, 0.0);

    // No keypoints: an empty descriptor image, an unchanged feature list.
    std::vector<InterestPoint> none = {keypoint(2, 2, 10)};
    extractor.compute(black, none, descriptors);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(descriptors.height, 0);
    EXPECT_EQ(descriptors.width, 64);
    std::vector<ostrel::FeaturePoint> features;
    extractor.compute(black, none, features);
    EXPECT_TRUE(features.empty());
}

int hamming(const unsigned char* a, const unsigned char* b, int bytes) {
    int bits = 0;
    for (int i = 0; i < bytes; ++i) bits += __builtin_popcount(static_cast<unsigned>(a[i] ^ b[i]));
    return bits;
}

// The same image turned by exactly 90 degrees: rotation invariance keeps the descriptors close.
TEST(BriskDescriptor, QuarterTurnKeepsDescriptorsClose) {
    const Image<unsigned char> image = grey("camera.png");
    const int w = image.width, h = image.height;
    // Turned counter-clockwise: (x, y) goes to (y, w - 1 - x).
    Image<unsigned char> turned(h, w, nullptr, ostrel::FrameColorSpaceGreyscale);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) turned.data[(w - 1 - x) * h + y] = image.data[y * w + x];
    const BriskDescriptorExtractor extractor(true, true, 1.0f);
    std::vector<InterestPoint> original = cornersOf(image, 40);
    std::vector<InterestPoint> moved;
    for (const auto& kp : original)
        moved.push_back(
            keypoint(kp.coordsPixel[1], static_cast<float>(w - 1) - kp.coordsPixel[0], kp.size));
    ostrel::Layer<unsigned char> a, b;
    extractor.compute(image, original, a);
    extractor.compute(turned, moved, b);
    ASSERT_EQ(original.size(), moved.size());
    ASSERT_GT(original.size(), 100u);
    std::vector<int> distances;
    for (int k = 0; k < a.height; ++k)
        distances.push_back(hamming(a.data + 64 * k, b.data + 64 * k, 64));
    std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
    EXPECT_LT(distances[distances.size() / 2], 60);
}

TEST(BriskDescriptor, PatternsThatCannotBeBuiltAreRefused) {
    EXPECT_THROW(BriskDescriptorExtractor(true, true, 0.0f), std::invalid_argument);
    EXPECT_THROW(BriskDescriptorExtractor(true, true, -1.0f), std::invalid_argument);
    EXPECT_THROW(BriskDescriptorExtractor(true, true, std::nanf("")), std::invalid_argument);
    EXPECT_THROW(BriskDescriptorExtractor(true, true, 1e30f), std::invalid_argument);
    const struct {
        std::vector<float> radii;
        std::vector<int> counts;
        std::vector<int> indexList;
    } bad[] = {
        {{0.0f, 3.0f}, {1}, {}},
        {{0.0f, -3.0f}, {1, 8}, {}},
        {{0.0f, std::nanf("")}, {1, 8}, {}},
        {{0.0f, 3.0f}, {1, -8}, {}},
        {{0.0f, 3.0f}, {1, 8}, {0, 1}},                    // too few entries for the short pairs
        {{0.0f, 3.0f}, {1, 8}, std::vector<int>(36, 36)},  // past the 36 pairs
    };
    for (const auto& c : bad)
        EXPECT_THROW(
            BriskDescriptorExtractor(c.radii, c.counts, true, true, 5.85f, 8.2f, c.indexList),
            std::invalid_argument);
    // A permuting index list moves the short pairs.
    std::vector<int> reversed(36);
    for (int k = 0; k < 36; ++k) reversed[k] = 35 - k;
    const BriskDescriptorExtractor plain({0.0f, 3.0f}, {1, 8}, true, true, 100.0f, 200.0f, {});
    const BriskDescriptorExtractor permuted({0.0f, 3.0f}, {1, 8}, true, true, 100.0f, 200.0f,
                                            reversed);
    ASSERT_EQ(plain.pattern().shortPairCount, 36u);
    EXPECT_EQ(plain.descriptorSize(), 16);
    EXPECT_EQ(permuted.pattern().shortPairs[35].i, plain.pattern().shortPairs[0].i);
    EXPECT_EQ(permuted.pattern().shortPairs[35].j, plain.pattern().shortPairs[0].j);
}

}  // namespace
}  // namespace dodizoVoduvavu
