#include "vision/base/image_pyramid.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "vision/base/image_primitives.h"

namespace ostrel {

namespace {

// The first element of every source pixel, rows packed.
Image<unsigned char> greyCopy(const BaseLayer<unsigned char>& source) {
    Image<unsigned char> copy(source.width, source.height, nullptr, FrameColorSpaceGreyscale);
    const std::size_t width = static_cast<std::size_t>(source.width);
    for (int y = 0; y < source.height; ++y) {
        const unsigned char* in = source.ptr(0, y);
        unsigned char* out = copy.data + width * static_cast<std::size_t>(y);
        if (source.channels == 1) {
            std::memcpy(out, in, width);
        } else {
            for (std::size_t x = 0; x < width; ++x) out[x] = in[x * static_cast<std::size_t>(source.channels)];
        }
    }
    return copy;
}

// Writes the 2 x 2 averaging of `previous` into `level`, which has half its size.
void halve(const Image<unsigned char>& previous, Image<unsigned char>& level) {
    if (previous.width < 1) return;
    ir_subsample2x(level.data, previous.data, previous.width, previous.width * previous.height);
}

}  // namespace

void ImagePyramid::buildPyramid(const BaseLayer<unsigned char>& source, float scale, int levels,
                                bool blur) {
    if (scale != 0.5f) throw std::invalid_argument("image pyramids only halve (scale 0.5)");
    this->levels.clear();
    width = source.width;
    height = source.height;
    inverseScale = static_cast<std::int32_t>(1.0f / scale);
    levelCount = levels;

    addLayer(greyCopy(source));
    for (int i = 1; i < levels; ++i) {
        const Image<unsigned char> previous = this->levels.back();
        Image<unsigned char> level(previous.width / 2, previous.height / 2, nullptr,
                                   FrameColorSpaceGreyscale);
        halve(previous, level);
        if (blur) Image<unsigned char>::blur(level, level, 3);
        addLayer(level);
    }
}

void ImagePyramid::updatePyramid(const BaseLayer<unsigned char>& source, float, int levels) {
    const bool matches = static_cast<std::size_t>(levels < 1 ? 1 : levels) <= this->levels.size() &&
                         source.width == width && source.height == height && source.channels == 1;
    if (!matches) {
        buildPyramid(source, 0.5f, levels, false);
        return;
    }
    this->levels[0] = greyCopy(source);
    for (int i = 1; i < levels; ++i) halve(this->levels[i - 1], this->levels[i]);
}

void ImagePyramid::copyTo(ImagePyramid& destination) const {
    if (levels.empty()) return;
    if (destination.levels.size() != levels.size()) {
        destination.levels.clear();
        destination.width = width;
        destination.height = height;
        destination.levelCount = levelCount;
        for (const Image<unsigned char>& level : levels)
            destination.addLayer(Image<unsigned char>(level.width, level.height, nullptr, level.colorSpace));
    }
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const Image<unsigned char>& level = levels[i];
        Image<unsigned char>& target = destination.levels[i];
        if (target.width != level.width || target.height != level.height ||
            target.colorSpace != level.colorSpace)
            target.resize(level.width, level.height, nullptr, 0, level.colorSpace);
        if (level.data != nullptr && level.data != target.data)
            std::memcpy(target.data, level.data,
                        static_cast<std::size_t>(level.width) * level.height * level.channels);
    }
}

}  // namespace ostrel
