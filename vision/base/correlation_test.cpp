#include "vision/base/correlation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "vision/base/correlation_kernels.h"

namespace ostrel {
namespace {

using kernels::Isa;

// Random pixels of a few kinds: uniform, low contrast, flat, and zeros.
std::vector<unsigned char> randomPixels(std::size_t count, std::mt19937& random) {
    std::vector<unsigned char> pixels(count);
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    const int base = std::uniform_int_distribution<int>(0, 250)(random);
    std::uniform_int_distribution<int> byte(0, 255), small(0, 5);
    for (unsigned char& p : pixels) {
        if (kind == 0) p = 0;
        else if (kind == 1) p = static_cast<unsigned char>(base);
        else if (kind < 4) p = static_cast<unsigned char>(base + small(random));
        else p = static_cast<unsigned char>(byte(random));
    }
    return pixels;
}

std::vector<unsigned char> randomMask(std::size_t count, std::mt19937& random) {
    std::vector<unsigned char> mask(count);
    const int density = std::uniform_int_distribution<int>(0, 4)(random);
    for (unsigned char& m : mask) m = std::uniform_int_distribution<int>(0, 4)(random) < density ? 1 : 0;
    return mask;
}

#if defined(NORVASO_HAVE_SSE2_KERNELS)
TEST(CorrelationKernels, VectorPathsEqualThePlainDefinitionsBitForBit) {
    std::mt19937 random(21);
    for (int trial = 0; trial < 10000; ++trial) {
        const int n = 8 * std::uniform_int_distribution<int>(1, 3)(random);
        const int strideA = n + std::uniform_int_distribution<int>(0, 9)(random);
        const int strideB = n + std::uniform_int_distribution<int>(0, 9)(random);
        const std::vector<unsigned char> a = randomPixels(static_cast<std::size_t>(strideA) * n, random);
        const std::vector<unsigned char> b = randomPixels(static_cast<std::size_t>(strideB) * n, random);
        const std::vector<unsigned char> mask = randomMask(static_cast<std::size_t>(n) * n, random);
        const bool masked = trial % 2 == 1;
        const unsigned char* usedMask = masked ? mask.data() : nullptr;
        SCOPED_TRACE(::testing::Message() << "trial " << trial << " n " << n);

        int crossP = 0, squaresP = 0, crossV = 0, squaresV = 0;
        kernels::crossAndSquareSums(Isa::Portable, a.data(), strideA, b.data(), strideB, n, usedMask,
                                    crossP, squaresP);
        kernels::crossAndSquareSums(Isa::Sse2, a.data(), strideA, b.data(), strideB, n, usedMask,
                                    crossV, squaresV);
        ASSERT_EQ(crossP, crossV);
        ASSERT_EQ(squaresP, squaresV);
        ASSERT_EQ(kernels::squaredDifferences(Isa::Portable, a.data(), strideA, b.data(), strideB, n),
                  kernels::squaredDifferences(Isa::Sse2, a.data(), strideA, b.data(), strideB, n));

        // The 8 x 8 zero-mean correlation against a packed patch and its true mean.
        const std::vector<unsigned char> patch(b.begin(), b.begin() + 64);
        int sum = 0, used = 0;
        for (int i = 0; i < 64; ++i)
            if (!masked || mask[static_cast<std::size_t>(i)] == 1) sum += patch[static_cast<std::size_t>(i)], ++used;
        const int patchMean = used == 0 ? 0 : sum / used;
        const float portable = kernels::zeroMeanCorrelation(Isa::Portable, a.data(), strideA, patch.data(), 8,
                                                            patchMean, usedMask);
        const float vector = kernels::zeroMeanCorrelation(Isa::Sse2, a.data(), strideA, patch.data(), 8,
                                                          patchMean, usedMask);
        ASSERT_EQ(std::memcmp(&portable, &vector, sizeof(float)), 0) << portable << " " << vector;
    }
}
#endif

// Checks the zero-mean correlation against its definition, computed here independently.
TEST(Xcssn, IsTheZeroMeanCorrelationOfTheWindow) {
    std::mt19937 random(22);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = std::uniform_int_distribution<int>(1, 11)(random);
        const int stride = n + 3;
        const std::vector<unsigned char> region = randomPixels(static_cast<std::size_t>(stride) * (n + 2), random);
        const std::vector<unsigned char> patch = randomPixels(static_cast<std::size_t>(n) * n, random);
        const std::vector<unsigned char> mask = randomMask(static_cast<std::size_t>(n) * n, random);
        const bool masked = trial % 2 == 0;
        const int patchMean = 100;
        double sum = 0, count = 0;
        for (int v = 0; v < n; ++v)
            for (int u = 0; u < n; ++u)
                if (!masked || mask[static_cast<std::size_t>(v * n + u)]) sum += region[static_cast<std::size_t>((v + 1) * stride + u + 2)], ++count;
        const int mean = count == 0 ? 0 : static_cast<int>(sum) / static_cast<int>(count);
        long long numerator = 0, squares = 0;
        for (int v = 0; v < n; ++v)
            for (int u = 0; u < n; ++u) {
                if (masked && !mask[static_cast<std::size_t>(v * n + u)]) continue;
                const int d = region[static_cast<std::size_t>((v + 1) * stride + u + 2)] - mean;
                squares += d * d;
                numerator += static_cast<long long>(d) * (patch[static_cast<std::size_t>(v * n + u)] - patchMean);
            }
        const float expected = squares == 0 ? 0.0f
                                            : static_cast<float>(numerator) / std::sqrt(static_cast<float>(squares));
        EXPECT_EQ(xcssn(2, 1, patch.data(), region.data(), stride, n, patchMean, masked, mask.data()), expected);
    }
}

// A region with a distinct pattern and the 8 x 8 patch cut out of it at (px, py).
struct SearchCase {
    int width = 40, height = 30;
    std::vector<unsigned char> region;
    std::vector<unsigned char> patch;

