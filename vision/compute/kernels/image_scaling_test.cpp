#include "vision/compute/kernels/image_scaling.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vision/base/free_image_for_the_run.h"
#include "vision/base/image_primitives.h"
#include "vision/base/image_test_material.h"
#include "vision/compute/kernels/resampling.h"
#include "vision/base/pixel_testing.h"

namespace ostrel {
namespace {

using Bytes = std::vector<unsigned char>;

// The image library's bilinear rescale of the same pixels, in its own colour order.
Bytes libraryRescale(const Image<unsigned char>& source, int width, int height) {
    const unsigned bits = static_cast<unsigned>(8 * source.channels);
    FIBITMAP* bitmap = FreeImage_Allocate(source.width, source.height, static_cast<int>(bits));
    const std::size_t row = static_cast<std::size_t>(source.width) * source.channels;
    for (int y = 0; y < source.height; ++y) {
        BYTE* line = FreeImage_GetScanLine(bitmap, y);
        std::memcpy(line, source.data + row * y, row);
        for (std::size_t x = 0; source.channels >= 3 && x < row; x += source.channels) std::swap(line[x], line[x + 2]);
    }
    FIBITMAP* scaled = FreeImage_Rescale(bitmap, width, height, FILTER_BILINEAR);
    Bytes out;
    const std::size_t outRow = static_cast<std::size_t>(width) * source.channels;
    for (int y = 0; y < height; ++y) {
        const BYTE* line = FreeImage_GetScanLine(scaled, y);
        out.insert(out.end(), line, line + outRow);
        for (std::size_t x = out.size() - outRow; source.channels >= 3 && x < out.size(); x += source.channels)
            std::swap(out[x], out[x + 2]);
    }
    FreeImage_Unload(scaled);
    FreeImage_Unload(bitmap);
    return out;
}

// The kernel of each route, written out on the source's pixels.
Bytes byHalving(const Image<unsigned char>& s, int w, int h) {
    Bytes out(static_cast<std::size_t>(w) * h);
    ir_subsample2x(out.data(), s.data, s.width, s.width * s.height);
    return out;
}
Bytes byThirds(const Image<unsigned char>& s, int w, int h) {
    Bytes out(static_cast<std::size_t>(w) * h);
    ir_subsample3x(out.data(), s.data, s.width, s.width * s.height);
    return out;
}
Bytes byQuarters(const Image<unsigned char>& s, int w, int h) {
    // The halving twice.
    Bytes half(static_cast<std::size_t>(s.width / 2) * (s.height / 2)), out(static_cast<std::size_t>(w) * h);
    cmp::subsample_1_2_reference(s.data, half.data(), s.width, s.height);
    cmp::subsample_1_2_reference(half.data(), out.data(), s.width / 2, s.height / 2);
    return out;
}
Bytes byTwoThirds(const Image<unsigned char>& s, int w, int h) {
    Bytes out(static_cast<std::size_t>(w) * h);
    cmp::subsample_2_3_reference(s.data, out.data(), s.width, s.height);
    return out;
}
Bytes byLibrary(const Image<unsigned char>& s, int w, int h) { return libraryRescale(s, w, h); }

struct Route {
    const char* name;
    int sourceWidth, sourceHeight, width, height;
    Bytes (*expected)(const Image<unsigned char>&, int, int);
};

const Route kRoutes[] = {
    {"1/2", 640, 480, 320, 240, byHalving},
    {"1/3", 639, 480, 213, 160, byThirds},
    {"1/4", 640, 480, 160, 120, byQuarters},
    {"2/3", 639, 480, 426, 320, byTwoThirds},
    {"2/3 not exact (2 x 640 != 3 x 427)", 640, 480, 427, 320, byLibrary},
    {"1/2 in one direction only", 640, 480, 320, 480, byLibrary},
    {"enlarging", 100, 80, 150, 120, byLibrary},
    {"odd halves", 641, 481, 320, 240, byLibrary},
};

class ScaleImage : public ::testing::Test {
protected:
    void SetUp() override {
        const auto camera = testing::skimagePng("camera.png", true);
        ASSERT_TRUE(camera.has_value()) << "python3-skimage provides camera.png";
        camera_ = *camera;
    }
    // A real grey picture of the given size (camera.png repeated where it is too small).
    Image<unsigned char> picture(int width, int height) const {
        Image<unsigned char> out(width, height, nullptr, FrameColorSpaceGreyscale);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) out.data[y * width + x] = camera_.data[(y % 512) * 512 + x % 512];
        return out;
    }
    Image<unsigned char> camera_;
};

TEST_F(ScaleImage, EachRatioTakesItsRoute) {
    for (const Route& route : kRoutes) {
        SCOPED_TRACE(route.name);
        const Image<unsigned char> source = picture(route.sourceWidth, route.sourceHeight);
        const Bytes expected = route.expected(source, route.width, route.height);
        Image<unsigned char> out(7, 7, nullptr, FrameColorSpaceRGB);
        scaleImage(source, out, route.width, route.height);
        EXPECT_EQ(out.width, route.width);
        EXPECT_EQ(out.height, route.height);
        EXPECT_EQ(out.colorSpace, FrameColorSpaceGreyscale);
        EXPECT_EQ(testing::pixelBytes(out), expected);

        // In place, and into a shallow copy of the source: the same picture, the source intact.
        Image<unsigned char> inPlace = source.subImage(0, 0, source.width, source.height, 1);
        scaleImage(inPlace, inPlace, route.width, route.height);
        EXPECT_EQ(testing::pixelBytes(inPlace), expected);
        Image<unsigned char> original = source.subImage(0, 0, source.width, source.height, 1), copy = original;
        scaleImage(original, copy, route.width, route.height);
        EXPECT_EQ(testing::pixelBytes(copy), expected);
        EXPECT_EQ(testing::pixelBytes(original), testing::pixelBytes(source));
    }
}

TEST_F(ScaleImage, AKernelThatDidNotRunFallsBackToTheLibrary) {
    const ScalingKernels refusing{[](const cmp::GreyLayer&, cmp::GreyLayer&) { return false; },
                                  [](const cmp::GreyLayer&, cmp::GreyLayer&) { return false; }};
    for (const Route& route : {kRoutes[2], kRoutes[3]}) {
        SCOPED_TRACE(route.name);
        const Image<unsigned char> source = picture(route.sourceWidth, route.sourceHeight);
        Image<unsigned char> out;
        scaleImage(source, out, route.width, route.height, refusing);
        EXPECT_EQ(testing::pixelBytes(out), libraryRescale(source, route.width, route.height));
    }
}

TEST_F(ScaleImage, ColourAndSameSize) {
    const auto astronaut = testing::skimagePng("astronaut.png", false);
    ASSERT_TRUE(astronaut.has_value());
    // Colour images always go through the library, red staying red.
    Image<unsigned char> half;
    scaleImage(*astronaut, half, 256, 256);
    EXPECT_EQ(half.colorSpace, FrameColorSpaceRGB);
    EXPECT_EQ(testing::pixelBytes(half), libraryRescale(*astronaut, 256, 256));
    Image<unsigned char> inPlace = astronaut->subImage(0, 0, 512, 512, 1);
    scaleImage(inPlace, inPlace, 256, 256);
    EXPECT_EQ(testing::pixelBytes(inPlace), testing::pixelBytes(half));

    // The same size is a copy that keeps the colour space.
    Image<unsigned char> same(512, 512, nullptr, FrameColorSpaceRGB);
    const unsigned char* reused = same.data;
    scaleImage(*astronaut, same, 512, 512);
    EXPECT_EQ(same.data, reused);
    EXPECT_EQ(testing::pixelBytes(same), testing::pixelBytes(*astronaut));
    Image<unsigned char> empty(3, 3, nullptr, FrameColorSpaceRGB);
    scaleImage(Image<unsigned char>(), empty, 0, 0);
    EXPECT_EQ(empty.width, 0);
    // Nothing to scale to: an empty image.
    scaleImage(*astronaut, empty, 0, 10);
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.height, 0);
}

}  // namespace
}  // namespace ostrel
