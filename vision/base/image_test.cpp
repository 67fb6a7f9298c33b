#include "vision/base/image.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace ostrel {
namespace {

Image<unsigned char> numberedImage(int width, int height, FrameColorSpace colorSpace) {
    const int channels = channelsOf(colorSpace);
    std::vector<unsigned char> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                pixels.push_back(static_cast<unsigned char>(16 * y + x + 100 * c));
    return Image<unsigned char>(width, height, pixels.data(), colorSpace);
}

TEST(ImageSubImage, CutsTheRectangleAndRepeatsEachPixelFactorTimes) {
    const struct {
        FrameColorSpace colorSpace;
        int x, y, width, height, factor;
    } cases[] = {{FrameColorSpaceGreyscale, 2, 1, 3, 2, 1},
                 {FrameColorSpaceGreyscale, 0, 0, 5, 4, 3},
                 {FrameColorSpaceRGB, 1, 2, 4, 2, 2},
                 {FrameColorSpaceRGBA, 4, 3, 1, 1, 4},
                 {FrameColorSpaceGreyscale, 5, 4, 0, 0, 2}};
    const Image<unsigned char> source5x4 = numberedImage(5, 4, FrameColorSpaceGreyscale);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height << " *" << c.factor);
        const Image<unsigned char> source =
            c.colorSpace == FrameColorSpaceGreyscale ? source5x4 : numberedImage(6, 5, c.colorSpace);
        const Image<unsigned char> cut = source.subImage(c.x, c.y, c.width, c.height, c.factor);
        ASSERT_EQ(cut.width, c.width * c.factor);
        ASSERT_EQ(cut.height, c.height * c.factor);
        EXPECT_EQ(cut.stride, cut.width);
        EXPECT_EQ(cut.colorSpace, source.colorSpace);
        EXPECT_EQ(cut.channels, source.channels);
        EXPECT_NE(cut.buffer, source.buffer);
        for (int j = 0; j < cut.height; ++j)
            for (int i = 0; i < cut.width; ++i)
                for (int k = 0; k < cut.channels; ++k)
                    ASSERT_EQ(cut.ptr(i, j)[k], source.ptr(c.x + i / c.factor, c.y + j / c.factor)[k]);
    }
}

TEST(ImageSubImage, RectanglesOutsideTheImageAndBadFactorsAreMisuse) {
    const Image<unsigned char> source = numberedImage(5, 4, FrameColorSpaceGreyscale);
    EXPECT_THROW(source.subImage(3, 0, 3, 1, 1), std::out_of_range);
    EXPECT_THROW(source.subImage(0, -1, 1, 1, 1), std::out_of_range);
    EXPECT_THROW(source.subImage(0, 0, 1, 1, 0), std::invalid_argument);
    EXPECT_THROW(source.subImage(0, 0, -1, 1, 1), std::invalid_argument);
}

}  // namespace
}  // namespace ostrel