    SearchCase(int px, int py, unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> byte(0, 255);
        region.resize(static_cast<std::size_t>(width) * height);
        for (unsigned char& p : region) p = static_cast<unsigned char>(byte(random));
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) patch.push_back(region[static_cast<std::size_t>((py + v) * width + px + u)]);
    }
};

bool isNanPair(const TooN::Vector<2, float>& p) { return std::isnan(p[0]) && std::isnan(p[1]); }

TEST(XcorrCn, FindsAnExactCopyWithScoreOne) {
    // A region symmetric about the centre of the window at (5, 7): its neighbours correlate
    // equally, so the sub-pixel offsets are 0.
    const int width = 20, height = 22;
    std::vector<unsigned char> region(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double fx = std::fabs(x - 8.5), fy = std::fabs(y - 10.5);
            region[static_cast<std::size_t>(y * width + x)] =
                static_cast<unsigned char>(120 + 60 * std::cos(fx * 0.9) + 40 * std::sin(fy * 1.3 + 0.2));
        }
    std::vector<unsigned char> patch;
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) patch.push_back(region[static_cast<std::size_t>((7 + v) * width + 5 + u)]);
    double score = -1;
    const auto found = xcorr_cn(patch.data(), region.data(), width, width, height, &score, 8, false, 0.5,
                                nullptr, false);
    EXPECT_NEAR(score, 1.0, 1e-6);
    EXPECT_EQ(found[0], 5.0f);
    EXPECT_EQ(found[1], 7.0f);

    SearchCase random(11, 13, 5);
    const auto located = xcorr_cn(random.patch.data(), random.region.data(), random.width, random.width,
                                  random.height, &score, 8, false, 0.5, nullptr, false);
    EXPECT_NEAR(located[0], 11.0f, 0.5f);
    EXPECT_NEAR(located[1], 13.0f, 0.5f);
}

