#include "vision/compute/kernels/filter_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "vision/base/image_test_material.h"
#include "vision/base/kernel_test_support.h"
#include "vision/base/layer.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/engine/scratch_buffer.h"
#include "vision/compute/kernels/filter_kernels_paths.h"

namespace cmp {
namespace {

namespace kt = ostrel::testing;

using kt::Guarded;
using kt::Isa;

struct Margins {
    int left, right, top, bottom;
};

// A written rectangle: rows [top, bottom), columns [left, right); empty when nothing is written.
struct Rect {
    int top, bottom, left, right;
    friend bool operator==(const Rect&, const Rect&) = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "rows [" << r.top << ", " << r.bottom << ") columns [" << r.left << ", " << r.right << ")";
}

// The pixels a kernel writes: it runs on outputs filled with two different values; the pixels
// that end equal were written. The written set must be one rectangle (or nothing).
template <typename T, typename Run>
Rect writtenRectangle(int w, int h, Run run) {
    std::vector<T> first(static_cast<std::size_t>(w) * h, T(91)), second(first.size(), T(-77));
    run(first.data());
    run(second.data());
    Rect r{h, 0, w, 0};
    std::size_t count = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            if (first[i] != second[i]) continue;
            ++count;
            r = {std::min(r.top, y), std::max(r.bottom, y + 1), std::min(r.left, x), std::max(r.right, x + 1)};
        }
    }
    if (count == 0) return {0, 0, 0, 0};
    EXPECT_EQ(count, static_cast<std::size_t>(r.bottom - r.top) * (r.right - r.left)) << "not one rectangle";
    return r;
}

std::vector<unsigned char> randomImage(int w, int h, std::mt19937& random) {
    return kt::randomBytes(static_cast<std::size_t>(w) * h, random);
}

TEST(GaussianBlur, WritesExactlyItsRectangle) {
    const struct {
        int w, h;
        Margins margins;
        Rect written;
    } cases[] = {
        {640, 480, {0, 0, 0, 0}, {2, 478, 2, 638}},
        {640, 480, {30, 30, 10, 10}, {10, 472, 26, 614}},
        {640, 480, {9, 0, 0, 5}, {2, 477, 6, 638}},
        {640, 480, {8, 0, 100, 4}, {100, 478, 2, 638}},
        {642, 20, {0, 0, 0, 0}, {2, 18, 2, 638}},  // only whole groups of four columns
        {11, 5, {0, 0, 0, 0}, {2, 3, 2, 6}},
        {8, 5, {0, 0, 0, 0}, {2, 3, 2, 6}},
        {7, 40, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {40, 4, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {64, 64, {70, 0, 0, 0}, {0, 0, 0, 0}},  // margins larger than the image
        {64, 64, {0, 0, 0, 70}, {0, 0, 0, 0}},
        {64, 64, {-9, -9, -9, -9}, {2, 62, 2, 62}},
    };
    std::mt19937 random(7);
    for (const auto& c : cases) {
        const std::vector<unsigned char> src = randomImage(c.w, c.h, random);
        const Margins m = c.margins;
        EXPECT_EQ(writtenRectangle<unsigned char>(c.w, c.h, [&](unsigned char* dst) {
                      gaussian(src.data(), dst, c.w, c.h, m.left, m.right, m.top, m.bottom);
                  }),
                  c.written)
            << c.w << "x" << c.h << " margins " << m.left << " " << m.right << " " << m.top << " " << m.bottom;
    }
    // The reference covers rows [max(top, 2), height - max(bottom, 2)) of the same columns.
    const std::vector<unsigned char> src = randomImage(640, 480, random);
    EXPECT_EQ(writtenRectangle<unsigned char>(640, 480, [&](unsigned char* dst) {
                  gaussian_reference(src.data(), dst, 640, 480, 30, 30, 10, 10);
              }),
              (Rect{10, 470, 26, 614}));
}

TEST(GaussianBlur, ConstantImagesTruncateTheirSingleSum) {
    const struct {
        unsigned char value, blurred;
    } cases[] = {{200, 200}, {128, 127}, {1, 0}, {0, 0}};
    for (const auto& c : cases) {
        const std::vector<unsigned char> src(24 * 9, c.value);
        std::vector<unsigned char> dst(src.size(), 33);
        gaussian(src.data(), dst.data(), 24, 9, 0, 0, 0, 0);
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < 24; ++x) {
                const bool inside = y >= 2 && y < 7 && x >= 2 && x < 22;
                ASSERT_EQ(dst[y * 24 + x], inside ? c.blurred : 33) << int{c.value} << " at " << x << "," << y;
            }
        }
    }
}

