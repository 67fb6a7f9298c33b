#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "vision/base/layer.h"
#include "vision/objecttracking/edge_model.h"

namespace ostrel {

// The edge image of one camera frame, as EdgeExtractor makes it: level 0 at full resolution
// with thin, consistently oriented edges, level 1 a max-pooled coarse copy. The edge residual
// terms and trackers find each projected model edge point's image edge in it (matchEdgePoints).
//
// A value: copying (construction or assignment) copies every pixel, so a copy never shares
// buffers with its source. Const operations may run on several threads at once; matchEdgePoints
// writes only into the points it is given, so concurrent calls need disjoint points.
class GradientMatchImage {
public:
    // One level; the four buffers have the same size (the level's width and height are those of
    // magnitude). A plain record of layers: its copies share their pixels.
    struct LevelData {
        Layer<float> magnitude;          // gradient magnitude of an accepted edge pixel, 0 elsewhere
        Layer<float> normalX;            // unit gradient, x (0 below the threshold)
        Layer<float> normalY;            // unit gradient, y (0 below the threshold)
        Layer<std::int32_t> squaredMagnitude;  // gx^2 + gy^2 before thresholding and suppression
    };

    using PixelOffset = std::pair<int, int>;  // (dx, dy)

    // Ring r (0 ... kRingCount - 1) holds every offset with r <= |offset| < r + 1, by dy
    // ascending, then dx ascending. Built once at load time, never changed.
    static constexpr int kRingCount = 31;
    static const std::vector<std::vector<PixelOffset>> _matchingPattern;

    GradientMatchImage() = default;
    // One level per (width, height), all pixels 0. Negative sizes are misuse
    // (std::invalid_argument).
    explicit GradientMatchImage(const std::vector<std::pair<int, int>>& sizes);
    GradientMatchImage(const GradientMatchImage& other);
    GradientMatchImage& operator=(const GradientMatchImage& other);
    GradientMatchImage(GradientMatchImage&&) noexcept = default;
    GradientMatchImage& operator=(GradientMatchImage&&) noexcept = default;

    // As many levels as pairs; a level whose size differs from its pair gets four new zero
    // buffers of that size, a level of the right size keeps its pixels.
    void resize(const std::vector<std::pair<int, int>>& sizes);
    // Gives `target` this image's level count, sizes and pixels (into buffers of its own: a
    // target buffer of another size or colour space, or shared with this image, is replaced).
    void copyTo(GradientMatchImage& target) const;

    // For each point, the nearest edge pixel of level `level` whose gradient direction agrees
    // with the point's projectedNormal, searched ring by ring around the point's pixProjected
    // scaled to the level (a level-l pixel is a level-0 pixel times the level's size ratio):
    // a pixel u costs |u - q|^2 + w^2 (1 - |n . normal(u)|)^2 (q the scaled projection, n the
    // projected normal, w = orientationWeight; the polarity does not count), and the cheapest
    // below maxCost wins, earlier rings, rows and columns first on ties. The search stops once
    // no farther ring can be cheaper, after ring searchRadius (truncated; at most ring
    // kRingCount - 1), or when the next ring leaves the level.
    //
    // Every point's found and isInlier are cleared first. A match sets found, pixFound (the
    // pixel in level-0 coordinates), matchedGradientNormal and matchedGradientMagnitude;
    // nothing else is written. A negative or NaN searchRadius, a level that does not exist or is
    // empty, leave every point unmatched; so does, per point, a projection that is not finite or
    // lies outside the level. Null points are skipped.
    void matchEdgePoints(const std::vector<std::shared_ptr<EdgeTrackingPoint>>& points, float searchRadius,
                         float maxCost, float orientationWeight, int level) const;

    std::vector<LevelData> levels;
};

}  // namespace ostrel
