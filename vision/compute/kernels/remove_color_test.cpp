#include "vision/compute/kernels/remove_color.h"

#include <gtest/gtest.h>

#include <vector>

#include "vision/base/free_image_for_the_run.h"
#include "vision/base/image_test_material.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/base/pixel_testing.h"

namespace ostrel {
namespace {

TEST(RemoveColor, LargeImagesAreReducedFirst) {
    const struct {
        int width, height, workingWidth, workingHeight;
    } cases[] = {
        {1920, 1080, 640, 360},  // 1920 is not above 1920: halved
        {1921, 1081, 480, 270},  // both above: quartered
        {1281, 961, 427, 320},   // thirds
        {1281, 900, 640, 450},   // 900 is not above 960: halved
        {641, 481, 320, 240},
        {640, 480, 640, 480},    // kept
        {2, 2, 2, 2},
    };
    for (const auto& c : cases) {
        const std::vector<unsigned char> flat(static_cast<std::size_t>(c.width) * c.height, 100);
        Image<unsigned char> out;
        removeColor(Image<unsigned char>(c.width, c.height, flat.data(), FrameColorSpaceGreyscale), out);
        EXPECT_EQ(out.width, c.workingWidth) << c.width << "x" << c.height;
        EXPECT_EQ(out.height, c.workingHeight) << c.width << "x" << c.height;
        EXPECT_EQ(out.colorSpace, FrameColorSpaceGreyscale);
    }
}

TEST(RemoveColor, FlatImagesUseTheSmallestMargin) {
    // No Laplacian variance: margin 3, so every inner pixel of a flat image up to 251 is marked
    // before the smoothing, and none above.
    for (const unsigned char value : {0, 100, 251, 252, 255}) {
        const int w = 40, h = 30;
        const std::vector<unsigned char> flat(static_cast<std::size_t>(w) * h, value);
        Image<unsigned char> marks(w, h, nullptr, FrameColorSpaceGreyscale);
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x) *marks.ptr(x, y) = value <= 251 ? 255 : 0;
        Image<unsigned char> expected(w, h, nullptr, FrameColorSpaceGreyscale);
        cmp::ComputeEngine::get_instance()->gaussian(marks, expected, 0, 0, 0, 0);
        Image<unsigned char> out;
        removeColor(Image<unsigned char>(w, h, flat.data(), FrameColorSpaceGreyscale), out);
        EXPECT_EQ(testing::pixelBytes(out), testing::pixelBytes(expected)) << int(value);
    }
}

TEST(RemoveColor, KeepsWhatNoNeighbourOutshines) {
    const auto camera = testing::skimagePng("camera.png", true);
    ASSERT_TRUE(camera.has_value()) << "python3-skimage provides camera.png";
    Image<unsigned char> out;
    removeColor(*camera, out);
    // Dark smooth sky is kept, bright texture less so; into the source itself gives the same.
    Image<unsigned char> inPlace = camera->subImage(0, 0, 512, 512, 1);
    removeColor(inPlace, inPlace);
    EXPECT_EQ(testing::pixelBytes(inPlace), testing::pixelBytes(out));
    double marked = 0;
    for (const unsigned char v : testing::pixelBytes(out)) marked += v;
    EXPECT_GT(marked, 0.0);
}

}  // namespace
}  // namespace ostrel