// An impulse spreads as the outer product of the taps: the centre keeps trunc(w0 * w0 * 255).
TEST(GaussianBlur, ImpulseSpreadsSymmetrically) {
    std::vector<unsigned char> src(16 * 16, 0);
    src[8 * 16 + 8] = 255;
    std::vector<unsigned char> dst(src.size(), 0);
    gaussian(src.data(), dst.data(), 16, 16, 0, 0, 0, 0);
    EXPECT_EQ(dst[8 * 16 + 8], 38);  // 0.3884328^2 * 255 = 38.47
    for (int d = -2; d <= 2; ++d) {
        for (int e = -2; e <= 2; ++e) {
            EXPECT_EQ(dst[(8 + d) * 16 + 8 + e], dst[(8 + e) * 16 + 8 + d]);
            EXPECT_EQ(dst[(8 + d) * 16 + 8 + e], dst[(8 - d) * 16 + 8 - e]);
        }
    }
    EXPECT_EQ(dst[5 * 16 + 8], 0);
    EXPECT_EQ(dst[8 * 16 + 11], 0);
}

TEST(GaussianBlur, InPlaceEqualsSeparateOutput) {
    std::mt19937 random(9);
    for (const auto& [w, h] : {std::pair{37, 23}, std::pair{640, 480}}) {
        const std::vector<unsigned char> src = randomImage(w, h, random);
        for (const Margins m : {Margins{0, 0, 0, 0}, Margins{13, 6, 3, 9}}) {
            std::vector<unsigned char> separate = src, inPlace = src, reference = src;
            gaussian(src.data(), separate.data(), w, h, m.left, m.right, m.top, m.bottom);
            gaussian(inPlace.data(), inPlace.data(), w, h, m.left, m.right, m.top, m.bottom);
            EXPECT_EQ(inPlace, separate) << w << "x" << h;
            std::vector<unsigned char> referenceSeparate = src;
            gaussian_reference(src.data(), referenceSeparate.data(), w, h, m.left, m.right, m.top, m.bottom);
            gaussian_reference(reference.data(), reference.data(), w, h, m.left, m.right, m.top, m.bottom);
            EXPECT_EQ(reference, referenceSeparate) << w << "x" << h;
        }
    }
}

TEST(Gradients, WriteRowsAndColumnsOneToSizeMinusThree) {
    const struct {
        int w, h;
        Rect written;
    } cases[] = {{5, 5, {1, 2, 1, 2}}, {16, 9, {1, 6, 1, 13}}, {70, 40, {1, 37, 1, 67}},
                 {4, 10, {0, 0, 0, 0}}, {10, 4, {0, 0, 0, 0}}, {1, 1, {0, 0, 0, 0}}};
    std::mt19937 random(13);
    for (const auto& c : cases) {
        const std::vector<unsigned char> src = randomImage(c.w, c.h, random);
        std::vector<short> other(src.size());
        EXPECT_EQ(writtenRectangle<short>(c.w, c.h, [&](short* gx) { scharr(src.data(), gx, other.data(), c.w, c.h); }),
                  c.written) << "gx " << c.w << "x" << c.h;
        EXPECT_EQ(writtenRectangle<short>(c.w, c.h, [&](short* gy) { scharr(src.data(), other.data(), gy, c.w, c.h); }),
                  c.written) << "gy " << c.w << "x" << c.h;
        EXPECT_EQ(writtenRectangle<short>(c.w, c.h, [&](short* lap) { laplacian(src.data(), lap, c.w, c.h); }),
                  c.written) << "Laplacian " << c.w << "x" << c.h;
        float mean = 0, variance = 0;
        EXPECT_EQ(writtenRectangle<short>(c.w, c.h, [&](short* lap) {
                      laplacian_mean_variance(src.data(), lap, mean, variance, c.w, c.h);
                  }),
                  c.written) << "statistics " << c.w << "x" << c.h;
    }
}

