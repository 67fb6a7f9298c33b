#include "vision/compute/features/orb/orb_corners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "vision/base/kernel_test_support.h"
#include "vision/base/layer.h"
#include "vision/base/layer_views.h"
#include "vision/compute/features/orb/orb_corners_paths.h"
#include "vision/compute/features/orb/orb_test_support.h"
#include "vision/compute/kernels/filter_kernels.h"

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

namespace cmp {
namespace {

namespace kt = ostrel::testing;
using kt::Isa;
using testing::GreyImage;
using Corner = std::pair<int, int>;

constexpr int kCircle[16][2] = {{3, 0},  {3, -1}, {2, -2}, {1, -3}, {0, -3}, {-1, -3}, {-2, -2}, {-3, -1},
                                {-3, 0}, {-3, 1}, {-2, 2}, {-1, 3}, {0, 3},  {1, 3},   {2, 2},   {3, 1}};

std::vector<Corner> cornersOf(const std::vector<unsigned short>& list, int count) {
    std::vector<Corner> corners;
    for (int i = 0; i < count; ++i) corners.emplace_back(list[2 * i], list[2 * i + 1]);
    return corners;
}

struct Margins {
    int left = 0, right = 0, top = 0, bottom = 0;
};

std::vector<Corner> fast(const GreyImage& image, int threshold, Margins m = {}, const FeatureMask* mask = nullptr,
                         bool maskMode = false, bool reference = false) {
    std::vector<unsigned short> list(static_cast<std::size_t>(image.width) * image.height + 2);
    const auto run = reference ? orb_fast_reference : orb_fast;
    const int count = run(image.data(), list.data(), threshold, image.width, image.height, m.left, m.right, m.top,
                          m.bottom, mask, maskMode);
    return cornersOf(list, count);
}

bool contains(const std::vector<Corner>& corners, Corner c) {
    return std::find(corners.begin(), corners.end(), c) != corners.end();
}

// Every 9-pixel arc of the circle, straight from the definition.
std::vector<Corner> bruteForceSegmentTest(const GreyImage& image, int threshold, int x0, int x1, int y0, int y1) {
    std::vector<Corner> corners;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const int c = image.at(x, y);
            bool corner = false;
            for (int start = 0; start < 16 && !corner; ++start) {
                bool bright = true, dark = true;
                for (int k = 0; k < 9; ++k) {
                    const int* d = kCircle[(start + k) % 16];
                    const int p = image.at(x + d[0], y + d[1]);
                    bright = bright && p > c + threshold;
                    dark = dark && p < c - threshold;
                }
                corner = bright || dark;
            }
            if (corner) corners.emplace_back(x, y);
        }
    }
    return corners;
}

// A candidate of `centre` whose circle pixels n with bit n of `ring` set hold `ringValue`; the
// rest of the 64 x 64 image holds `background`.
GreyImage ringImage(int x, int y, unsigned char centre, unsigned ring, unsigned char ringValue, unsigned char background,
                    int width = 64, int height = 64) {
    GreyImage image(width, height, background);
    image.at(x, y) = centre;
    for (int n = 0; n < 16; ++n)
        if (ring >> n & 1u) image.at(x + kCircle[n][0], y + kCircle[n][1]) = ringValue;
    return image;
}

unsigned arc(int first, int length) {
    unsigned bits = 0;
    for (int k = 0; k < length; ++k) bits |= 1u << ((first + k) % 16);
    return bits;
}

