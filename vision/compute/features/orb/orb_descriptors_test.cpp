#include "vision/compute/features/orb/orb_descriptors.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "vision/base/kernel_test_support.h"
#include "vision/compute/features/orb/orb_corners.h"
#include "vision/compute/features/orb/orb_descriptors_paths.h"
#include "vision/compute/features/orb/orb_test_support.h"
#include "vision/compute/kernels/filter_kernels.h"

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace cmp {
namespace {

namespace kt = ostrel::testing;
using kernels::TestRounding;
using kt::Isa;
using testing::GreyImage;

using Descriptor = std::array<unsigned char, 32>;

struct Described {
    std::vector<Descriptor> descriptors;
    std::vector<float> angles, scores;
    std::vector<std::pair<int, int>> scaled;
};

Described describe(const GreyImage& image, const std::vector<unsigned short>& corners, TestRounding rounding,
                   Isa isa = ostrel::kernels::bestIsa(), float scaleX = 1.0f, float scaleY = 1.0f,
                   const std::vector<float>* responseImage = nullptr) {
    const int count = static_cast<int>(corners.size() / 2);
    std::vector<float> noResponses(static_cast<std::size_t>(image.width) * image.height, 0.0f);
    std::vector<unsigned int> words(8 * static_cast<std::size_t>(count));
    std::vector<unsigned short> scaled(2 * static_cast<std::size_t>(count));
    Described out;
    out.angles.resize(count);
    out.scores.resize(count);
    kernels::orbDescriptors(isa, rounding, image.data(), responseImage ? responseImage->data() : noResponses.data(),
                            out.scores.data(), corners.data(), scaled.data(), words.data(), out.angles.data(), count,
                            scaleX, scaleY, image.width);
    out.descriptors.resize(count);
    for (int i = 0; i < count; ++i) {
        std::memcpy(out.descriptors[i].data(), words.data() + 8 * i, 32);
        out.scaled.emplace_back(scaled[2 * i], scaled[2 * i + 1]);
    }
    return out;
}

// Where the descriptor keeps test k: byte 4w + (3 - j), bit t, for k = 32w + 8j + t.
bool testBit(const Descriptor& d, int k) {
    const int w = k / 32, j = k % 32 / 8, t = k % 8;
    return (d[4 * w + 3 - j] >> t & 1) != 0;
}

TEST(OrbPattern, TheLearnedTableInItsPublishedOrder) {
    const int firstFive[20] = {8, -3, 9, 5, 4, 2, 7, -12, -11, 9, -8, 2, 7, -12, 12, -13, 2, -13, 2, 12};
    EXPECT_TRUE(std::equal(firstFive, firstFive + 20, pattern));
    std::uint32_t hash = 2166136261u;  // FNV-1a over every value in order
    int smallest = 0, largest = 0;
    for (int i = 0; i < 1024; ++i) {
        hash = (hash ^ static_cast<std::uint32_t>(pattern[i] & 0xff)) * 16777619u;
        smallest = std::min(smallest, pattern[i]);
        largest = std::max(largest, pattern[i]);
    }
    EXPECT_EQ(hash, 0x28710593u);
    EXPECT_EQ(smallest, -13);
    EXPECT_EQ(largest, 12);
    const int rows[17] = {15, 15, 15, 15, 14, 14, 14, 13, 13, 12, 11, 10, 9, 8, 6, 3, 0};
    EXPECT_TRUE(std::equal(rows, rows + 17, umax));
}

TEST(OrbAngle, QuadrantsAndAxes) {
    const struct {
        int m10, m01;
        float angle;
    } cases[] = {{0, 0, 0.0f},    {100, 0, 0.0f},   {0, 100, 90.0f}, {-100, 0, 180.0f},
                 {0, -100, 270.0f}, {5, 5, 45.0f},  {-5, 5, 135.0f}, {-5, -5, 225.0f}, {5, -5, 315.0f}};
    for (const auto& c : cases) EXPECT_NEAR(kernels::orbAngle(c.m10, c.m01), c.angle, 0.01f) << c.m10 << " " << c.m01;
    EXPECT_EQ(kernels::orbAngle(0, 7), 90.0f);
    EXPECT_EQ(kernels::orbAngle(-7, 0), 180.0f);
    // The polynomial stays within a hundredth of a degree of the arctangent.
    for (int m01 = -300; m01 <= 300; m01 += 7) {
        for (int m10 = -300; m10 <= 300; m10 += 11) {
            double expected = std::atan2(m01, m10) * 180.0 / M_PI;
            if (expected < 0) expected += 360.0;
            const float angle = kernels::orbAngle(m10, m01);
            EXPECT_NEAR(std::remainder(angle - expected, 360.0), 0.0, 0.01) << m10 << " " << m01;
            EXPECT_TRUE(angle >= 0.0f && angle <= 360.0f);
        }
    }
}

// Orientation by the intensity centroid of a patch with one brighter half.
TEST(OrbDescriptors, OrientationFollowsTheBrighterSide) {
    const struct {
        int dx, dy;
        float angle;
    } cases[] = {{1, 0, 0.0f}, {0, 1, 90.0f}, {-1, 0, 180.0f}, {0, -1, 270.0f}};
    for (const auto& c : cases) {
        GreyImage image(64, 64, 40);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if ((x - 32) * c.dx + (y - 32) * c.dy > 0) image.at(x, y) = 200;
        const Described d = describe(image, {32, 32}, TestRounding::Nearest);
        EXPECT_NEAR(std::remainder(d.angles[0] - c.angle, 360.0f), 0.0f, 0.5f) << c.dx << " " << c.dy;
    }
}

TEST(OrbDescriptors, UniformPatchHasAngleZeroAndNoBits) {
    const GreyImage image(48, 48, 123);
    for (const TestRounding rounding : {TestRounding::Nearest, TestRounding::Truncating}) {
        const Described d = describe(image, {24, 24}, rounding);
        EXPECT_EQ(d.angles[0], 0.0f);
        EXPECT_EQ(d.descriptors[0], Descriptor{});
    }
}

// At angle 0 the plain kernel samples the pattern points themselves. Two opposite bright pixels
// keep the moments at 0; the tests whose second point is one of them, and whose first is not,
// are the only ones set, each at its place in the layout.
TEST(OrbDescriptors, BitLayoutAtAngleZero) {
    for (const int k : {0, 31, 32, 100, 255}) {
        const int bx = pattern[4 * k + 2], by = pattern[4 * k + 3];
        GreyImage image(64, 64, 50);
        image.at(32 + bx, 32 + by) = 90;
        image.at(32 - bx, 32 - by) = 90;
        const Described d = describe(image, {32, 32}, TestRounding::Nearest);
        ASSERT_EQ(d.angles[0], 0.0f);
        const auto bright = [&](int x, int y) { return (x == bx && y == by) || (x == -bx && y == -by); };
        for (int test = 0; test < 256; ++test) {
            const bool expected = !bright(pattern[4 * test], pattern[4 * test + 1]) &&
                                  bright(pattern[4 * test + 2], pattern[4 * test + 3]);
            EXPECT_EQ(testBit(d.descriptors[0], test), expected) << "test " << test << " with " << k << " bright";
        }
    }
    // The first test is bit 24 of word 0, bit 0 of byte 3; test 31 bit 7 of byte 0.
    GreyImage image(64, 64, 50);
    image.at(32 + 9, 32 + 5) = 90;
    image.at(32 - 9, 32 - 5) = 90;
    const Described d = describe(image, {32, 32}, TestRounding::Nearest);
    EXPECT_EQ(d.descriptors[0][3] & 1, 1);
    unsigned int word = 0;
    std::memcpy(&word, d.descriptors[0].data(), 4);
    EXPECT_EQ(word >> 24 & 1u, 1u);
}

TEST(OrbDescriptors, RoundingOfRotatedTestPoints) {
    for (const Isa isa : {Isa::Portable, Isa::Sse2, Isa::Avx2}) {
        if (!ostrel::kernels::available(isa)) continue;
        int nearestX[512], nearestY[512], truncX[512], truncY[512];
        // Angle 0: exact pattern points; the truncating rounding moves negative ones toward zero.
        kernels::rotatedTestPoints(isa, TestRounding::Nearest, 0.0f, 1.0f, nearestX, nearestY);
        kernels::rotatedTestPoints(isa, TestRounding::Truncating, 0.0f, 1.0f, truncX, truncY);
        for (int p = 0; p < 512; ++p) {
            ASSERT_EQ(nearestX[p], pattern[2 * p]);
            ASSERT_EQ(nearestY[p], pattern[2 * p + 1]);
            ASSERT_EQ(truncX[p], pattern[2 * p] < 0 ? pattern[2 * p] + 1 : pattern[2 * p]);
            ASSERT_EQ(truncY[p], pattern[2 * p + 1] < 0 ? pattern[2 * p + 1] + 1 : pattern[2 * p + 1]);
        }
        // Halving the points puts odd coordinates on halves: -1.5 goes to -2 or -1, +1.5 to 2.
        kernels::rotatedTestPoints(isa, TestRounding::Nearest, 0.0f, 0.5f, nearestX, nearestY);
        kernels::rotatedTestPoints(isa, TestRounding::Truncating, 0.0f, 0.5f, truncX, truncY);
        const struct {
            int value, nearest, truncating;
        } halves[] = {{-3, -2, -1}, {3, 2, 2}, {-13, -7, -6}, {-1, -1, 0}, {1, 1, 1}, {-2, -1, 0}, {12, 6, 6}};
        for (const auto& h : halves) {
            for (int p = 0; p < 512; ++p) {
                if (pattern[2 * p] != h.value) continue;
                EXPECT_EQ(nearestX[p], h.nearest) << h.value << " " << kt::isaName(isa);
                EXPECT_EQ(truncX[p], h.truncating) << h.value << " " << kt::isaName(isa);
            }
        }
        // -1.2 goes to 0 and -2.6 to -2 when truncating.
        kernels::rotatedTestPoints(isa, TestRounding::Truncating, 0.0f, 0.4f, truncX, truncY);
        kernels::rotatedTestPoints(isa, TestRounding::Nearest, 0.0f, 0.4f, nearestX, nearestY);
        for (int p = 0; p < 512; ++p) {
            if (pattern[2 * p] != -3) continue;
            EXPECT_EQ(truncX[p], 0);
            EXPECT_EQ(nearestX[p], -1);
        }
    }
}

// Patches whose moments put one rotated test point within a rounding step of a half: rounding
// the two products separately lands on one pixel, a fused multiply-add on its neighbour (in one
// of its two forms each). The patch has 200 at the separately rounded sample, 0 at the fused one
// and 100 at the other point of the test, so the bit shows which pixel was read.
TEST(OrbDescriptors, ProductsAreRoundedBeforeTheSum) {
    struct Pixel {
        int u, v, value;
    };
    const struct {
        float angle;
        int test;
        int point;  // the test point at the boundary, 0 first or 1 second
        std::vector<Pixel> patch;
    } cases[] = {
        {199.011398f, 60, 0, {{-9, -11, 100}, {-9, 7, 0}, {-9, 8, 200}, {0, -15, 42}, {0, -4, 1}, {1, 0, 1}, {15, 0, 154}}},
        {230.466644f, 87, 1, {{-15, 0, 38}, {-9, 9, 100}, {-4, 0, 1}, {0, 3, 1}, {0, 15, 11}, {6, -7, 200}, {6, -6, 0}}},
    };
    for (const auto& c : cases) {
        GreyImage image(64, 64, 0);
        for (const Pixel& p : c.patch) image.at(32 + p.u, 32 + p.v) = static_cast<unsigned char>(p.value);
        // The fixture sits on the boundary: some fused form of its rotation rounds elsewhere.
        const float radians = c.angle * 0.017453292f;
        const float s = std::sin(radians), co = std::cos(radians);
        const float px = static_cast<float>(pattern[4 * c.test + 2 * c.point]);
        const float py = static_cast<float>(pattern[4 * c.test + 2 * c.point + 1]);
        const float cx = co * px, sy = s * py, sx = s * px, cy = co * py;
        const std::set<long> separate = {std::lround(cx - sy) * 100 + std::lround(sx + cy)};
        const std::set<long> fused = {std::lround(std::fma(co, px, -sy)) * 100 + std::lround(std::fma(s, px, cy)),
                                      std::lround(std::fma(-s, py, cx)) * 100 + std::lround(std::fma(co, py, sx))};
        ASSERT_TRUE(fused.size() == 2 || fused != separate) << "not a boundary fixture";

        for (const Isa isa : {Isa::Portable, Isa::Sse2, Isa::Avx2}) {
            if (!ostrel::kernels::available(isa)) continue;
            const Described d = describe(image, {32, 32}, TestRounding::Nearest, isa);
            ASSERT_EQ(d.angles[0], c.angle) << kt::isaName(isa);
            // Separately: first 200 < second 100 is false; second 0 is below the first's 100.
            EXPECT_FALSE(testBit(d.descriptors[0], c.test)) << "test " << c.test << " " << kt::isaName(isa);
        }
    }
}

TEST(OrbDescriptors, ScaledCornersScoresAndEmptyLists) {
    GreyImage image(80, 80, 0);
    std::mt19937 random(2);
    image.pixels = kt::randomBytes(image.pixels.size(), random);
    std::vector<float> responseImage(80 * 80, 0.0f);
    responseImage[33 * 80 + 21] = 0.25f;
    responseImage[40 * 80 + 40] = 0.5f;
    const struct {
        float scale;
        std::pair<int, int> first, second;
    } cases[] = {{1.5f, {31, 49}, {60, 60}}, {2.0f, {42, 66}, {80, 80}}, {1.0f, {21, 33}, {40, 40}}};
    for (const auto& c : cases) {
        const Described d =
            describe(image, {21, 33, 40, 40}, TestRounding::Nearest, ostrel::kernels::bestIsa(), c.scale, c.scale, &responseImage);
        EXPECT_EQ(d.scaled[0], c.first) << c.scale;
        EXPECT_EQ(d.scaled[1], c.second) << c.scale;
        EXPECT_EQ(d.scores, (std::vector<float>{0.25f, 0.5f}));
    }
    kt::Guarded<unsigned int> words(8, 7u);
    kt::Guarded<float> angles(1, 7.0f), scores(1, 7.0f);
    kt::Guarded<unsigned short> scaled(2, 7);
    orb_descriptors(image.data(), responseImage.data(), scores.data(), nullptr, scaled.data(), words.data(),
                    angles.data(), 0, 1.0f, 1.0f, 80);
    EXPECT_EQ(words.inside(), std::vector<unsigned int>(8, 7u));
    EXPECT_TRUE(words.intact() && angles.intact() && scores.intact() && scaled.intact());
}

TEST(OrbDescriptors, VectorPathsMatchThePortablePath) {
    std::mt19937 random(13);
    for (const auto& [w, h] : {std::pair{37, 37}, std::pair{38, 41}, std::pair{70, 40}, std::pair{640, 480}}) {
        GreyImage image(w, h, 0);
        image.pixels = kt::randomBytes(image.pixels.size(), random);
        gaussian(image.data(), image.pixels.data(), w, h, 0, 0, 0, 0);
        std::vector<unsigned short> corners;
        for (int i = 0; i < 200; ++i) {
            corners.push_back(static_cast<unsigned short>(18 + random() % (w - 36)));
            corners.push_back(static_cast<unsigned short>(18 + random() % (h - 36)));
        }
        for (const TestRounding rounding : {TestRounding::Nearest, TestRounding::Truncating}) {
            const Described expected = describe(image, corners, rounding, Isa::Portable, 1.5f, 2.25f);
            for (const Isa isa : kt::vectorIsas()) {
                const Described actual = describe(image, corners, rounding, isa, 1.5f, 2.25f);
                EXPECT_EQ(actual.descriptors, expected.descriptors) << w << "x" << h << " " << kt::isaName(isa);
                EXPECT_EQ(actual.angles, expected.angles);
                EXPECT_EQ(actual.scaled, expected.scaled);
            }
        }
    }
}

// The two roundings differ only where a rotated point lands at -0.5 or below on a non-integer.
TEST(OrbDescriptors, TheRoundingVariantsDifferInSomeBits) {
    const auto picture = testing::cameraPicture("left");
    ASSERT_TRUE(picture) << "python3-skimage's pictures are missing";
    GreyImage image(640, 480, 0);
    gaussian(picture->data, image.pixels.data(), 640, 480, 0, 0, 0, 0);
    std::vector<unsigned short> corners(640 * 480);
    const int count = orb_fast(image.data(), corners.data(), 20, 640, 480, 0, 0, 0, 0, nullptr, false);
    ASSERT_GT(count, 100);
    corners.resize(2 * static_cast<std::size_t>(std::min(count, 300)));
    const Described nearest = describe(image, corners, TestRounding::Nearest);
    const Described truncating = describe(image, corners, TestRounding::Truncating);
    EXPECT_EQ(nearest.angles, truncating.angles);
    int differing = 0, bits = 0;
    for (std::size_t i = 0; i < nearest.descriptors.size(); ++i) {
        for (int b = 0; b < 32; ++b) {
            const int x = nearest.descriptors[i][b] ^ truncating.descriptors[i][b];
            bits += __builtin_popcount(static_cast<unsigned>(x));
            differing += x != 0;
        }
    }
    EXPECT_GT(differing, 0);
    EXPECT_LT(bits, static_cast<int>(nearest.descriptors.size()) * 256 / 4);
}

// OpenCV's ORB compares the same learned pairs on its own 7x7 blur of the picture at the angle of
// the keypoint it is given; rounding halves to even there differs from ours only on exact halves.
// A pair out of place in the table would disagree on about half of the keypoints.
TEST(OrbDescriptors, MatchOpenCvOrbOnTheSamePixels) {
    const auto picture = testing::cameraPicture("right");
    ASSERT_TRUE(picture) << "python3-skimage's pictures are missing";
    const cv::Mat mat(480, 640, CV_8UC1, picture->data);
    cv::Mat blurred;
    cv::GaussianBlur(mat, blurred, cv::Size(7, 7), 2, 2, cv::BORDER_REFLECT_101);
    GreyImage image(640, 480, 0);
    std::memcpy(image.pixels.data(), blurred.data, 640 * 480);

    std::vector<unsigned short> corners(640 * 480);
    const int found = orb_fast(image.data(), corners.data(), 12, 640, 480, 40, 40, 40, 40, nullptr, false);
    ASSERT_GT(found, 400);
    corners.resize(2 * 400);
    const Described ours = describe(image, corners, TestRounding::Nearest);
    std::vector<cv::KeyPoint> keypoints;
    for (int i = 0; i < 400; ++i)
        keypoints.emplace_back(cv::Point2f(corners[2 * i], corners[2 * i + 1]), 31.0f, ours.angles[i], 1.0f, 0, i);
    cv::Mat theirs;
    cv::ORB::create(500, 1.2f, 1)->compute(mat, keypoints, theirs);
    ASSERT_EQ(theirs.rows, 400) << "OpenCV kept every keypoint";
    std::vector<int> mismatches(256, 0);
    for (int i = 0; i < 400; ++i) {
        const int row = keypoints[static_cast<std::size_t>(i)].class_id;
        for (int test = 0; test < 256; ++test) {
            const bool opencv = (theirs.at<unsigned char>(i, test / 8) >> (test % 8) & 1) != 0;
            mismatches[test] += opencv != testBit(ours.descriptors[row], test);
        }
    }
    for (int test = 0; test < 256; ++test) EXPECT_LE(mismatches[test], 8) << "test " << test;
}

}  // namespace
}  // namespace cmp
