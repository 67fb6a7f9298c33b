#pragma once

// Pixels of an image as one byte run, for tests that compare images.

#include <cstddef>
#include <vector>

#include "vision/base/layer.h"

namespace ostrel::testing {

// The visible pixels, row after row: views and padded rows give only what they show.
inline std::vector<unsigned char> pixelBytes(const BaseLayer<unsigned char>& image) {
    std::vector<unsigned char> out;
    out.reserve(static_cast<std::size_t>(image.width) * image.height * image.channels);
    for (int y = 0; y < image.height; ++y) {
        const unsigned char* row = image.ptr(0, y);
        out.insert(out.end(), row, row + static_cast<std::size_t>(image.width) * image.channels);
    }
    return out;
}

}  // namespace ostrel::testing
