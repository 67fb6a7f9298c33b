#pragma once

// Material shared by the ORB kernel and extraction tests: real camera-sized pictures and small
// images built around one pixel.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vision/base/image.h"
#include "vision/base/image_test_material.h"

namespace cmp::testing {

// A 640 x 480 grey crop of one of python3-skimage's stereo motorcycle pictures ("left" or
// "right"), or nothing when the package is absent.
inline std::optional<ostrel::Image<unsigned char>> cameraPicture(const std::string& side) {
    const auto picture = ostrel::testing::skimagePng("motorcycle_" + side + ".png", true);
    if (!picture) return std::nullopt;
    return picture->subImage(50, 10, 640, 480, 1);
}

// A packed grey image of one value.
struct GreyImage {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;

    GreyImage(int w, int h, unsigned char value) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, value) {}
    unsigned char& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    unsigned char at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    const unsigned char* data() const { return pixels.data(); }
};

}  // namespace cmp::testing
