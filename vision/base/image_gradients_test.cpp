#include "vision/base/image_gradients.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vision/base/image_test_material.h"

namespace ostrel {
namespace {

// The Scharr values at (x, y) with borders reflected without repeating the edge pixel.
std::pair<int, int> scharrAt(const BaseLayer<unsigned char>& image, int x, int y) {
    const auto reflect = [](int i, int n) { return n == 1 ? 0 : i < 0 ? 1 : i >= n ? n - 2 : i; };
    const auto I = [&](int dx, int dy) {
        return int{*image.ptr(reflect(x + dx, image.width), reflect(y + dy, image.height))};
    };
    const int gx = -3 * I(-1, -1) + 3 * I(1, -1) - 10 * I(-1, 0) + 10 * I(1, 0) - 3 * I(-1, 1) + 3 * I(1, 1);
    const int gy = -3 * I(-1, -1) - 10 * I(0, -1) - 3 * I(1, -1) + 3 * I(-1, 1) + 10 * I(0, 1) + 3 * I(1, 1);
    return {gx, gy};
}

Layer<unsigned char> randomGreyLayer(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    Layer<unsigned char> image(width, height, nullptr, FrameColorSpaceGreyscale);
    for (int i = 0; i < width * height; ++i) image.data[i] = static_cast<unsigned char>(random());
    return image;
}

TEST(ScharrGradient, StepEdge) {
    Layer<unsigned char> image(6, 5, nullptr, FrameColorSpaceGreyscale);
    for (int y = 0; y < 5; ++y)
        for (int x = 3; x < 6; ++x) *image.ptr(x, y) = 100;
    Layer<std::pair<short, short>> gradient;
    ir_calculateSharrGradient(gradient, image);
    EXPECT_EQ(gradient.ptr(2, 2)->first, 1600);
    EXPECT_EQ(gradient.ptr(2, 2)->second, 0);
    EXPECT_EQ(gradient.ptr(3, 2)->first, 1600);
    EXPECT_EQ(gradient.ptr(0, 2)->first, 0);
}

TEST(ScharrGradient, WholeImageReflectsBordersForEverySmallSizeAndARealImage) {
    std::vector<Layer<unsigned char>> images;
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{1, 5}, std::pair{5, 1}, std::pair{2, 2}, std::pair{3, 7},
                               std::pair{17, 9}})
        images.push_back(randomGreyLayer(w, h, static_cast<unsigned>(w * 100 + h)));
    if (const auto camera = testing::skimagePng("camera.png", true)) images.push_back(*camera);
    for (const Layer<unsigned char>& image : images) {
        SCOPED_TRACE(::testing::Message() << image.width << "x" << image.height);
        Layer<std::pair<short, short>> gradient(1, 1, nullptr, FrameColorSpaceRGB);
        ir_calculateSharrGradient(gradient, image);
        ASSERT_EQ(gradient.width, image.width);
        ASSERT_EQ(gradient.height, image.height);
        EXPECT_EQ(gradient.colorSpace, FrameColorSpaceGreyscale);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const auto [gx, gy] = scharrAt(image, x, y);
                ASSERT_EQ(gradient.ptr(x, y)->first, gx) << x << "," << y;
                ASSERT_EQ(gradient.ptr(x, y)->second, gy) << x << "," << y;
            }
    }
}

TEST(ScharrGradient, WindowsWriteTheSameValuesAsTheWholeImageAndOnlyInsideTheWindow) {
    const int width = 40, height = 30;
    const Layer<unsigned char> image = randomGreyLayer(width, height, 5);
    const struct {
        int x0, y0, n;
        bool fits;
    } cases[] = {{1, 1, 8, true}, {10, 7, 12, true}, {27, 17, 12, true}, {5, 5, 4, true}, {3, 2, 5, true},
                 {0, 4, 8, false}, {30, 4, 12, false}, {4, 18, 12, false}, {4, 4, 0, false}};
    for (const auto& c : cases) {
        for (const bool blocked : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.x0 << "," << c.y0 << " n " << c.n << " blocked " << blocked);
            Layer<short> dx(width, height, nullptr, FrameColorSpaceGreyscale);
            Layer<short> dy(width, height, nullptr, FrameColorSpaceGreyscale);
            for (int i = 0; i < width * height; ++i) dx.data[i] = dy.data[i] = 7777;
            if (blocked) ir_calculateSharrGradientForFrameOpt(dx, dy, image.data, c.x0, c.y0, c.n);
            else ir_calculateSharrGradientForFrame(dx, dy, image.data, c.x0, c.y0, c.n);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const bool inside = c.fits && x >= c.x0 && x < c.x0 + c.n && y >= c.y0 && y < c.y0 + c.n;
                    const auto [gx, gy] = inside ? scharrAt(image, x, y) : std::pair{7777, 7777};
                    ASSERT_EQ(*dx.ptr(x, y), gx) << x << "," << y;
                    ASSERT_EQ(*dy.ptr(x, y), gy) << x << "," << y;
                }
        }
    }
}

}  // namespace
}  // namespace ostrel