TEST(XcorrCn, FailuresGiveTheNanPair) {
    SearchCase c(3, 4, 7);
    double score = -7;
    const std::vector<unsigned char> flat(64, 90);
    EXPECT_TRUE(isNanPair(xcorr_cn(flat.data(), c.region.data(), c.width, c.width, c.height, &score, 8,
                                   false, 0.0, nullptr, false)));
    EXPECT_EQ(score, -7);  // not written
    EXPECT_TRUE(isNanPair(xcorr_cn(c.patch.data(), c.region.data(), c.width, c.width, c.height, &score, 0,
                                   false, 0.0, nullptr, false)));
    EXPECT_EQ(score, -7);

    // Masks with 3 used pixels fail, with 4 the patch is searched.
    std::vector<unsigned char> mask(64, 0);
    mask[0] = mask[9] = mask[18] = 1;
    EXPECT_TRUE(isNanPair(xcorr_cn(c.patch.data(), c.region.data(), c.width, c.width, c.height, &score, 8,
                                   true, 0.0, mask.data(), false)));
    mask[27] = 1;
    EXPECT_FALSE(isNanPair(xcorr_cn(c.patch.data(), c.region.data(), c.width, c.width, c.height, &score, 8,
                                    true, 0.0, mask.data(), false)));

    // A region smaller than the patch, and a score below the minimum (the score is written).
    EXPECT_TRUE(isNanPair(xcorr_cn(c.patch.data(), c.region.data(), c.width, 7, 20, &score, 8, false, 0.0,
                                   nullptr, false)));
    score = -7;
    EXPECT_TRUE(isNanPair(xcorr_cn(c.patch.data(), c.region.data(), c.width, c.width, c.height, &score, 8,
                                   false, 1.5, nullptr, false)));
    EXPECT_NEAR(score, 1.0, 1e-6);
}

TEST(XcorrCn, ScoreOnlyBorderAndTies) {
    SearchCase c(0, 0, 9);
    double score = 0;
    // A region exactly n x n in score-only mode.
    auto result = xcorr_cn(c.patch.data(), c.patch.data(), 8, 8, 8, &score, 8, false, 0.9, nullptr, true);
    EXPECT_EQ(result[0], 0.0f);
    EXPECT_EQ(result[1], 0.0f);
    EXPECT_NEAR(score, 1.0, 1e-6);

    // A best match on the first row of the range comes back unrefined.
    result = xcorr_cn(c.patch.data(), c.region.data(), c.width, c.width, c.height, &score, 8, false, 0.5,
                      nullptr, false);
    EXPECT_EQ(result[0], 0.0f);
    EXPECT_EQ(result[1], 0.0f);

    // Two exact copies: the smaller x wins, then the smaller y.
    const auto withCopies = [&](std::vector<std::pair<int, int>> at) {
        std::vector<unsigned char> region(40 * 30, 0);
        std::mt19937 random(3);
        for (unsigned char& p : region) p = static_cast<unsigned char>(random() % 50);
        for (const auto& [x, y] : at)
            for (int v = 0; v < 8; ++v)
                std::memcpy(&region[static_cast<std::size_t>((y + v) * 40 + x)], &c.patch[static_cast<std::size_t>(8 * v)], 8);
        return xcorr_cn(c.patch.data(), region.data(), 40, 40, 30, &score, 8, false, 0.5, nullptr, false);
    };
    result = withCopies({{20, 3}, {9, 15}});
    EXPECT_NEAR(result[0], 9.0f, 0.5f);
    EXPECT_NEAR(result[1], 15.0f, 0.5f);
    result = withCopies({{12, 18}, {12, 4}});
    EXPECT_NEAR(result[1], 4.0f, 0.5f);
}

