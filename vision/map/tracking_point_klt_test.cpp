#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/pixel_testing.h"
#include "vision/base/image_gradients.h"
#include "vision/map/klt_kernels.h"
#include "vision/map/tracking_point.h"

namespace ostrel {
namespace {

using Region = std::shared_ptr<norvaso::sdk::Rectangle<int>>;

// The Scharr derivatives of `image` as the key frames keep them: two layers of shorts.
void gradientsOf(const Image<unsigned char>& image, Layer<short>& gx, Layer<short>& gy) {
    Layer<std::pair<short, short>> pairs;
    ir_calculateSharrGradient(pairs, image);
    gx.resize(image.width, image.height, nullptr, 0, FrameColorSpaceGreyscale);
    gy.resize(image.width, image.height, nullptr, 0, FrameColorSpaceGreyscale);
    for (int k = 0; k < image.width * image.height; ++k) {
        gx.data[k] = pairs.data[k].first;
        gy.data[k] = pairs.data[k].second;
    }
}

TrackingPoint::KLTConfig configOf(int window, int iterations) {
    TrackingPoint::KLTConfig config;
    config.windowSize = window;
    config.maxIterations = iterations;
    config.epsilon = 1e-4f;
    config.minEigExp = -4.0f;
    config.minDetExp = -7.0f;
    config.stepSize = 1.0f;
    return config;
}

// skimage's camera photograph softened by a Gaussian of 1.2 pixels, and copies of it moved by
// known sub-pixel shifts by ImageMagick (testdata/tracking/shift_image.sh).
class KltOnAPhotograph : public ::testing::Test {
protected:
    struct Shift {
        float dx, dy;
    };
    static constexpr Shift kShifts[] = {{0.25f, 0.0f}, {0.5f, -0.3f}, {-0.8f, 0.65f}, {1.4f, 1.1f}, {-2.2f, -1.6f}};

    static void SetUpTestSuite() {
        dir_ = new norvaso::testing::TempDir;
        const auto camera = norvaso::testing::skimageImage("camera.png");
        ASSERT_TRUE(camera.has_value()) << "python3-skimage's camera.png is needed";
        const std::string script = norvaso::testing::testData("tracking/shift_image.sh").string();
        const auto make = [&](float dx, float dy, const std::string& name) {
            const std::string out = (*dir_ / name).string();
            const std::string command =
                "sh " + script + " " + camera->string() + " " + out + " 1.2 " + std::to_string(dx) + " " + std::to_string(dy);
            EXPECT_EQ(norvaso::testing::runCommand(command), 0) << command;
            return ostrel::testing::readPgm(out);
        };
        source_ = new Image<unsigned char>(make(0.0f, 0.0f, "source.pgm"));
        for (const Shift& s : kShifts) shifted_.push_back(make(s.dx, s.dy, "shift" + std::to_string(shifted_.size()) + ".pgm"));
        gx_ = new Layer<short>;
        gy_ = new Layer<short>;
        gradientsOf(*source_, *gx_, *gy_);
    }
    static void TearDownTestSuite() {
        delete source_;
        delete gx_;
        delete gy_;
        shifted_.clear();
        delete dir_;
    }

