#include "vision/compute/kernels/remove_color.h"

#include <cstddef>

#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/kernels/image_scaling.h"

namespace ostrel {

namespace {

// The source reduced by an integer factor when it is large.
Image<unsigned char> workingImage(const Image<unsigned char>& source) {
    const int w = source.width, h = source.height;
    int factor = 1;
    if (w > 1920 && h > 1080) factor = 4;
    else if (w > 1280 && h > 960) factor = 3;
    else if (w > 640 && h > 480) factor = 2;
    if (factor == 1) return source;
    Image<unsigned char> reduced;
    scaleImage(source, reduced, w / factor, h / factor);
    return reduced;
}

int margin(float variance) {
    return variance < 300.0f ? static_cast<int>(variance * 17.0f / 300.0f + 3.0f) : 20;
}

}  // namespace

void removeColor(const Image<unsigned char>& source, Image<unsigned char>& destination) {
    const Image<unsigned char> working = workingImage(source);
    cmp::ComputeEngine* engine = cmp::ComputeEngine::get_instance();
    float mean = 0.0f, variance = 0.0f;
    engine->laplacian_mean_variance(working, nullptr, mean, variance);
    const int threshold = margin(variance);

    const int width = working.width, height = working.height;
    Image<unsigned char> mask(width, height, nullptr, FrameColorSpaceGreyscale);
    const unsigned char* in = working.data;
    const std::ptrdiff_t row = width;
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            const unsigned char* p = in + row * y + x;
            const int bound = *p + threshold;
            if (bound > 254) continue;
            const bool outshone = p[-row - 1] >= bound || p[-row] >= bound || p[-row + 1] >= bound ||
                                  p[-1] >= bound || p[1] >= bound || p[row - 1] >= bound || p[row] >= bound ||
                                  p[row + 1] >= bound;
            if (!outshone) mask.data[row * y + x] = 255;
        }
    }
    Image<unsigned char> smoothed(width, height, nullptr, FrameColorSpaceGreyscale);
    engine->gaussian(mask, smoothed, 0, 0, 0, 0);
    destination = smoothed;
}

}  // namespace ostrel
