#include "vision/imagetracking/sb_image.h"

#include <algorithm>
#include <cstring>

namespace ostrel {

namespace {

constexpr int kWeightRadius = 5;
constexpr int kGradientBorder = 2;

// The image scaled by 1 / 2^halvings (sizes truncated), by repeated 2 x 2 averaging.
Image<unsigned char> halved(const Image<unsigned char>& image, int halvings) {
    if (halvings == 0) return image;
    ImagePyramid pyramid;
    pyramid.buildPyramid(image, 0.5f, halvings + 1, false);
    return pyramid.levels[halvings];
}

// Halvings that bring an image to its working size.
int workingHalvings(int width, int height) {
    if (width >= 640 || height >= 640) return 2;
    if (width == 320 || height == 320) return 1;
    return 0;
}

std::vector<float> windowWeights(const BaseLayer<unsigned char>& level) {
    std::vector<float> result;
    result.reserve(static_cast<std::size_t>(level.width) * level.height);
    for (int y = 0; y < level.height; ++y) {
        const int y0 = std::max(0, y - kWeightRadius), y1 = std::min(level.height - 1, y + kWeightRadius);
        for (int x = 0; x < level.width; ++x) {
            const int x0 = std::max(0, x - kWeightRadius), x1 = std::min(level.width - 1, x + kWeightRadius);
            const int n = (y1 - y0 + 1) * (x1 - x0 + 1);
            double sum = 0.0;
            for (int v = y0; v <= y1; ++v)
                for (int u = x0; u <= x1; ++u) sum += *level.ptr(u, v);
            const double mean = sum / n;
            double squares = 0.0;
            for (int v = y0; v <= y1; ++v)
                for (int u = x0; u <= x1; ++u) {
                    const double d = *level.ptr(u, v) - mean;
                    squares += d * d;
                }
            const double variance = n < 2 ? 0.0 : squares / (n - 1);
            result.push_back(variance == 0.0 ? 1.0f : static_cast<float>(1.0 / variance));
        }
    }
    return result;
}

}  // namespace

SBImage::SBImage(const Image<unsigned char>& image, const Image<unsigned char>& mask, int levels) {
    Image<unsigned char> fullMask = mask;
    if (static_cast<long long>(mask.height) * mask.stride * mask.channels == 0) {
        fullMask = Image<unsigned char>(image.width, image.height, nullptr, FrameColorSpaceGreyscale);
        if (image.width > 0 && image.height > 0)
            std::memset(fullMask.data, 1, static_cast<std::size_t>(image.width) * image.height);
    }
    originalWidth = image.width;
    originalHeight = image.height;

    const int halvings = workingHalvings(image.width, image.height);
    imagePyramid.buildPyramid(halved(image, halvings), 0.5f, levels, false);
    maskPyramid.buildPyramid(halved(fullMask, halvings), 0.5f, levels, false);
    const std::size_t count = imagePyramid.levels.size();
    gradients.resize(count);
    weights.resize(count);
    for (std::size_t l = 0; l < count; ++l) weights[l] = windowWeights(imagePyramid.levels[l]);
    makeTemplateGradients();
}

void SBImage::makeTemplateGradients() {
    gradients.resize(imagePyramid.levels.size());
    for (std::size_t l = 0; l < imagePyramid.levels.size(); ++l) {
        const Image<unsigned char>& level = imagePyramid.levels[l];
        Image<unsigned char>& mask = maskPyramid.levels[l];
        GradientLayer& gradient = gradients[l];
        gradient.resize(level.width, level.height, nullptr, 0, FrameColorSpaceGreyscale);
        const int w = level.width, h = level.height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::pair<float, float>& g = *gradient.ptr(x, y);
                const bool inside = x >= kGradientBorder && x <= w - 1 - kGradientBorder && y >= kGradientBorder &&
                                    y <= h - 1 - kGradientBorder;
                if (inside) {
                    g.first = float(*level.ptr(x + 1, y)) - float(*level.ptr(x - 1, y));
                    g.second = float(*level.ptr(x, y + 1)) - float(*level.ptr(x, y - 1));
                } else {
                    g = {0.0f, 0.0f};
                    *mask.ptr(x, y) = 0;
                }
            }
    }
}

}  // namespace ostrel