TEST(OrbFast, SegmentTestCases) {
    const struct {
        const char* what;
        GreyImage image;
        int threshold;
        bool corner;
    } cases[] = {
        {"arc of 9 brighter", ringImage(32, 32, 100, arc(0, 9), 200, 100), 20, true},
        {"arc of 8 brighter", ringImage(32, 32, 100, arc(0, 8), 200, 100), 20, false},
        {"arc of 9 wrapping 15 -> 0", ringImage(32, 32, 100, arc(12, 9), 200, 100), 20, true},
        {"arc of 9 darker", ringImage(32, 32, 100, arc(5, 9), 10, 100), 20, true},
        {"difference equal to the threshold", ringImage(32, 32, 100, arc(0, 16), 120, 100), 20, false},
        {"one above the threshold", ringImage(32, 32, 100, arc(0, 16), 121, 100), 20, true},
        {"250 + 10 is not clamped: never brighter", ringImage(32, 32, 250, arc(0, 16), 255, 250), 10, false},
        {"250 with a darker ring", ringImage(32, 32, 250, arc(0, 16), 0, 250), 10, true},
        {"two arcs of 8 of both senses", ringImage(32, 32, 100, arc(0, 8), 200, 0), 20, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(contains(fast(c.image, c.threshold), {32, 32}), c.corner) << c.what;
        EXPECT_EQ(contains(fast(c.image, c.threshold, {}, nullptr, false, true), {32, 32}), c.corner) << c.what;
    }
}

TEST(OrbFast, UniformImagesHaveNoCornersAtAnyThreshold) {
    for (const int value : {0, 77, 255}) {
        const GreyImage image(64, 48, static_cast<unsigned char>(value));
        for (const int threshold : {0, 1, 20, 255, 300}) {
            EXPECT_TRUE(fast(image, threshold).empty()) << value << " " << threshold;
            EXPECT_TRUE(fast(image, threshold, {}, nullptr, false, true).empty()) << value << " " << threshold;
        }
    }
}

// One dark pixel on a lighter background is the only corner; moving it shows which columns and
// rows each kernel examines.
TEST(OrbFast, DetectionWindowAndGroupsOfEight) {
    const struct {
        int width, x, y;
        Margins margins;
        bool vector, reference;
    } cases[] = {
        {64, 20, 20, {}, true, true},    {64, 43, 43, {}, true, true},   {64, 19, 30, {}, false, false},
        {64, 44, 30, {}, false, false},  {64, 30, 19, {}, false, false}, {64, 30, 44, {}, false, false},
        {61, 35, 30, {}, true, true},    {61, 36, 30, {}, false, true},  {61, 40, 30, {}, false, true},
        {61, 41, 30, {}, false, false},
        // Left and right margins round toward zero to multiples of 8; top and bottom do not.
        {96, 28, 40, {13, 0, 0, 0}, true, true},  {96, 27, 40, {13, 0, 0, 0}, false, false},
        {96, 75, 40, {0, -5, 0, 0}, true, true},  {96, 76, 40, {0, -5, 0, 0}, false, false},
        {96, 40, 33, {0, 0, 13, 0}, true, true},  {96, 40, 32, {0, 0, 13, 0}, false, false},
        {96, 40, 62, {0, 0, 0, 13}, true, true},  {96, 40, 63, {0, 0, 0, 13}, false, false},
        {64, 30, 30, {0, 0, 30, 0}, false, false},  // empty row range
        // Margins below 0 count as 0: the window keeps its 20-pixel border.
        {96, 12, 40, {-8, 0, 0, 0}, false, false},  {96, 20, 40, {-8, 0, 0, 0}, true, true},
        {96, 80, 40, {0, -16, 0, 0}, false, false}, {96, 75, 40, {0, -16, 0, 0}, true, true},
        {96, 40, 17, {0, 0, -3, 0}, false, false},  {96, 40, 20, {0, 0, -3, 0}, true, true},
        {96, 40, 78, {0, 0, 0, -5}, false, false},  {96, 40, 75, {0, 0, 0, -5}, true, true},
    };
    for (const auto& c : cases) {
        const GreyImage image = ringImage(c.x, c.y, 0, 0, 0, 90, c.width, c.width == 96 ? 96 : 64);
        const Corner corner{c.x, c.y};
        EXPECT_EQ(contains(fast(image, 10, c.margins), corner), c.vector) << c.width << " at " << c.x << "," << c.y;
        EXPECT_EQ(contains(fast(image, 10, c.margins, nullptr, false, true), corner), c.reference)
            << c.width << " at " << c.x << "," << c.y;
    }
}

TEST(OrbFast, MaskModes) {
    const GreyImage image = ringImage(32, 32, 0, 0, 0, 90);
    const struct {
        unsigned char value;
        bool binaryMode, kept;
    } cases[] = {{0, false, true},    {31, false, true},  {224, false, true}, {255, false, true}, {32, false, false},
                 {223, false, false}, {128, false, false}, {0, true, false},   {1, true, true},    {255, true, true}};
    for (const auto& c : cases) {
        // Only the candidate's own mask pixel decides.
        ostrel::Layer<unsigned char> maskPixels(64, 64, nullptr, ostrel::FrameColorSpaceGreyscale);
        std::fill(maskPixels.data, maskPixels.data + 64 * 64, static_cast<unsigned char>(c.binaryMode ? 0 : 128));
        *maskPixels.ptr(32, 32) = c.value;
        const ostrel::ScaledSubImage<unsigned char> mask(maskPixels, 1.0f);
        for (const bool reference : {false, true})
            EXPECT_EQ(contains(fast(image, 10, {}, &mask, c.binaryMode, reference), {32, 32}), c.kept)
                << int{c.value} << (c.binaryMode ? " binary" : " band");
    }
    // A view without pixels is no mask.
    const ostrel::ScaledSubImage<unsigned char> empty;
    EXPECT_TRUE(contains(fast(image, 10, {}, &empty, true), {32, 32}));
}

// The corner list has room for (height x width) / 2 corners; a pattern whose every candidate is a
// corner at threshold 0 would overrun it.
TEST(OrbFast, StopsAtTheCornerListCapacity) {
    std::mt19937 random(3);
    GreyImage image(96, 96, 0);
    image.pixels = kt::randomBytes(image.pixels.size(), random);
    const int all = static_cast<int>(fast(image, 0, {}, nullptr, false, true).size());
    ASSERT_GT(all, 100);
    for (const Isa isa : {Isa::Portable, Isa::Sse2}) {
        if (!ostrel::kernels::available(isa)) continue;
        kt::Guarded<unsigned short> list(200, 0xabcd);
        EXPECT_EQ(kernels::orbFast(isa, image.data(), list.data(), 100, 0, 96, 96, 0, 0, 0, 0, nullptr, false), 100);
        EXPECT_TRUE(list.intact());
        std::vector<unsigned short> whole(2 * static_cast<std::size_t>(all) + 2);
        kernels::orbFast(isa, image.data(), whole.data(), all, 0, 96, 96, 0, 0, 0, 0, nullptr, false);
        EXPECT_TRUE(std::equal(list.data(), list.data() + 200, whole.data())) << "the first 100 in order";
    }
    // The public kernels take the capacity from the image size.
    GreyImage narrow(44, 44, 0);
    narrow.pixels = kt::randomBytes(narrow.pixels.size(), random);
    kt::Guarded<unsigned short> list(44 * 44 / 2 * 2, 0xabcd);
    orb_fast_reference(narrow.data(), list.data(), 0, 44, 44, -40, -40, -17, -17, nullptr, false);
    EXPECT_TRUE(list.intact());
}

// Whatever the margins, every corner leaves the score and the descriptor patch inside the image
// (the vectors hold exactly the image, so AddressSanitizer sees any read beyond it).
TEST(OrbFast, NegativeMarginsKeepTheBorderTheScoresNeed) {
    std::mt19937 random(5);
    GreyImage image(72, 56, 0);
    image.pixels = kt::randomBytes(image.pixels.size(), random);
    for (const bool reference : {false, true}) {
        const std::vector<Corner> corners = fast(image, 5, {-100, -100, -100, -100}, nullptr, false, reference);
        ASSERT_FALSE(corners.empty());
        std::vector<unsigned short> list;
        for (const auto& [x, y] : corners) {
            EXPECT_TRUE(x >= 20 && x < 72 - 20 && y >= 20 && y < 56 - 20) << x << "," << y;
            list.push_back(static_cast<unsigned short>(x));
            list.push_back(static_cast<unsigned short>(y));
        }
        std::vector<float> responses(image.pixels.size());
        orb_response(image.data(), list.data(), responses.data(), static_cast<int>(corners.size()), image.width);
    }
}

std::vector<Margins> someMargins() { return {{}, {13, -5, 13, 2}, {8, 16, 0, 0}, {-3, 7, 1, 5}}; }

TEST(OrbFast, VectorPathsMatchThePortablePath) {
    std::mt19937 random(11);
    for (const auto& [w, h] : kt::kernelSizes()) {
        GreyImage image(w, h, 0);
        image.pixels = kt::randomBytes(image.pixels.size(), random);
        // Smooth noise has the corners of real pictures; raw noise has many more.
        std::vector<unsigned char> blurred = image.pixels;
        gaussian(image.data(), blurred.data(), w, h, 0, 0, 0, 0);
        for (const auto* pixels : {&image.pixels, &blurred}) {
            for (const int threshold : {0, 7, 40, 255, 300, -3}) {
                const Margins m = someMargins()[random() % 4];
                const std::size_t room = static_cast<std::size_t>(w) * h + 2;
                std::vector<unsigned short> expected(room), actual(room);
                const int capacity = w * h / 2;
                const int n = kernels::orbFast(Isa::Portable, pixels->data(), expected.data(), capacity, threshold, w,
                                               h, m.left, m.right, m.top, m.bottom, nullptr, false);
                for (const Isa isa : kt::vectorIsas()) {
                    ASSERT_EQ(kernels::orbFast(isa, pixels->data(), actual.data(), capacity, threshold, w, h, m.left,
                                               m.right, m.top, m.bottom, nullptr, false),
                              n)
                        << w << "x" << h << " threshold " << threshold << " " << kt::isaName(isa);
                    ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + 2 * n, actual.begin()))
                        << w << "x" << h << " threshold " << threshold << " " << kt::isaName(isa);
                }
            }
        }
    }
}