TEST(XcorrCnp, FindsTheOffsetOfSparseSamplesWithinTheRange) {
    SearchCase c(0, 0, 13);
    const auto samplesAt = [&](int offsetX, int offsetY) {
        std::vector<coord2di> samples;
        for (int y = 12; y < 18; ++y)
            for (int x = 15; x < 25; x += 2)
                samples.push_back({c.region[static_cast<std::size_t>((y + offsetY) * c.width + x + offsetX)], x, y});
        return samples;
    };
    double score = 0;
    const struct {
        int dx, dy, range;
        bool found;
    } cases[] = {{3, -2, 20, true}, {-10, -10, 20, true}, {9, 9, 20, true}, {10, 0, 20, false}, {0, 0, 0, false}};
    for (const auto& t : cases) {
        SCOPED_TRACE(::testing::Message() << t.dx << "," << t.dy << " range " << t.range);
        const auto result = xcorr_cnp(samplesAt(t.dx, t.dy), c.region.data(), c.width, c.width, c.height, &score,
                                      t.range, 0.9);
        if (!t.found) {
            EXPECT_TRUE(isNanPair(result));
            continue;
        }
        EXPECT_NEAR(result[0], t.dx, 0.5);
        EXPECT_NEAR(result[1], t.dy, 0.5);
        EXPECT_NEAR(score, 1.0, 1e-6);
    }

    // Samples shifted outside the image take no part (the sanitizer build would catch a read):
    // samples from x = -4 on, valued as the region 4 columns further right, are found at +4.
    std::vector<coord2di> edge;
    for (int y = 12; y < 18; ++y)
        for (int x = -4; x < 8; x += 2) edge.push_back({c.region[static_cast<std::size_t>(y * c.width + x + 4)], x, y});
    const auto atEdge = xcorr_cnp(edge, c.region.data(), c.width, c.width, c.height, &score, 20, 0.9);
    EXPECT_NEAR(atEdge[0], 4.0f, 0.5f);
    EXPECT_NEAR(atEdge[1], 0.0f, 0.5f);

    std::vector<coord2di> few(3, coord2di{9, 1, 1});
    EXPECT_TRUE(isNanPair(xcorr_cnp(few, c.region.data(), c.width, c.width, c.height, &score, 20, 0.0)));
    std::vector<coord2di> flat(8, coord2di{9, 1, 1});
    EXPECT_TRUE(isNanPair(xcorr_cnp(flat, c.region.data(), c.width, c.width, c.height, &score, 20, 0.0)));
}

TEST(MatchTemplate, SizesScoresAndNaNForZeroWindows) {
    SearchCase c(6, 9, 17);
    Layer<unsigned char> image(c.width, c.height, c.region.data(), FrameColorSpaceGreyscale);
    // The region's top-left 8 x 8 corner is set to zero.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) *image.ptr(x, y) = 0;
    const Layer<unsigned char> templ(8, 8, c.patch.data(), FrameColorSpaceGreyscale);
    Layer<double> result;
    ir_matchTemplate(image, templ, result, false, nullptr);
    ASSERT_EQ(result.width, c.width - 7);
    ASSERT_EQ(result.height, c.height - 7);
    EXPECT_EQ(result.channels, 1);
    EXPECT_NEAR(*result.ptr(6, 9), 1.0, 1e-12);
    EXPECT_TRUE(std::isnan(*result.ptr(0, 0)));

    // Every value against the definition, for the 8 x 8 path (with and without a mask) and the
    // general path of other template sizes.
    std::vector<unsigned char> mask(64);
    for (int i = 0; i < 64; ++i) mask[static_cast<std::size_t>(i)] = (i * 7) % 3 == 0 ? 1 : 0;
    const auto check = [&](const Layer<unsigned char>& t, const unsigned char* m) {
        Layer<double> map;
        ir_matchTemplate(image, t, map, m != nullptr, m);
        double E = 0;
        for (int v = 0; v < t.height; ++v)
            for (int u = 0; u < t.width; ++u)
                if (!m || m[v * t.width + u] == 1) E += double(*t.ptr(u, v)) * *t.ptr(u, v);
        for (int j = 0; j < map.height; ++j)
            for (int i = 0; i < map.width; ++i) {
                double X = 0, G = 0;
                for (int v = 0; v < t.height; ++v)
                    for (int u = 0; u < t.width; ++u) {
                        if (m && m[v * t.width + u] != 1) continue;
                        X += double(*image.ptr(i + u, j + v)) * *t.ptr(u, v);
                        G += double(*image.ptr(i + u, j + v)) * *image.ptr(i + u, j + v);
                    }
                const double expected = X * X / G / E;
                if (std::isnan(expected)) ASSERT_TRUE(std::isnan(*map.ptr(i, j)));
                else ASSERT_EQ(*map.ptr(i, j), expected) << i << "," << j;
            }
    };
    check(templ, nullptr);
    check(templ, mask.data());
    const Layer<unsigned char> odd(5, 3, c.patch.data(), FrameColorSpaceGreyscale);
    check(odd, nullptr);
    check(odd, mask.data());
    const Layer<unsigned char> narrowTall(8, 3, c.patch.data(), FrameColorSpaceGreyscale);  // not 8 x 8
    check(narrowTall, nullptr);

    // A template larger than the image gives an empty map.
    const Layer<unsigned char> large(c.width + 1, 4, nullptr, FrameColorSpaceGreyscale);
    ir_matchTemplate(image, large, result, false, nullptr);
    EXPECT_EQ(result.width, 0);
    EXPECT_EQ(result.stride, 0);
}

