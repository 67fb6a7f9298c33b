#include "vision/base/warping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "vision/base/geometry.h"
#include "vision/base/image_test_material.h"
#include "vision/base/kernel_test_support.h"
#include "vision/base/warping_kernels.h"

namespace ostrel {
namespace {

using Matrix = TooN::Matrix<3, 3, float>;

Matrix fromDoubles(const double* h) {
    Matrix m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(r, c) = static_cast<float>(h[3 * r + c]);
    return m;
}

struct Numbered {
    int width, height;
    std::vector<unsigned char> pixels;
    Numbered(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pixels[static_cast<std::size_t>(y * w + x)] = static_cast<unsigned char>(3 * x + 7 * y);
    }
    int at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

TEST(WarpPatch, IdentityCopiesTheWindowAroundTheCentre) {
    const Numbered image(40, 40);
    Matrix identity = TooN::Identity;
    for (const bool bilinear : {false, true}) {
        std::vector<unsigned char> patch(64, 9), valid(64, 9);
        bool incomplete = true;
        EXPECT_TRUE(ir_warpPatch3D(patch.data(), 8, image.pixels.data(), 40, 40, 40, 40, identity, bilinear, 20.0f,
                                   20.0f, valid.data(), incomplete, nullptr));
        EXPECT_FALSE(incomplete);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                EXPECT_EQ(patch[static_cast<std::size_t>(r * 8 + c)], image.at(16 + c, 16 + r));
                EXPECT_EQ(valid[static_cast<std::size_t>(r * 8 + c)], 1);
            }

        incomplete = false;
        EXPECT_FALSE(ir_warpPatch3D(patch.data(), 8, image.pixels.data(), 40, 40, 40, 40, identity, bilinear,
                                    -20.0f, -20.0f, valid.data(), incomplete, nullptr));
        EXPECT_TRUE(incomplete);
        EXPECT_EQ(patch, std::vector<unsigned char>(64, 0));
        EXPECT_EQ(valid, std::vector<unsigned char>(64, 0));
    }
}

TEST(WarpPatch, ClipsToThePlaneAndCountsValidPoints) {
    const Numbered image(40, 40);
    Matrix identity = TooN::Identity;
    std::vector<unsigned char> patch(64), valid(64);
    bool incomplete = false;
    // Centre (2, 3): plane columns -2 .. 5 and rows -1 .. 6; the left two columns and top row
    // stay 0.
    EXPECT_TRUE(ir_warpPatch3D(patch.data(), 8, image.pixels.data(), 40, 40, 40, 40, identity, false, 2.0f, 3.0f,
                               valid.data(), incomplete, nullptr));
    EXPECT_TRUE(incomplete);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const bool inside = c >= 2 && r >= 1;
            EXPECT_EQ(valid[static_cast<std::size_t>(r * 8 + c)], inside ? 1 : 0);
            EXPECT_EQ(patch[static_cast<std::size_t>(r * 8 + c)], inside ? image.at(c - 2, r - 1) : 0);
        }