// On real pictures, blurred as the extractors blur them and as they are, the reference finds
// exactly the corners of the plain definition, and the vector kernel those of whole groups.
TEST(OrbFast, RealPicturesMatchTheSegmentTestDefinition) {
    const auto picture = testing::cameraPicture("left");
    ASSERT_TRUE(picture) << "python3-skimage's pictures are missing";
    GreyImage raw(640, 480, 0);
    std::copy(picture->data, picture->data + 640 * 480, raw.pixels.begin());
    GreyImage blurred = raw;
    gaussian(raw.data(), blurred.pixels.data(), 640, 480, 0, 0, 0, 0);
    for (const GreyImage* image : {&raw, &blurred}) {
        for (const int threshold : {6, 20, 45}) {
            const std::vector<Corner> reference = fast(*image, threshold, {}, nullptr, false, true);
            EXPECT_EQ(reference, bruteForceSegmentTest(*image, threshold, 20, 620, 20, 460)) << threshold;
            EXPECT_EQ(fast(*image, threshold), reference) << "640 - 40 is a multiple of 8";
            const std::vector<Corner> inset = bruteForceSegmentTest(*image, threshold, 36, 620 - 24, 37, 460 - 9);
            EXPECT_EQ(fast(*image, threshold, {17, 29, 17, 9}, nullptr, false, true), inset);
            ASSERT_GT(reference.size(), 200u);
        }
    }
}