TEST(GetSubPix, RecoversTheOffsetOfAGaussianPeak) {
    for (const float d : {0.0f, 0.2f, -0.35f}) {
        const auto g = [d](float x) { return 100000.0f * std::exp(-(x - d) * (x - d)); };
        float dx = 9, dy = 9;
        getSubPix(g(0), g(-1), g(-1), g(1), g(1), &dx, &dy);
        EXPECT_NEAR(dx, d, 1e-3);
        EXPECT_NEAR(dy, d, 1e-3);
    }
}

TEST(SquaredCorrelationSearches, FindEmbeddedPatchesAndRejectWeakOnes) {
    std::mt19937 random(31);
    const int width = 40, height = 36;
    std::vector<unsigned char> image(static_cast<std::size_t>(width) * height);
    for (unsigned char& p : image) p = static_cast<unsigned char>(random() % 256);
    const auto cut = [&](int x, int y, int n) {
        std::vector<unsigned char> patch;
        for (int v = 0; v < n; ++v)
            for (int u = 0; u < n; ++u) patch.push_back(image[static_cast<std::size_t>((y + v) * width + x + u)]);
        return patch;
    };
    double score = 0;
    const auto s16 = xcorr_s16(cut(9, 12, 16).data(), image.data(), width, width, height, &score);
    EXPECT_NEAR(s16[0], 9.0f, 0.5f);
    EXPECT_NEAR(s16[1], 12.0f, 0.5f);
    EXPECT_NEAR(score, 1.0, 1e-9);
    const auto s8 = xcorr_s8(cut(20, 5, 8).data(), image.data(), width, width, height, &score);
    EXPECT_NEAR(s8[0], 20.0f, 0.5f);
    EXPECT_NEAR(s8[1], 5.0f, 0.5f);
    const auto c16 = xcorr_c(cut(4, 17, 16).data(), image.data(), width, width, height, &score, 16, 0.9);
    EXPECT_NEAR(c16[0], 4.0f, 0.5f);
    EXPECT_NEAR(c16[1], 17.0f, 0.5f);

    EXPECT_TRUE(isNanPair(xcorr_s8(cut(0, 0, 8).data(), image.data(), width, 9, 9, &score)));
    EXPECT_TRUE(isNanPair(xcorr_c(cut(0, 0, 8).data(), image.data(), width, width, height, &score, 8, 1.01)));
    EXPECT_TRUE(isNanPair(xcorr_c(cut(0, 0, 6).data(), image.data(), width, width, height, &score, 6, 0.5)));
    EXPECT_TRUE(isNanPair(bad_end()));
    EXPECT_TRUE(isNanPair(bad_end_2()));
}

