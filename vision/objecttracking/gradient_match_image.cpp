#include "vision/objecttracking/gradient_match_image.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace ostrel {

namespace {

std::vector<std::vector<GradientMatchImage::PixelOffset>> buildRings() {
    std::vector<std::vector<GradientMatchImage::PixelOffset>> rings(GradientMatchImage::kRingCount);
    for (int r = 0; r < GradientMatchImage::kRingCount; ++r) {
        // r <= |(dx, dy)| < r + 1 in integers; no offset of the ring reaches beyond r on an axis.
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const int squared = dx * dx + dy * dy;
                if (squared >= r * r && squared < (r + 1) * (r + 1)) rings[r].emplace_back(dx, dy);
            }
    }
    return rings;
}

template <typename T>
void reshape(Layer<T>& layer, int width, int height) {
    layer = Layer<T>(width, height, nullptr, FrameColorSpaceGreyscale);
}

// Copies `source` into `target`, giving `target` a buffer of its own unless it already has a
// distinct one of the right shape (which is then reused).
template <typename T>
void copyLayer(const Layer<T>& source, Layer<T>& target) {
    const bool packed = source.stride == source.width;
    if (target.width != source.width || target.height != source.height || target.stride != source.width ||
        target.colorSpace != source.colorSpace || target.channels != source.channels ||
        target.buffer == source.buffer || target.buffer.use_count() > 1) {
        // A packed source is copied by the constructor, without zero-filling first.
        target = Layer<T>(source.width, source.height, packed ? source.data : nullptr, source.colorSpace);
        if (packed) return;
    }
    const std::size_t row = static_cast<std::size_t>(source.width) * source.channels * sizeof(T);
    for (int y = 0; y < source.height; ++y) std::memcpy(target.ptr(0, y), source.ptr(0, y), row);
}

template <typename A, typename B>
bool sameSize(const Layer<A>& a, const Layer<B>& b) {
    return a.width == b.width && a.height == b.height && a.stride == b.stride;
}

}  // namespace

const std::vector<std::vector<GradientMatchImage::PixelOffset>> GradientMatchImage::_matchingPattern = buildRings();

GradientMatchImage::GradientMatchImage(const std::vector<std::pair<int, int>>& sizes) { resize(sizes); }

GradientMatchImage::GradientMatchImage(const GradientMatchImage& other) { other.copyTo(*this); }

GradientMatchImage& GradientMatchImage::operator=(const GradientMatchImage& other) {
    if (this != &other) other.copyTo(*this);
    return *this;
}

void GradientMatchImage::resize(const std::vector<std::pair<int, int>>& sizes) {
    levels.resize(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        LevelData& level = levels[i];
        const auto [width, height] = sizes[i];
        if (level.magnitude.width == width && level.magnitude.height == height) continue;
        reshape(level.magnitude, width, height);
        reshape(level.normalX, width, height);
        reshape(level.normalY, width, height);
        reshape(level.squaredMagnitude, width, height);
    }
}

void GradientMatchImage::copyTo(GradientMatchImage& target) const {
    if (&target == this) return;
    target.levels.resize(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        copyLayer(levels[i].magnitude, target.levels[i].magnitude);
        copyLayer(levels[i].normalX, target.levels[i].normalX);
        copyLayer(levels[i].normalY, target.levels[i].normalY);
        copyLayer(levels[i].squaredMagnitude, target.levels[i].squaredMagnitude);
    }
}

void GradientMatchImage::matchEdgePoints(const std::vector<std::shared_ptr<EdgeTrackingPoint>>& points,
                                         float searchRadius, float maxCost, float orientationWeight,
                                         int level) const {
    if (points.empty()) return;
    const bool levelUsable = level >= 0 && static_cast<std::size_t>(level) < levels.size() &&
                             levels[0].magnitude.width > 0 && levels[0].magnitude.height > 0 &&
                             levels[level].magnitude.width > 0 && levels[level].magnitude.height > 0 &&
                             sameSize(levels[level].magnitude, levels[level].normalX) &&
                             sameSize(levels[level].magnitude, levels[level].normalY);
    if (!(searchRadius >= 0.0f) || !levelUsable) {
        for (const auto& point : points) {
            if (!point) continue;
            point->found = false;
            point->isInlier = false;
        }
        return;
    }

    const LevelData& L = levels[level];
    const int width = L.magnitude.width, height = L.magnitude.height;
    // Pixel (x, y) of every buffer of the level is element y * stride + x.
    const std::ptrdiff_t stride = L.magnitude.stride;
    const float* magnitude = L.magnitude.data;
    const float* normalX = L.normalX.data;
    const float* normalY = L.normalY.data;
    const float scaleX = static_cast<float>(width) / static_cast<float>(levels[0].magnitude.width);
    const float scaleY = static_cast<float>(height) / static_cast<float>(levels[0].magnitude.height);
    const float w2 = orientationWeight * orientationWeight;
    // The ring table ends at ring kRingCount - 1, whatever radius is asked for.
    const int lastRing = searchRadius >= static_cast<float>(kRingCount - 1) ? kRingCount - 1
                                                                            : static_cast<int>(searchRadius);

    for (const auto& handle : points) {
        EdgeTrackingPoint* point = handle.get();
        if (point == nullptr) continue;
        point->found = false;
        point->isInlier = false;
        const float qx = scaleX * point->pixProjected[0], qy = scaleY * point->pixProjected[1];
        // Also false for NaN: such a projection, or one outside the level, fits no ring.
        if (!(qx > -1.0f && qx < static_cast<float>(width) && qy > -1.0f && qy < static_cast<float>(height)))
            continue;
        const float nx = point->projectedNormal[0], ny = point->projectedNormal[1];
        const int cx = static_cast<int>(qx), cy = static_cast<int>(qy);

        float bestCost = maxCost, bestDistance = std::numeric_limits<float>::max(), bestOrientation = 1.0f;
        int bestX = -1, bestY = -1;
        for (int r = 0; r <= lastRing; ++r) {
            if (!(cy + r < height && r <= cy && r <= cx && cx + r < width)) break;
            for (const PixelOffset& offset : _matchingPattern[r]) {
                const int ux = cx + offset.first, uy = cy + offset.second;
                const std::ptrdiff_t u = uy * stride + ux;
                if (magnitude[u] == 0.0f) continue;
                const float dx = static_cast<float>(ux) - qx, dy = static_cast<float>(uy) - qy;
                const float d2 = dx * dx + dy * dy;
                const float misalignment = 1.0f - std::fabs(nx * normalX[u] + ny * normalY[u]);
                const float o = w2 * (misalignment * misalignment);
                if (d2 + o < bestCost) {
                    bestCost = d2 + o;
                    bestDistance = d2;
                    bestOrientation = o;
                    bestX = ux;
                    bestY = uy;
                }
            }
            if (static_cast<float>(r * r) - bestDistance > bestOrientation) break;
        }
        if (bestX < 0) continue;
        point->pixFound = TooN::makeVector(static_cast<float>(bestX) / scaleX, static_cast<float>(bestY) / scaleY);
        const std::ptrdiff_t best = bestY * stride + bestX;
        point->matchedGradientNormal = TooN::makeVector(normalX[best], normalY[best]);
        point->matchedGradientMagnitude = magnitude[best];
        point->found = true;
    }
}

}  // namespace ostrel