TEST(OrbFast, RealPicturesMatchOpenCvFastWithoutSuppression) {
    const auto picture = testing::cameraPicture("right");
    ASSERT_TRUE(picture) << "python3-skimage's pictures are missing";
    GreyImage image(640, 480, 0);
    std::copy(picture->data, picture->data + 640 * 480, image.pixels.begin());
    const cv::Mat mat(480, 640, CV_8UC1, image.pixels.data());
    for (const int threshold : {6, 20, 45}) {
        std::vector<cv::KeyPoint> keypoints;
        cv::FAST(mat, keypoints, threshold, false, cv::FastFeatureDetector::TYPE_9_16);
        std::set<Corner> expected;
        for (const cv::KeyPoint& k : keypoints) {
            const int x = static_cast<int>(k.pt.x), y = static_cast<int>(k.pt.y);
            if (x >= 20 && x < 620 && y >= 20 && y < 460) expected.insert({x, y});
        }
        const std::vector<Corner> ours = fast(image, threshold);
        EXPECT_EQ(std::set<Corner>(ours.begin(), ours.end()), expected) << threshold;
        EXPECT_EQ(ours.size(), expected.size());
    }
}

// Sobel sums straight from the definition, then the score's float expression.
float definitionScore(const GreyImage& image, int x, int y) {
    std::int64_t a = 0, b = 0, c = 0;
    for (int v = y - 3; v <= y + 3; ++v) {
        for (int u = x - 3; u <= x + 2; ++u) {
            const auto I = [&](int du, int dv) { return int{image.at(u + du, v + dv)}; };
            const int gx = I(1, -1) - I(-1, -1) + 2 * (I(1, 0) - I(-1, 0)) + I(1, 1) - I(-1, 1);
            const int gy = I(-1, 1) - I(-1, -1) + 2 * (I(0, 1) - I(0, -1)) + I(1, 1) - I(1, -1);
            a += gx * gx;
            b += gy * gy;
            c += gx * gy;
        }
    }
    const float fa = static_cast<float>(a), fb = static_cast<float>(b), fc = static_cast<float>(c);
    const float d = fa - fb;
    const float e = fc * 4.0f;
    const float root = std::sqrt(d * d + e * fc);
    const float sum = fa + fb;
    const float half = (sum - root) * 0.5f;
    return half * 1.9615689e-8f;
}