TEST(PatchStatistics, MatchTheirDefinitions) {
    std::mt19937 random(41);
    for (const int n : {1, 5, 8, 9, 16}) {
        SCOPED_TRACE(n);
        const int strideA = n + 2, strideB = n + 5;
        const std::vector<unsigned char> a = randomPixels(static_cast<std::size_t>(strideA) * n, random);
        const std::vector<unsigned char> b = randomPixels(static_cast<std::size_t>(strideB) * n, random);
        std::vector<unsigned char> mask = randomMask(static_cast<std::size_t>(n) * n, random);
        long long ab = 0, aa = 0, sa = 0, sb = 0, bb = 0, ssd = 0, maskedAb = 0, maskedAa = 0;
        for (int v = 0; v < n; ++v)
            for (int u = 0; u < n; ++u) {
                const int x = a[static_cast<std::size_t>(v * strideA + u)], y = b[static_cast<std::size_t>(v * strideB + u)];
                ab += x * y, aa += x * x, sa += x, sb += y, bb += y * y, ssd += (x - y) * (x - y);
                if (mask[static_cast<std::size_t>(v * n + u)] == 1) maskedAb += x * y, maskedAa += x * x;
            }
        EXPECT_EQ(calculateCrossCorr_impl(a.data(), strideA, b.data(), strideB, n), ab);
        EXPECT_EQ(calculateCrossCorr_neon_intrinsics(a.data(), strideA, b.data(), strideB, n), ab);
        EXPECT_EQ(calculateCrossCorrWithMask_neon_intrinsics(a.data(), strideA, b.data(), strideB, mask.data(), n),
                  maskedAb);
        int sqSum = 0, sum = 0;
        const double k = calculateXCrossAndSqSum_neon_intrinsics(a.data(), strideA, b.data(), strideB, n, sqSum);
        EXPECT_EQ(sqSum, aa);
        if (aa != 0) {
            EXPECT_EQ(k, double(ab) * double(ab) / double(aa));
            EXPECT_EQ(calculateCrossCorrWithSqSum(a.data(), strideA, b.data(), strideB, n), k);
        }
        EXPECT_EQ(calculateSqSum(a.data(), strideA, n), aa);
        EXPECT_EQ(calculateSqSum(a.data(), strideA, n, sum), aa);
        EXPECT_EQ(sum, sa);
        EXPECT_EQ(calculateSqSumMask(a.data(), strideA, mask.data(), n), maskedAa);
        EXPECT_EQ(calculateSSD(a.data(), strideA, b.data(), strideB, n), ssd);
        EXPECT_EQ(calculateSSD_impl(a.data(), strideA, b.data(), strideB, n), ssd);
        EXPECT_EQ(calculateZMSSD(a.data(), strideA, b.data(), strideB, n, static_cast<int>(sb), static_cast<int>(bb)),
                  aa + bb - 2 * ab - (sa - sb) * (sa - sb) / (n * n));
        for (const bool useMask : {false, true}) {
            long long sad = 0;
            const int meanA = static_cast<int>(sa) / (n * n), meanB = static_cast<int>(sb) / (n * n);
            for (int v = 0; v < n; ++v)
                for (int u = 0; u < n; ++u)
                    if (!useMask || mask[static_cast<std::size_t>(v * n + u)] == 1)
                        sad += std::abs((a[static_cast<std::size_t>(v * strideA + u)] - meanA) -
                                        (b[static_cast<std::size_t>(v * strideB + u)] - meanB));
            EXPECT_EQ(calculateCrossCorr_diff_impl(a.data(), strideA, b.data(), strideB, n, static_cast<int>(sa),
                                                   static_cast<int>(sb), useMask, mask.data()),
                      sad);
            int stored = -1;
            calculateCrossCorrWithSqSum_diff(a.data(), strideA, b.data(), strideB, n, static_cast<int>(sa),
                                             static_cast<int>(sb), useMask, mask.data(), &stored);
            EXPECT_EQ(stored, sad);
        }
    }
}

}  // namespace
}  // namespace ostrel
