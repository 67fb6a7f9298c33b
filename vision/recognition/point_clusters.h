#pragma once

#include <TooN/TooN.h>

#include <concepts>
#include <cstdint>
#include <functional>
#include <vector>

#include "vision/base/interest_point.h"

namespace ostrel {

// Splits matches into spatially coherent groups, one per instance of a target in view: an
// agglomerative clustering of the matches' frame positions (`primary`) that merges the closest
// groups first, as long as groups of 5 or more members agree on the scale at which the target is
// seen. A pair's scale is 100 x (reference distance) / (frame distance) in integers when
// `secondary` holds the reference positions of the same matches (same count and order), 0 when
// either distance is 0; with `secondary` empty, the plain frame distance.
//
// `distance(a, b)` compares two positions; callers pass the squared Euclidean distance taken in
// double and truncated to int. Distances of INT_MAX (the largest int) are treated as already
// merged, so a distance must stay below it.
//
// Returns the groups in ascending order of their largest index, each a list of indices into
// `primary` in merge order (the absorbing group's members first); every index occurs in exactly
// one group, singletons included. Equal distances may be taken in either order, which can change
// the groups' member order and keys. Time and memory are quadratic in the number of points.
// A `secondary` list of another length than `primary` is not used.
template <typename Point, typename Distance>
    requires std::invocable<Distance&, const Point&, const Point&>
std::vector<std::vector<std::int32_t>> computePointClusters(const std::vector<Point>& primary,
                                                            const std::vector<Point>& secondary,
                                                            Distance&& distance);

namespace detail {

// The clustering over n points given their pairwise distances: primary(a, b) and, when
// `hasSecondary`, secondary(a, b).
std::vector<std::vector<std::int32_t>> clusterPoints(int n, bool hasSecondary,
                                                     const std::function<int(int, int)>& primary,
                                                     const std::function<int(int, int)>& secondary);

}  // namespace detail

template <typename Point, typename Distance>
    requires std::invocable<Distance&, const Point&, const Point&>
std::vector<std::vector<std::int32_t>> computePointClusters(const std::vector<Point>& primary,
                                                            const std::vector<Point>& secondary,
                                                            Distance&& distance) {
    const bool hasSecondary = !secondary.empty() && secondary.size() == primary.size();
    return detail::clusterPoints(
        static_cast<int>(primary.size()), hasSecondary,
        [&](int a, int b) { return static_cast<int>(distance(primary[static_cast<std::size_t>(a)], primary[static_cast<std::size_t>(b)])); },
        [&](int a, int b) {
            return static_cast<int>(distance(secondary[static_cast<std::size_t>(a)], secondary[static_cast<std::size_t>(b)]));
        });
}

// The callers' distance: squared Euclidean distance of two positions in double, truncated to int
// (saturating below INT_MAX).
int squaredPixelDistance(const TooN::Vector<2, float>& a, const TooN::Vector<2, float>& b);
int squaredPixelDistance(const InterestPoint& a, const InterestPoint& b);

}  // namespace ostrel
