#include "vision/compute/features/orb/orb_pyramid.h"

#include <cstddef>

#include "vision/base/level.h"
#include "vision/compute/kernels/resampling.h"

namespace cmp {

namespace {

PyramidBuffer newBuffer(int width, int height) {
    PyramidBuffer buffer;
    buffer.width = width;
    buffer.height = height;
    buffer.storage = std::make_shared<Buffer<unsigned char>>(static_cast<std::size_t>(width) * height);
    buffer.pixels = buffer.storage->data();
    return buffer;
}

float scaleOf(int baseSize, int levelSize) {
    return static_cast<float>(static_cast<double>(baseSize) / levelSize);
}

}  // namespace

void copyPixelsInto(ostrel::Image<unsigned char>& image, const unsigned char* pixels, int width, int height) {
    if (image.data == pixels && image.width == width && image.height == height && image.stride == width &&
        image.channels == 1)
        return;  // already these pixels
    image.resize(width, height, pixels, 0, ostrel::FrameColorSpaceGreyscale);
}

std::vector<PyramidBuffer> preparePyramid(const GreyLayer& image, std::vector<ostrel::Level>& levels) {
    std::vector<PyramidBuffer> buffers;
    if (levels.empty()) return buffers;
    buffers.reserve(levels.size());
    PyramidBuffer base;
    base.pixels = image.ptr(0, 0);
    base.width = image.width;
    base.height = image.height;
    buffers.push_back(base);

    ostrel::Level& first = levels.front();
    first.scaleFactors = TooN::makeVector(1.0f, 1.0f);
    // A level-0 image of another size would put the next levels' sizes out of step with the
    // base pixels they are made from.
    if (first.im.width != image.width || first.im.height != image.height ||
        static_cast<std::size_t>(first.im.height) * first.im.stride * first.im.channels == 0)
        copyPixelsInto(first.im, base.pixels, base.width, base.height);

    for (std::size_t i = 1; i < levels.size(); ++i) {
        ostrel::Level& level = levels[i];
        PyramidBuffer made;
        if (level.subSampling == ostrel::SubSampling::Half) {
            const bool afterTwoThirds = i >= 2 && levels[i - 1].subSampling == ostrel::SubSampling::TwoThirds;
            const PyramidBuffer& source = buffers[afterTwoThirds ? i - 2 : i - 1];
            made = newBuffer(source.width / 2, source.height / 2);
            subsample_1_2(source.pixels, made.storage->data(), source.width, source.height);
        } else {
            const PyramidBuffer& source = buffers[i - 1];
            made = newBuffer(source.width / 3 * 2, source.height / 3 * 2);
            subsample_2_3(source.pixels, made.storage->data(), source.width, source.height);
        }
        level.scaleFactors = TooN::makeVector(scaleOf(image.width, made.width), scaleOf(image.height, made.height));
        copyPixelsInto(level.im, made.pixels, made.width, made.height);
        buffers.push_back(std::move(made));
    }
    return buffers;
}

bool preparePyramid_CPU(const GreyLayer& image, std::vector<ostrel::Level>& levels) {
    if (levels.empty()) return false;
    preparePyramid(image, levels);
    return true;
}

}  // namespace cmp