TEST(Gradients, VerticalStepEdge) {
    constexpr int w = 20, h = 8;
    std::vector<unsigned char> src(w * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x) src[y * w + x] = 255;
    std::vector<short> gx(src.size(), 0), gy(src.size(), 0);
    scharr(src.data(), gx.data(), gy.data(), w, h);
    for (int y = 1; y < h - 3; ++y) {
        for (int x = 1; x < w - 3; ++x) {
            const bool nextToEdge = x == w / 2 - 1 || x == w / 2;
            EXPECT_EQ(gx[y * w + x], nextToEdge ? 4080 : 0) << x << "," << y;
            EXPECT_EQ(gy[y * w + x], 0) << x << "," << y;
        }
    }
}

TEST(Laplacian, ImpulseAndItsStatistics) {
    constexpr int w = 12, h = 12;
    std::vector<unsigned char> src(w * h, 0);
    src[5 * w + 5] = 100;
    std::vector<short> lap(src.size(), 0);
    float mean = -1, variance = -1;
    const float result = laplacian_mean_variance(src.data(), lap.data(), mean, variance, w, h);
    EXPECT_EQ(lap[5 * w + 5], -400);
    for (const int i : {4 * w + 5, 6 * w + 5, 5 * w + 4, 5 * w + 6}) EXPECT_EQ(lap[i], 100);
    // Magnitudes 255 (capped from 400) and four times 100 over the 8 x 8 window.
    EXPECT_EQ(mean, 655.0f / 64.0f);
    EXPECT_EQ(variance, 105025.0f / 64.0f - (655.0f / 64.0f) * (655.0f / 64.0f));
    EXPECT_EQ(result, variance);
}

TEST(Laplacian, FlatAndTooSmallImagesGiveZeroStatistics) {
    const struct {
        int w, h;
        unsigned char value;
    } cases[] = {{40, 30, 128}, {5, 5, 7}, {40, 4, 9}, {4, 40, 9}, {0, 0, 0}};
    for (const auto& c : cases) {
        std::mt19937 random(c.w);
        std::vector<unsigned char> src(static_cast<std::size_t>(c.w) * c.h, c.value);
        if (c.h < 5 || c.w < 5) src = randomImage(c.w, c.h, random);
        Guarded<short> lap(src.size(), 555);
        float mean = -1, variance = -1;
        EXPECT_EQ(laplacian_mean_variance(src.data(), lap.data(), mean, variance, c.w, c.h), 0.0f);
        EXPECT_EQ(mean, 0.0f) << c.w << "x" << c.h;
        EXPECT_EQ(variance, 0.0f) << c.w << "x" << c.h;
        EXPECT_TRUE(lap.intact());
        if (c.h < 5 || c.w < 5) {
            EXPECT_EQ(lap.inside(), std::vector<short>(src.size(), 555));
        }
    }
}

// The squares go to four lanes per group of eight columns (lane j: columns j, then j + 4), the
// columns past the last group to one more sum; lanes are summed pairwise, then the rest added.
// On a large textured image that order rounds differently from one raster-order sum.
TEST(Laplacian, VarianceKeepsTheFourLaneOrder) {
    std::mt19937 random(17);
    constexpr int w = 645, h = 483;  // 641 columns per row: 80 groups and one more column
    const std::vector<unsigned char> src = randomImage(w, h, random);
    std::vector<short> lap(src.size());
    float mean = 0, variance = 0;
    laplacian_mean_variance(src.data(), lap.data(), mean, variance, w, h);

    std::array<float, 4> lanes{};
    float rest = 0, raster = 0;
    long long sum = 0;
    for (int y = 1; y <= h - 4; ++y) {
        for (int x = 1; x <= w - 4; ++x) {
            const int value = lap[y * w + x];
            const int m = std::min(value < 0 ? -value : value, 255);
            const float square = static_cast<float>(m * m);
            sum += m;
            raster += square;
            const int column = x - 1;
            if (column < (w - 4) / 8 * 8) lanes[column % 4] += square;
            else rest += square;
        }
    }
    const float d = static_cast<float>(1.0 / (double(w - 4) * (h - 4)));
    const float expectedMean = static_cast<float>(sum) * d;
    const float laneSquares = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + rest;
    ASSERT_NE(laneSquares, raster) << "the image does not separate the two orders";
    EXPECT_EQ(mean, expectedMean);
    EXPECT_EQ(variance, laneSquares * d - expectedMean * expectedMean);

    float referenceMean = 0, referenceVariance = 0;
    std::vector<short> referenceLap(src.size());
    laplacian_mean_variance_reference(src.data(), referenceLap.data(), referenceMean, referenceVariance, w, h);
    EXPECT_EQ(referenceLap, lap);
    EXPECT_EQ(referenceMean, mean);
    EXPECT_EQ(referenceVariance, raster * d - expectedMean * expectedMean);
}