    // A source mask: nearest values are written anyway but count as invalid; with 8 or fewer
    // valid points the result is false.
    std::vector<unsigned char> mask(40 * 40, 0);
    for (int i = 0; i < 8; ++i) mask[static_cast<std::size_t>(20 * 40 + 16 + i)] = 1;
    EXPECT_FALSE(ir_warpPatch3D(patch.data(), 8, image.pixels.data(), 40, 40, 40, 40, identity, false, 20.0f, 20.0f,
                                valid.data(), incomplete, mask.data()));
    EXPECT_TRUE(incomplete);
    EXPECT_EQ(patch[0], image.at(16, 16));
    EXPECT_EQ(valid[0], 0);
    EXPECT_EQ(valid[4 * 8 + 3], 1);
    mask[static_cast<std::size_t>(21 * 40 + 16)] = 1;
    EXPECT_TRUE(ir_warpPatch3D(patch.data(), 8, image.pixels.data(), 40, 40, 40, 40, identity, false, 20.0f, 20.0f,
                               valid.data(), incomplete, mask.data()));
}

TEST(WarpImage, BilinearSamplesAtIntegerPositionsAndTheLastColumn) {
    const Numbered image(10, 4);
    std::vector<unsigned char> out(4, 0);
    // Plane pixel (x, 0) samples the source at (x + t, 1): H is the translation by (-t, -1).
    for (const double t : {0.0, 2.0, 10 - 0.6}) {
        const double H[9] = {1, 0, -t, 0, 1, -1, 0, 0, 1};
        ir_warpImage(out.data(), 1, 1, image.pixels.data(), 10, 40, H, true, nullptr, nullptr, true);
        EXPECT_EQ(out[0], image.at(static_cast<int>(t), 1)) << t;
    }
    // Half way between two columns.
    const double half[9] = {1, 0, -2.5, 0, 1, 0, 0, 0, 1};
    ir_warpImage(out.data(), 1, 1, image.pixels.data(), 10, 40, half, true, nullptr, nullptr, true);
    EXPECT_EQ(out[0], static_cast<int>(0.5f * image.at(2, 0) + 0.5f * image.at(3, 0)));
}

TEST(WarpImage, MasksValidityClearingAndOutsidePoints) {
    const Numbered image(6, 6);
    std::vector<unsigned char> mask(36, 1);
    mask[static_cast<std::size_t>(2 * 6 + 3)] = 0;
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<unsigned char> out(8 * 7, 200), valid(8 * 7, 200);
    ir_warpImage(out.data(), 8, 8 * 7, image.pixels.data(), 6, 36, identity, false, mask.data(), valid.data(), false);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 8; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * 8 + x);
            const bool inside = x < 6 && y < 6, masked = x == 3 && y == 2;
            EXPECT_EQ(out[i], inside && !masked ? image.at(x, y) : 200) << x << "," << y;
            EXPECT_EQ(valid[i], inside && !masked ? 1 : 200) << x << "," << y;
        }
    // Bilinear writes masked points too (their samples count as 0); clear zeroes first.
    ir_warpImage(out.data(), 8, 8 * 7, image.pixels.data(), 6, 36, identity, true, mask.data(), valid.data(), true);
    EXPECT_EQ(out[static_cast<std::size_t>(2 * 8 + 3)], 0);
    EXPECT_EQ(valid[static_cast<std::size_t>(2 * 8 + 3)], 0);
    EXPECT_EQ(out[static_cast<std::size_t>(6 * 8 + 7)], 0);
    EXPECT_EQ(out[static_cast<std::size_t>(1 * 8 + 1)], image.at(1, 1));
    // No destination row: only the clearing happens.
    std::vector<unsigned char> tiny(3, 5);
    ir_warpImage(tiny.data(), 4, 3, image.pixels.data(), 6, 36, identity, false, nullptr, nullptr, true);
    EXPECT_EQ(tiny, std::vector<unsigned char>(3, 0));
}

// The plain per-pixel form: H^-1 applied in single precision to every destination pixel.
struct PerPixelSample {
    bool inside = false;
    int nearest = 0, bilinear = 0;
    float sx = 0, sy = 0;
};

PerPixelSample perPixel(const Matrix& inverse, const BaseLayer<unsigned char>& source, int x, int y) {
    PerPixelSample s;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float X = inverse(0, 0) * fx + inverse(0, 1) * fy + inverse(0, 2);
    const float Y = inverse(1, 0) * fx + inverse(1, 1) * fy + inverse(1, 2);
    const float W = inverse(2, 0) * fx + inverse(2, 1) * fy + inverse(2, 2);
    s.sx = X / W;
    s.sy = Y / W;
    s.inside = s.sx > -0.5f && s.sx < source.width - 0.5f && s.sy > -0.5f && s.sy < source.height - 0.5f;
    if (!s.inside) return s;
    const int a = static_cast<int>(std::max(s.sx, 0.0f)), b = static_cast<int>(std::max(s.sy, 0.0f));
    const int a1 = std::min(a + 1, source.width - 1), b1 = std::min(b + 1, source.height - 1);
    const float fa = std::max(s.sx, 0.0f) - a, fb = std::max(s.sy, 0.0f) - b;
    const auto I = [&](int u, int v) { return static_cast<float>(*source.ptr(u, v)); };
    s.nearest = *source.ptr(a, b);
    s.bilinear = static_cast<int>((1 - fa) * ((1 - fb) * I(a, b) + fb * I(a, b1)) + fa * ((1 - fb) * I(a1, b) + fb * I(a1, b1)));
    return s;
}

// Within rounding distance of a whole number (where truncation flips) or of a half (where the
// inside test flips).
bool nearCellBoundary(float v) {
    const float twice = 2.0f * v;
    return std::fabs(twice - std::round(twice)) < 4e-3f;
}

