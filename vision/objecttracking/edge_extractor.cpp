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

kernels::Isa edgeIsa() {
    static const kernels::Isa isa = kernels::bestIsa();
    return isa;
}

}  // namespace

EdgeExtractor::EdgeExtractor(float t) : minGradientMagnitude(t) {}

GradientMatchImage EdgeExtractor::prepareFromKeyFrame(const KeyFrame& keyFrame) {
    image.resize({sizeOf(keyFrame, 0), sizeOf(keyFrame, 2)});
    if (!keyFrame->gradientLevels.empty()) {
        const auto& [gx, gy] = keyFrame.getGradientLevel(0);
        prepareFromLevel(gx, gy, image.levels[0]);
    }
    nonMaxSuppressGradients(image.levels[0]);
    makeMaxpoolLevel(image.levels[0], image.levels[1]);
    return image;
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
