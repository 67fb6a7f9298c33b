#pragma once

#include <utility>
#include <vector>

#include "vision/base/image.h"
#include "vision/base/image_pyramid.h"

namespace ostrel {

// The prepared template of dense template alignment: from an 8-bit single-channel image and an
// optional mask it builds, once, an image pyramid, a mask pyramid of the same level sizes, per-level
// intensity gradients and per-level pixel weights. Constant after construction; copies share pixels.
//
// Images of 640 pixels or more on a side are worked at a quarter of their size, images of exactly
// 320 pixels on a side at half; every level's 2-pixel border is masked out, so levels narrower or
// lower than 5 pixels are masked out completely.
class SBImage {
public:
    using GradientLayer = Layer<std::pair<float, float>>;

    SBImage() = default;
    // mask: same size as image, or empty (0 x 0) to admit every pixel; a 0 byte excludes a pixel.
    // The caller's mask is never written.
    SBImage(const Image<unsigned char>& image, const Image<unsigned char>& mask, int levels);
    virtual ~SBImage() = default;
    SBImage(const SBImage&) = default;
    SBImage& operator=(const SBImage&) = default;

    // Fills gradients (central differences, not halved) from imagePyramid and clears the 2-pixel
    // mask border of every level.
    void makeTemplateGradients();

    ImagePyramid imagePyramid;
    ImagePyramid maskPyramid;
    std::vector<GradientLayer> gradients;
    // Per level, width * height weights (row-major): 1 / the intensity variance of the 11 x 11
    // window around the pixel, 1 where the window is flat or has fewer than 2 pixels.
    std::vector<std::vector<float>> weights;
    int originalWidth = 0;
    int originalHeight = 0;
};

}  // namespace ostrel