TEST(OrbResponse, StepEdgesScoreZeroAndCornersAboveZero) {
    GreyImage vertical(32, 32, 0), horizontal(32, 32, 0), quadrant(32, 32, 0);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            vertical.at(x, y) = x >= 16 ? 255 : 0;
            horizontal.at(x, y) = y >= 16 ? 200 : 10;
            quadrant.at(x, y) = x >= 16 && y >= 16 ? 255 : 0;
        }
    }
    const std::vector<unsigned short> corners = {16, 16, 15, 12, 17, 20};
    for (const auto* image : {&vertical, &horizontal}) {
        std::vector<float> responses(32 * 32, -1.0f);
        orb_response(image->data(), corners.data(), responses.data(), 3, 32);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(responses[corners[2 * i + 1] * 32 + corners[2 * i]], 0.0f);
    }
    std::vector<float> responses(32 * 32, -1.0f);
    orb_response(quadrant.data(), corners.data(), responses.data(), 1, 32);
    EXPECT_GT(responses[16 * 32 + 16], 0.0f);
    EXPECT_EQ(responses[16 * 32 + 16], definitionScore(quadrant, 16, 16));
    EXPECT_EQ(std::count(responses.begin(), responses.end(), -1.0f), 32 * 32 - 1) << "only listed cells are written";
}

TEST(OrbResponse, VectorPathsAndReferenceMatchTheDefinition) {
    std::mt19937 random(5);
    for (const auto& [w, h] : {std::pair{9, 9}, std::pair{31, 17}, std::pair{70, 40}, std::pair{640, 480}}) {
        GreyImage image(w, h, 0);
        image.pixels = kt::randomBytes(image.pixels.size(), random);
        std::vector<unsigned short> corners;
        for (int i = 0; i < 300; ++i) {
            corners.push_back(static_cast<unsigned short>(4 + random() % (w - 8)));
            corners.push_back(static_cast<unsigned short>(4 + random() % (h - 8)));
        }
        const int count = static_cast<int>(corners.size() / 2);
        std::vector<float> expected(image.pixels.size(), 0.0f), actual = expected, reference = expected;
        for (int i = 0; i < count; ++i)
            expected[corners[2 * i + 1] * w + corners[2 * i]] = definitionScore(image, corners[2 * i], corners[2 * i + 1]);
        orb_response_reference(image.data(), corners.data(), reference.data(), count, w);
        EXPECT_EQ(reference, expected) << w << "x" << h;
        for (const Isa isa : kt::vectorIsas()) {
            std::fill(actual.begin(), actual.end(), 0.0f);
            kernels::orbResponse(isa, image.data(), corners.data(), actual.data(), count, w);
            EXPECT_EQ(actual, expected) << w << "x" << h << " " << kt::isaName(isa);
        }
    }
}

struct Scored {
    int x, y;
    float score;
};

std::vector<Corner> nonmax(const std::vector<Scored>& candidates, int radius, int cap, int width = 64, int height = 64) {
    std::vector<float> responses(static_cast<std::size_t>(width) * height, -5.0f);
    std::vector<unsigned short> list, output(2 * candidates.size() + 2, 0);
    for (const Scored& c : candidates) {
        list.push_back(static_cast<unsigned short>(c.x));
        list.push_back(static_cast<unsigned short>(c.y));
        responses[static_cast<std::size_t>(c.y) * width + c.x] = c.score;
    }
    const int n = orb_nonmax(list.data(), responses.data(), output.data(), static_cast<int>(candidates.size()), radius,
                             width, height, cap);
    return cornersOf(output, n);
}

