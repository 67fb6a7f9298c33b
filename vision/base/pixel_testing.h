#pragma once

// Pixels of an image as one byte run, for tests that compare images, and the 8-bit grey files
// that the material scripts write.

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "vision/base/image.h"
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

// An 8-bit binary PGM as ImageMagick writes it (testdata/tracking/shift_image.sh); empty when
// the file is not one.
inline Image<unsigned char> readPgm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    in.get();
    if (!in || magic != "P5" || maximum != 255 || width <= 0 || height <= 0 || width > 1 << 14 || height > 1 << 14) return {};
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height);
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    if (!in) return {};
    return Image<unsigned char>(width, height, pixels.data(), FrameColorSpaceGreyscale);
}

}  // namespace ostrel::testing