// Every vector path writes the bytes, and the statistics the bits, of the portable path, and
// the portable path the values of the references.
TEST(FilterPaths, EqualThePortablePathForEverySize) {
    std::mt19937 random(19);
    const std::vector<Isa> isas = kt::vectorIsas();
    for (const auto& size : kt::kernelSizes()) {
        const int w = size.first, h = size.second;
        const std::size_t n = static_cast<std::size_t>(w) * h;
        const std::vector<unsigned char> src = randomImage(w, h, random);
        std::uniform_int_distribution<int> margin(-2, 12);
        const Margins marginSets[] = {{0, 0, 0, 0}, {margin(random), margin(random), margin(random), margin(random)}};

        struct Outputs {
            std::vector<unsigned char> blurred[2], inPlace[2];
            std::vector<short> gx, gy, lap, statsLap;
            float mean = 0, variance = 0;
        };
        const auto run = [&](Isa isa) {
            Outputs o;
            for (int i = 0; i < 2; ++i) {
                const Margins& m = marginSets[i];
                o.blurred[i].assign(n, 0xC3);
                kernels::gaussian(isa, src.data(), o.blurred[i].data(), w, h, m.left, m.right, m.top, m.bottom);
                o.inPlace[i] = src;
                kernels::gaussian(isa, o.inPlace[i].data(), o.inPlace[i].data(), w, h, m.left, m.right, m.top, m.bottom);
            }
            o.gx.assign(n, 0x7A7A);
            o.gy.assign(n, 0x7A7A);
            o.lap.assign(n, 0x7A7A);
            o.statsLap.assign(n, 0x7A7A);
            kernels::scharr(isa, src.data(), o.gx.data(), o.gy.data(), w, h);
            kernels::laplacian(isa, src.data(), o.lap.data(), w, h);
            kernels::laplacianMeanVariance(isa, src.data(), o.statsLap.data(), o.mean, o.variance, w, h);
            return o;
        };
        const Outputs portable = run(Isa::Portable);
        for (const Isa isa : isas) {
            SCOPED_TRACE(::testing::Message() << w << "x" << h << " " << kt::isaName(isa));
            const Outputs vector = run(isa);
            for (int i = 0; i < 2; ++i) {
                ASSERT_EQ(vector.blurred[i], portable.blurred[i]);
                ASSERT_EQ(vector.inPlace[i], portable.inPlace[i]);
            }
            ASSERT_EQ(vector.gx, portable.gx);
            ASSERT_EQ(vector.gy, portable.gy);
            ASSERT_EQ(vector.lap, portable.lap);
            ASSERT_EQ(vector.statsLap, portable.lap);
            ASSERT_EQ(std::memcmp(&vector.mean, &portable.mean, sizeof(float)), 0);
            ASSERT_EQ(std::memcmp(&vector.variance, &portable.variance, sizeof(float)), 0);
        }

        // The references: the same values where they write.
        SCOPED_TRACE(::testing::Message() << w << "x" << h << " reference");
        std::vector<unsigned char> blurred(n, 0xC3);
        gaussian_reference(src.data(), blurred.data(), w, h, 0, 0, 0, 0);
        ASSERT_EQ(blurred, portable.blurred[0]);
        std::vector<short> gx(n, 0x7A7A), gy(n, 0x7A7A), lap(n, 0x7A7A);
        scharr_reference(src.data(), gx.data(), gy.data(), w, h);
        laplacian_reference(src.data(), lap.data(), w, h);
        ASSERT_EQ(gx, portable.gx);
        ASSERT_EQ(gy, portable.gy);
        ASSERT_EQ(lap, portable.lap);
    }
}

