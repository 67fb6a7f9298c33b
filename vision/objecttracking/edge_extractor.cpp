#include "vision/objecttracking/edge_extractor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "vision/objecttracking/edge_kernels.h"

namespace ostrel {

namespace {

template <typename A, typename B>
bool sameShape(const Layer<A>& a, const Layer<B>& b) {
    return a.width == b.width && a.height == b.height && a.stride == b.stride;
}

bool levelShapeIsConsistent(const GradientMatchImage::LevelData& level) {
    return sameShape(level.magnitude, level.normalX) && sameShape(level.magnitude, level.normalY) &&
           sameShape(level.magnitude, level.squaredMagnitude);
}

// The threshold on squared magnitudes: t^2 truncated to an integer, kept inside the int range
// (a larger or NaN t accepts nothing).
std::int32_t squaredThreshold(float t) {
    const float square = t * t;
    if (!(square < 2147483520.0f)) return INT32_MAX;
    return static_cast<std::int32_t>(square);
}

void clearFloats(Layer<float>& layer) {
    for (int y = 0; y < layer.height; ++y) std::fill_n(layer.ptr(0, y), layer.width, 0.0f);
}

std::pair<int, int> sizeOf(const KeyFrame& keyFrame, std::size_t gradientLevel) {
    const auto& gradients = keyFrame->gradientLevels;
    if (gradientLevel >= gradients.size()) return {0, 0};
    return {gradients[gradientLevel].first.width, gradients[gradientLevel].first.height};
}

// Whether `layer` is a packed grey buffer of width x height that nothing else shares.
template <typename T>
bool ownedOfSize(const Layer<T>& layer, int width, int height) {
    return layer.width == width && layer.height == height && layer.stride == width &&
           layer.colorSpace == FrameColorSpaceGreyscale && layer.buffer.use_count() == 1;
}

template <typename T>
void clearOutside(Layer<T>& layer, int firstRow, int endRow, int firstColumn, int endColumn) {
    for (int y = 0; y < layer.height; ++y) {
        T* row = layer.ptr(0, y);
        if (y < firstRow || y >= endRow) {
            std::fill_n(row, layer.width, T{});
        } else {
            std::fill(row, row + firstColumn, T{});
            std::fill(row + endColumn, row + layer.width, T{});
        }
    }
}

// Makes `level` a width x height level that is 0 wherever the preparation does not write, as a
// new level is: its buffers are kept when it owns them at that size (only the pixels outside the
// prepared rectangle are cleared), otherwise replaced by new zero buffers. Writing into it then
// touches no buffer that anything else holds.
void readyLevel(GradientMatchImage::LevelData& level, int width, int height, int firstRow, int endRow,
                int firstColumn, int endColumn) {
    if (!ownedOfSize(level.magnitude, width, height) || !ownedOfSize(level.normalX, width, height) ||
        !ownedOfSize(level.normalY, width, height) || !ownedOfSize(level.squaredMagnitude, width, height)) {
        level = GradientMatchImage(std::vector<std::pair<int, int>>{{width, height}}).levels[0];
        return;
    }
    clearOutside(level.magnitude, firstRow, endRow, firstColumn, endColumn);
    clearOutside(level.normalX, firstRow, endRow, firstColumn, endColumn);
    clearOutside(level.normalY, firstRow, endRow, firstColumn, endColumn);
    clearOutside(level.squaredMagnitude, firstRow, endRow, firstColumn, endColumn);
}

kernels::Isa edgeIsa() {
    static const kernels::Isa isa = kernels::bestIsa();
    return isa;
}

}  // namespace

EdgeExtractor::EdgeExtractor(float t) : minGradientMagnitude(t) {}

float EdgeExtractor::thresholdInLight(float t, const KeyFrame& keyFrame) {
    if (keyFrame.get() == nullptr || keyFrame->levels.empty()) return t;
    const Image<unsigned char>& im = keyFrame->levels.back().im;
    if (im.data == nullptr || im.width <= 0 || im.height <= 0) return t;
    double sum = 0.0;
    for (int y = 0; y < im.height; ++y) {
        const unsigned char* row = im.ptr(0, y);
        for (int x = 0; x < im.width; ++x) sum += row[x * im.channels];
    }
    const double mean = sum / (static_cast<double>(im.width) * static_cast<double>(im.height));
    const double share = std::clamp(mean / kLitMeanGrey, static_cast<double>(kFailingLightShare), 1.0);
    return static_cast<float>(share * t);
}

GradientMatchImage EdgeExtractor::prepareFromKeyFrame(const KeyFrame& keyFrame) {
    image.resize({sizeOf(keyFrame, 0), sizeOf(keyFrame, 2)});
    extractInto(keyFrame, image);
    return image;
}

void EdgeExtractor::prepareFromKeyFrame(const KeyFrame& keyFrame, GradientMatchImage& result) const {
    const auto [width, height] = sizeOf(keyFrame, 0);
    const auto [coarseWidth, coarseHeight] = sizeOf(keyFrame, 2);
    result.levels.resize(2);
    // The rectangle the preparation writes (nothing below 9 x 9); the coarse level is written
    // whole except for its squared magnitudes.
    const bool prepared = width >= 9 && height >= 9;
    readyLevel(result.levels[0], width, height, prepared ? 4 : 0, prepared ? height - 4 : 0, 4,
               prepared ? 4 + 4 * ((width - 8 + 3) / 4) : 4);
    readyLevel(result.levels[1], coarseWidth, coarseHeight, 0, 0, 0, 0);
    extractInto(keyFrame, result);
}

void EdgeExtractor::extractInto(const KeyFrame& keyFrame, GradientMatchImage& edges) const {
    if (!keyFrame->gradientLevels.empty()) {
        const auto& [gx, gy] = keyFrame.getGradientLevel(0);
        prepareFromLevel(gx, gy, edges.levels[0]);
    }
    nonMaxSuppressGradients(edges.levels[0]);
    makeMaxpoolLevel(edges.levels[0], edges.levels[1]);
}

void EdgeExtractor::prepareFromLevel(const Layer<short>& gx, const Layer<short>& gy,
                                     GradientMatchImage::LevelData& level) const {
    if (!sameShape(gx, gy) || !sameShape(gx, level.magnitude) || !levelShapeIsConsistent(level)) return;
    kernels::prepareEdgeLevel(edgeIsa(), gx.data, gy.data, gx.width, gx.height, gx.stride,
                              static_cast<float>(squaredThreshold(minGradientMagnitude)), level.squaredMagnitude.data,
                              level.magnitude.data, level.normalX.data, level.normalY.data);
}

void EdgeExtractor::nonMaxSuppressGradients(GradientMatchImage::LevelData& level) const {
    if (!levelShapeIsConsistent(level)) return;
    kernels::suppressEdgeLevel(edgeIsa(), level.squaredMagnitude.data, level.normalX.data, level.normalY.data,
                               level.magnitude.width, level.magnitude.height, level.magnitude.stride,
                               squaredThreshold(minGradientMagnitude), level.magnitude.data);
}

void EdgeExtractor::makeMaxpoolLevel(const GradientMatchImage::LevelData& source,
                                     GradientMatchImage::LevelData& target) {
    Layer<float>& magnitude = target.magnitude;
    if (!sameShape(magnitude, target.normalX) || !sameShape(magnitude, target.normalY)) return;
    if (magnitude.width < 1 || magnitude.height < 1) return;
    const bool sourceUsable = sameShape(source.magnitude, source.normalX) && sameShape(source.magnitude, source.normalY);
    const int f = sourceUsable ? source.magnitude.width / magnitude.width : 0;
    if (f == 0) {
        clearFloats(target.magnitude);
        clearFloats(target.normalX);
        clearFloats(target.normalY);
        return;
    }
    const int sourceHeight = source.magnitude.height;
    for (int y = 0; y < magnitude.height; ++y) {
        float* outMagnitude = target.magnitude.ptr(0, y);
        float* outX = target.normalX.ptr(0, y);
        float* outY = target.normalY.ptr(0, y);
        // Rows the source lacks hold no edge.
        const std::int64_t blockTop = static_cast<std::int64_t>(f) * y;
        const int firstRow = static_cast<int>(std::min<std::int64_t>(blockTop, sourceHeight));
        const int endRow = static_cast<int>(std::min<std::int64_t>(blockTop + f, sourceHeight));
        for (int x = 0; x < magnitude.width; ++x) {
            float best = 0.0f, bestX = 0.0f, bestY = 0.0f;
            for (int row = firstRow; row < endRow; ++row) {
                const float* in = source.magnitude.ptr(f * x, row);
                for (int i = 0; i < f; ++i) {
                    if (in[i] > best) {
                        best = in[i];
                        bestX = source.normalX.ptr(f * x, row)[i];
                        bestY = source.normalY.ptr(f * x, row)[i];
                    }
                }
            }
            outMagnitude[x] = best;
            outX[x] = bestX;
            outY[x] = bestY;
        }
    }
}

}  // namespace ostrel