TEST(WarpImage, IncrementalSteppingAgreesWithThePerPixelProduct) {
    const auto camera = testing::skimagePng("camera.png", true);
    ASSERT_TRUE(camera) << "python3-skimage's camera.png is needed";
    const int width = 400, height = 300;
    const double homographies[][9] = {
        {1, 0, 0, 0, 1, 0, 0, 0, 1},
        {0.5, 0, 3.25, 0, 0.5, -7.75, 0, 0, 1},  // dyadic: exact in both forms
        {0.92, -0.21, 40.3, 0.18, 0.95, -12.7, 0.00031, -0.00022, 1},
        {1.31, 0.07, -60.2, -0.11, 1.22, 25.9, -0.0004, 0.0006, 1.05},
    };
    for (const auto& H : homographies) {
        const Matrix inverse = invertMatrix(fromDoubles(H));
        for (const bool bilinear : {false, true}) {
            SCOPED_TRACE(::testing::Message() << H[0] << " bilinear " << bilinear);
            std::vector<unsigned char> out(static_cast<std::size_t>(width) * height, 0);
            ir_warpImage(out.data(), width, width * height, camera->data, camera->width,
                         camera->width * camera->height, H, bilinear, nullptr, nullptr, true);
            const bool exact = H[0] == 1 || H[0] == 0.5;
            int differences = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const PerPixelSample s = perPixel(inverse, *camera, x, y);
                    const int value = out[static_cast<std::size_t>(y * width + x)];
                    const int expected = !s.inside ? 0 : bilinear ? s.bilinear : s.nearest;
                    if (value == expected) continue;
                    ++differences;
                    ASSERT_FALSE(exact) << x << "," << y;
                    if (bilinear) ASSERT_LE(std::abs(value - expected), 1) << x << "," << y;
                    else ASSERT_TRUE(nearCellBoundary(s.sx) || nearCellBoundary(s.sy)) << x << "," << y << " at " << s.sx << "," << s.sy;
                }
            EXPECT_LT(differences, width * height / 1000);
        }
    }
}

// The whole warp through the row kernel of one instruction set, as ir_warpImage walks it.
void warpWith(kernels::Isa isa, std::vector<unsigned char>& dst, std::vector<unsigned char>& valid, int dstWidth,
              const std::vector<unsigned char>& src, int srcWidth, int srcHeight, const Matrix& H, bool bilinear) {
    const Matrix inverse = invertMatrix(H);
    double m[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = inverse(r, c);
    const kernels::WarpSource source{src.data(), srcWidth, srcHeight, nullptr};
    double rowX = m[0][2], rowY = m[1][2], rowW = m[2][2];
    for (std::size_t offset = 0; offset < dst.size(); offset += static_cast<std::size_t>(dstWidth)) {
        kernels::warpRow(isa, dst.data() + offset, valid.data() + offset, dstWidth, source,
                         kernels::WarpRow{rowX, rowY, rowW, m[0][0], m[1][0], m[2][0]}, bilinear);
        rowX += m[0][1];
        rowY += m[1][1];
        rowW += m[2][1];
    }
}

// The vector path writes the bytes of the portable one, for every size of the kernel tests, with
// views that put points inside, outside and on the last row and column.
TEST(WarpImage, VectorPathsMatchThePortableOne) {
    std::mt19937 random(24);
    std::uniform_real_distribution<double> jitter(-1.0, 1.0);
    for (const auto& [width, height] : testing::kernelSizes()) {
        const std::vector<unsigned char> src = testing::randomBytes(static_cast<std::size_t>(width) * height, random);
        const double H[9] = {1.1 + 0.2 * jitter(random), 0.15 * jitter(random), 3 * jitter(random),
                             0.15 * jitter(random), 0.9 + 0.2 * jitter(random), 3 * jitter(random),
                             0.002 * jitter(random), 0.002 * jitter(random), 1};
        const int dstWidth = width + 3;
        for (const bool bilinear : {true, false}) {
            std::vector<unsigned char> expected(static_cast<std::size_t>(dstWidth) * height, 7), expectedValid(expected);
            warpWith(kernels::Isa::Portable, expected, expectedValid, dstWidth, src, width, height, fromDoubles(H),
                     bilinear);
            for (const kernels::Isa isa : testing::vectorIsas()) {
                std::vector<unsigned char> out(expected.size(), 7), valid(expected.size(), 7);
                warpWith(isa, out, valid, dstWidth, src, width, height, fromDoubles(H), bilinear);
                ASSERT_EQ(out, expected) << testing::isaName(isa) << " " << width << "x" << height << " bilinear "
                                         << bilinear;
                ASSERT_EQ(valid, expectedValid) << testing::isaName(isa) << " " << width << "x" << height;
            }
        }
    }
}

TEST(WarpBounds, CornersMappedAndLimited) {
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    calcMinMaxValuesFromPoints(100, 50, 80, 60, identity, minX, minY, maxX, maxY);
    EXPECT_EQ(std::vector<int>({minX, minY, maxX, maxY}), std::vector<int>({0, 0, 80, 50}));
    const double shifted[9] = {1, 0, -10.5, 0, 1, 5.7, 0, 0, 1};
    calcMinMaxValuesFromPoints(100, 50, 80, 60, shifted, minX, minY, maxX, maxY);
    EXPECT_EQ(std::vector<int>({minX, minY, maxX, maxY}), std::vector<int>({0, 5, 80, 55}));
    const double scaled[9] = {0.5, 0, 3, 0, 0.25, 2, 0, 0, 1};
    calcMinMaxValuesFromPoints(100, 80, 200, 200, scaled, minX, minY, maxX, maxY);
    EXPECT_EQ(std::vector<int>({minX, minY, maxX, maxY}), std::vector<int>({3, 2, 53, 22}));
}

}  // namespace
}  // namespace ostrel