TEST(OrbNonmax, SuppressionRadiusAndCap) {
    // Neighbours at distances 3 and 4 of the best candidate.
    const std::vector<Scored> cluster = {{30, 30, 0.2f}, {33, 30, 0.9f}, {37, 30, 0.5f}, {20, 25, 0.7f},
                                         {21, 26, 0.1f}, {40, 40, 0.3f}, {33, 27, 0.05f}};
    const struct {
        int radius, cap;
        std::vector<Corner> kept;
    } cases[] = {
        {3, 0, {{33, 30}, {20, 25}, {37, 30}, {40, 40}}},
        {4, 0, {{33, 30}, {20, 25}, {40, 40}}},
        {3, 2, {{33, 30}, {20, 25}}},
        {-1, 5, {{33, 30}, {20, 25}, {37, 30}, {40, 40}, {30, 30}}},
        {-1, 0, {{33, 30}, {20, 25}, {37, 30}, {40, 40}, {30, 30}, {21, 26}, {33, 27}}},
        {0, 0, {{33, 30}, {20, 25}, {37, 30}, {40, 40}, {30, 30}, {21, 26}, {33, 27}}},
        {0, 100, {{33, 30}, {20, 25}, {37, 30}, {40, 40}, {30, 30}, {21, 26}, {33, 27}}},
    };
    for (const auto& c : cases) EXPECT_EQ(nonmax(cluster, c.radius, c.cap), c.kept) << c.radius << " " << c.cap;
    EXPECT_TRUE(nonmax({}, 3, 0).empty());
}

TEST(OrbNonmax, SortsInPlaceWithTiesInDetectionOrder) {
    std::vector<float> responses(64 * 64, 0.0f);
    std::vector<unsigned short> list = {5, 9, 6, 2, 7, 9, 1, 1};
    responses[9 * 64 + 5] = 0.5f;
    responses[2 * 64 + 6] = 0.5f;
    responses[9 * 64 + 7] = 0.75f;
    responses[1 * 64 + 1] = 0.5f;
    std::vector<unsigned short> output(8, 0);
    EXPECT_EQ(orb_nonmax(list.data(), responses.data(), output.data(), 4, -1, 64, 64, 0), 4);
    EXPECT_EQ(list, (std::vector<unsigned short>{7, 9, 1, 1, 6, 2, 5, 9}));
    EXPECT_EQ(output, list);
}

// Long lists (a camera level has thousands of candidates) sort like short ones: by descending
// score, ties in row-major order, negative and zero scores included.
TEST(OrbNonmax, LongListsInScoreOrder) {
    std::mt19937 random(17);
    const int width = 640, height = 480;
    for (const int count : {255, 256, 3000}) {
        std::vector<Scored> candidates;
        std::set<std::pair<int, int>> used;
        const float scores[] = {0.0f, -1e-9f, 0.5f, 1e-3f, -0.0f, 2.0f};
        while (static_cast<int>(candidates.size()) < count) {
            const int x = static_cast<int>(random() % width), y = static_cast<int>(random() % height);
            if (!used.insert({x, y}).second) continue;
            const float score = random() % 3 == 0 ? scores[random() % 6] : static_cast<float>(random() % 1000) * 1e-4f;
            candidates.push_back({x, y, score});
        }
        std::vector<Scored> expected = candidates;
        std::sort(expected.begin(), expected.end(), [](const Scored& a, const Scored& b) {
            if (a.score != b.score) return a.score > b.score;
            return std::make_pair(a.y, a.x) < std::make_pair(b.y, b.x);
        });
        std::vector<Corner> order;
        for (const Scored& c : expected) order.emplace_back(c.x, c.y);
        EXPECT_EQ(nonmax(candidates, -1, 0, width, height), order) << count;
    }
}

// A radius above the 20-pixel border reaches past the image; its squares are clipped.
TEST(OrbNonmax, LargeRadiiStayInsideTheImage) {
    const std::vector<Scored> candidates = {{0, 0, 1.0f}, {63, 47, 0.9f}, {2, 46, 0.8f}, {60, 1, 0.7f}};
    EXPECT_EQ(nonmax(candidates, 1000, 0, 64, 48), (std::vector<Corner>{{0, 0}}));
    EXPECT_EQ(nonmax(candidates, 50, 0, 64, 48), (std::vector<Corner>{{0, 0}, {63, 47}}));
    EXPECT_EQ(nonmax(candidates, 2147483647, 0, 64, 48), (std::vector<Corner>{{0, 0}}));
}

}  // namespace
}  // namespace cmp