    static norvaso::testing::TempDir* dir_;
    static Image<unsigned char>* source_;
    static Layer<short>* gx_;
    static Layer<short>* gy_;
    static std::vector<Image<unsigned char>> shifted_;
};

norvaso::testing::TempDir* KltOnAPhotograph::dir_ = nullptr;
Image<unsigned char>* KltOnAPhotograph::source_ = nullptr;
Layer<short>* KltOnAPhotograph::gx_ = nullptr;
Layer<short>* KltOnAPhotograph::gy_ = nullptr;
std::vector<Image<unsigned char>> KltOnAPhotograph::shifted_;

TEST_F(KltOnAPhotograph, RecoversKnownSubPixelShifts) {
    ASSERT_EQ(source_->width, 512);
    ASSERT_EQ(shifted_.size(), std::size(kShifts));
    for (const int window : {8, 12, 9}) {
        for (std::size_t s = 0; s < shifted_.size(); ++s) {
            SCOPED_TRACE(::testing::Message() << "window " << window << ", shift " << kShifts[s].dx << ", " << kShifts[s].dy);
            ASSERT_EQ(shifted_[s].width, 512);
            int tracked = 0;
            std::vector<float> errors;
            TooN::Vector<2, double> meanError = TooN::Zeros;
            for (int y = 24; y < 488; y += 16) {
                for (int x = 24; x < 488; x += 16) {
                    TrackingPoint p;
                    // Window origins on whole pixels: the template is the photograph's own pixels.
                    const float offset = window % 2 == 0 ? 0.5f : 0.0f;
                    const TooN::Vector<2, float> at = TooN::makeVector(x + offset, y + offset);
                    p.subPixPos = at;
                    if (!p.calcPositionKLT(configOf(window, 20), at, *source_, *gx_, *gy_, shifted_[s], nullptr)) continue;
                    ++tracked;
                    const TooN::Vector<2, float> error = p.subPixPos - at - TooN::makeVector(kShifts[s].dx, kShifts[s].dy);
                    meanError += TooN::makeVector<double>(error[0], error[1]);
                    errors.push_back(std::sqrt(error * error));
                }
            }
            // Windows of the sky and other flat parts are refused by the texture tests.
            ASSERT_GT(tracked, 80);
            meanError /= tracked;
            std::sort(errors.begin(), errors.end());
            // Each window sees the resampled photograph through bilinear interpolation and 8-bit
            // rounding: single points scatter by a few hundredths, unbiased.
            EXPECT_LT(errors[errors.size() / 2], 0.05f);
            EXPECT_LT(std::hypot(meanError[0], meanError[1]), 0.02);
            EXPECT_LT(errors.back(), 0.5f);
        }
    }
}

TEST_F(KltOnAPhotograph, UniformWindowFailsAndKeepsTheStartEstimate) {
    Image<unsigned char> flat(64, 64, nullptr, FrameColorSpaceGreyscale);
    std::memset(flat.data, 128, 64 * 64);
    Layer<short> gx, gy;
    gradientsOf(flat, gx, gy);
    for (const int window : {8, 12, 5}) {
        TrackingPoint p;
        p.subPixPos = TooN::makeVector(30.5f, 31.25f);
        EXPECT_FALSE(p.calcPositionKLT(configOf(window, 20), TooN::makeVector(32.0f, 32.0f), flat, gx, gy, flat, nullptr));
        EXPECT_EQ(p.subPixPos[0], 30.5f);
        EXPECT_EQ(p.subPixPos[1], 31.25f);
    }
}

// Bounds on a picture of random bytes, textured everywhere.
TEST(Klt, OriginBoundsAndZeroIterations) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> byte(0, 255);
    Image<unsigned char> noise(64, 64, nullptr, FrameColorSpaceGreyscale);
    for (int k = 0; k < 64 * 64; ++k) noise.data[k] = static_cast<unsigned char>(byte(random));
    Layer<short> gx, gy;
    gradientsOf(noise, gx, gy);
    // Region x and y from 10 to 50; window 8, h = 3.5.
    const Region region = std::make_shared<norvaso::sdk::Rectangle<int>>(10, 10, 40, 40);
    const auto run = [&](const TooN::Vector<2, float>& reference, const TooN::Vector<2, float>& start, int iterations,
                         TrackingPoint& p) {
        p.subPixPos = start;
        return p.calcPositionKLT(configOf(8, iterations), reference, noise, gx, gy, noise, region);
    };
    const struct {
        const char* what;
        TooN::Vector<2, float> reference, start;
        bool result;
    } zeroIterations[] = {
        {"reference origin on the left and top bound", TooN::makeVector(13.5f, 13.5f), TooN::makeVector(30.0f, 30.0f), true},
        {"reference origin left of the bound", TooN::makeVector(13.4f, 30.0f), TooN::makeVector(30.0f, 30.0f), false},
        {"reference origin above the bound", TooN::makeVector(30.0f, 13.4f), TooN::makeVector(30.0f, 30.0f), false},
        {"reference window ending on the right bound", TooN::makeVector(45.5f, 30.0f), TooN::makeVector(30.0f, 30.0f), false},
        {"reference window ending on the bottom bound", TooN::makeVector(30.0f, 45.5f), TooN::makeVector(30.0f, 30.0f), false},
        {"start window ending on the right and bottom bounds", TooN::makeVector(30.0f, 30.0f), TooN::makeVector(45.5f, 45.5f), true},
        {"start window beyond the right bound", TooN::makeVector(30.0f, 30.0f), TooN::makeVector(45.6f, 30.0f), false},
        {"start window left of the bound", TooN::makeVector(30.0f, 30.0f), TooN::makeVector(13.4f, 30.0f), false},
    };
    for (const auto& c : zeroIterations) {
        SCOPED_TRACE(c.what);
        TrackingPoint p;
        EXPECT_EQ(run(c.reference, c.start, 0, p), c.result);
        EXPECT_EQ(p.subPixPos[0], c.start[0]);
        EXPECT_EQ(p.subPixPos[1], c.start[1]);
    }
    // With iterations, a start window ending on the right bound is refused before the first step.
    TrackingPoint p;
    EXPECT_FALSE(run(TooN::makeVector(30.0f, 30.0f), TooN::makeVector(45.5f, 30.0f), 20, p));
    EXPECT_EQ(p.subPixPos[0], 45.5f);
    // A window side below 1 always fails; so do gradients of another size.
    EXPECT_FALSE(p.calcPositionKLT(configOf(0, 20), TooN::makeVector(30.0f, 30.0f), noise, gx, gy, noise, nullptr));
    Layer<short> small(10, 10, nullptr, FrameColorSpaceGreyscale);
    EXPECT_FALSE(p.calcPositionKLT(configOf(8, 20), TooN::makeVector(30.0f, 30.0f), noise, small, gy, noise, nullptr));
    // A region reaching beyond the image is cut to the image.
    const Region huge = std::make_shared<norvaso::sdk::Rectangle<int>>(-1000, -1000, 5000, 5000);
    p.subPixPos = TooN::makeVector(59.0f, 30.0f);
    EXPECT_FALSE(p.calcPositionKLT(configOf(8, 20), TooN::makeVector(60.5f, 30.0f), noise, gx, gy, noise, huge));
    EXPECT_TRUE(p.calcPositionKLT(configOf(8, 0), TooN::makeVector(58.5f, 30.0f), noise, gx, gy, noise, huge));
}

// Random pictures and windows: the SSE2 paths of windows 8 and 12 give the general path's floats,
// and the general path agrees with the plain row-by-row sums.
TEST(KltKernels, VectorPathsEqualTheGeneralPath) {
    if (!kernels::available(kernels::Isa::Sse2)) GTEST_SKIP() << "no SSE2 on this machine";
    std::mt19937 random(41);
    // Every width from the smallest that holds a window of 8 to 70, heights up to 40, and a
    // camera frame.
    std::vector<std::pair<int, int>> sizes;
    for (int width = 9; width <= 70; ++width) sizes.emplace_back(width, 9 + (width * 7) % 32);
    sizes.emplace_back(640, 480);
    for (const auto& [width, height] : sizes) {
        std::vector<unsigned char> image(static_cast<std::size_t>(width) * height), current(image.size());
        std::vector<short> gx(image.size()), gy(image.size());
        std::uniform_int_distribution<int> byte(0, 255), gradient(-4080, 4080);
        for (std::size_t k = 0; k < image.size(); ++k) {
            image[k] = static_cast<unsigned char>(byte(random));
            current[k] = static_cast<unsigned char>(byte(random));
            gx[k] = static_cast<short>(gradient(random));
            gy[k] = static_cast<short>(gradient(random));
        }
        std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
        for (const int n : {8, 12}) {
            if (n + 1 > width || n + 1 > height) continue;
            std::uniform_int_distribution<int> columns(0, width - n - 1), rows(0, height - n - 1);
            for (int trial = 0; trial < 10; ++trial) {
                const int ix = columns(random), iy = rows(random);
                const float ax = fraction(random), ay = fraction(random);
                kernels::BilinearWeights w{(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, 0.0f};
                w.w11 = 1.0f - w.w00 - w.w10 - w.w01;
                std::vector<float> t[2], dx[2], dy[2];
                float sums[2][5];
                int path = 0;
                for (const kernels::Isa isa : {kernels::Isa::Portable, kernels::Isa::Sse2}) {
                    t[path].assign(n * n, 0.0f);
                    dx[path].assign(n * n, 0.0f);
                    dy[path].assign(n * n, 0.0f);
                    kernels::kltSampleReference(isa, image.data(), gx.data(), gy.data(), width, ix, iy, w, n, t[path].data(),
                                                dx[path].data(), dy[path].data(), sums[path][0], sums[path][1], sums[path][2]);
                    kernels::kltMismatch(isa, current.data(), width, ix, iy, w, n, t[path].data(), dx[path].data(),
                                         dy[path].data(), sums[path][3], sums[path][4]);
                    ++path;
                }
                ASSERT_EQ(0, std::memcmp(t[0].data(), t[1].data(), n * n * sizeof(float)));
                ASSERT_EQ(0, std::memcmp(dx[0].data(), dx[1].data(), n * n * sizeof(float)));
                ASSERT_EQ(0, std::memcmp(dy[0].data(), dy[1].data(), n * n * sizeof(float)));
                ASSERT_EQ(0, std::memcmp(sums[0], sums[1], sizeof sums[0])) << "width " << width << " n " << n;
                // The plain definition: one running sum, row by row.
                double bx = 0.0, sxx = 0.0;
                for (int j = 0; j < n; ++j) {
                    for (int i = 0; i < n; ++i) {
                        const std::size_t at = static_cast<std::size_t>(iy + j) * width + ix + i;
                        const double c = w.w00 * current[at] + w.w10 * current[at + 1] + w.w01 * current[at + width] +
                                         w.w11 * current[at + width + 1];
                        const double g = (w.w00 * gx[at] + w.w10 * gx[at + 1] + w.w01 * gx[at + width] +
                                          w.w11 * gx[at + width + 1]) / 8160.0;
                        bx += g * (t[0][j * n + i] - c / 255.0);
                        sxx += g * g;
                    }
                }
                EXPECT_NEAR(sums[0][3], bx, 1e-4 * (1.0 + std::fabs(bx)));
                EXPECT_NEAR(sums[0][0], sxx, 1e-4 * (1.0 + sxx));
            }
        }
    }
}

}  // namespace
}  // namespace ostrel