// Through the engine on a real photograph: the blur (in place too), the gradients, the Laplacian
// and its statistics, with and without a Laplacian image of the caller's.
TEST(FilterEngine, RunsTheKernelsOnARealImage) {
    const auto astronaut = ostrel::testing::skimagePng("astronaut.png", true);
    ASSERT_TRUE(astronaut.has_value()) << "python3-skimage provides astronaut.png";
    const ostrel::Image<unsigned char>& image = *astronaut;
    const int w = image.width, h = image.height;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    const std::vector<unsigned char> pixels(image.data, image.data + n);
    ComputeEngine* engine = ComputeEngine::get_instance();

    ostrel::Layer<unsigned char> blurred(w, h, nullptr, ostrel::FrameColorSpaceGreyscale);
    EXPECT_TRUE(engine->gaussian(image, blurred, 30, 30, 10, 10));
    std::vector<unsigned char> expected(n, 0);
    gaussian(pixels.data(), expected.data(), w, h, 30, 30, 10, 10);
    EXPECT_EQ(std::vector<unsigned char>(blurred.data, blurred.data + n), expected);
    ostrel::Layer<unsigned char> inPlace(w, h, pixels.data(), ostrel::FrameColorSpaceGreyscale);
    EXPECT_TRUE(engine->gaussian(inPlace, inPlace, 0, 0, 0, 0));
    std::vector<unsigned char> whole = pixels;
    gaussian(pixels.data(), whole.data(), w, h, 0, 0, 0, 0);
    EXPECT_EQ(std::vector<unsigned char>(inPlace.data, inPlace.data + n), whole);

    ostrel::Layer<short> gx(w, h, nullptr, ostrel::FrameColorSpaceGreyscale);
    ostrel::Layer<short> gy(w, h, nullptr, ostrel::FrameColorSpaceGreyscale);
    EXPECT_TRUE(engine->scharr(image, gx, gy));
    std::vector<short> expectedX(n, 0), expectedY(n, 0);
    scharr_reference(pixels.data(), expectedX.data(), expectedY.data(), w, h);
    EXPECT_EQ(std::vector<short>(gx.data, gx.data + n), expectedX);
    EXPECT_EQ(std::vector<short>(gy.data, gy.data + n), expectedY);

    ostrel::Layer<short> lap(w, h, nullptr, ostrel::FrameColorSpaceGreyscale);
    EXPECT_TRUE(engine->laplacian(image, lap));
    std::vector<short> expectedLap(n, 0);
    laplacian_reference(pixels.data(), expectedLap.data(), w, h);
    EXPECT_EQ(std::vector<short>(lap.data, lap.data + n), expectedLap);

    float mean = 0, variance = 0, scratchMean = 0, scratchVariance = 0;
    ostrel::Layer<short> statsLap(w, h, nullptr, ostrel::FrameColorSpaceGreyscale);
    EXPECT_TRUE(engine->laplacian_mean_variance(image, &statsLap, mean, variance));
    EXPECT_EQ(std::vector<short>(statsLap.data, statsLap.data + n), expectedLap);
    const std::uint64_t scratchSize = BufferPool::roundedSize(n * sizeof(short));
    const std::size_t freeBefore = BufferPool::instance().freeBlockCount(scratchSize);
    EXPECT_TRUE(engine->laplacian_mean_variance(image, nullptr, scratchMean, scratchVariance));
    EXPECT_GE(BufferPool::instance().freeBlockCount(scratchSize), std::max<std::size_t>(freeBefore, 1));
    EXPECT_EQ(scratchMean, mean);
    EXPECT_EQ(scratchVariance, variance);
    EXPECT_GT(mean, 1.0f);  // a photograph has texture
    EXPECT_GT(variance, 1.0f);
}

}  // namespace
}  // namespace cmp
