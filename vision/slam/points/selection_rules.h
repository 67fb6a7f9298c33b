#pragma once

// Small rules the selector's passes share: the camera centre of a pose, pixel coordinates made
// integers without undefined conversions, and the orders in which points compete. Internal to
// the selector; visible for its tests.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "vision/base/geometry_casts.h"
#include "vision/map/sd_tracking_point.h"

namespace ostrel::selection {

// -R^T t of a camera-from-world pose.
inline TooN::Vector<3, float> cameraCentre(const TooN::SE3<float>& pose) {
    return -(pose.get_rotation().inverse() * pose.get_translation());
}

// trunc(v) limited to [low, high]; a value that is not a number gives `low`. Pixel positions
// come from projections and stored maps, so the conversion must not be undefined for any float.
inline int truncatedWithin(double v, int low, int high) {
    const double t = std::trunc(v);
    if (!(t >= low)) return low;
    if (t > high) return high;
    return static_cast<int>(t);
}

// trunc(v) within the int range (not a number: 0).
using ostrel::saturatingTrunc;

// v >> s for a shift of any size: beyond the bits of an int every bit is shifted out.
inline int shiftedRight(int v, unsigned s) {
    if (s >= 31) return v < 0 ? -1 : 0;
    return v >> s;
}

// Descending with every value that is not a number last: a strict weak order even with NaN
// among the scores, which a stored map can bring in.
inline bool descendingNanLast(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a > b;
}

// The tracking-score order: higher scoreTrackingCount first, then higher scoreStrength.
inline bool beforeByTrackingScore(const SDTrackingPoint& a, const SDTrackingPoint& b) {
    if (descendingNanLast(a.scoreTrackingCount, b.scoreTrackingCount)) return true;
    if (descendingNanLast(b.scoreTrackingCount, a.scoreTrackingCount)) return false;
    return descendingNanLast(a.scoreStrength, b.scoreStrength);
}

// The key of the grid selection, in single precision on purpose: inliers first, then the
// tracking count, with a small lead for initialised map points.
inline float selectionKey(const SDTrackingPoint& p) {
    return (p.isInlier ? 1.0f : 0.0f) + static_cast<float>(p.scoreTrackingCount) +
           (p.mapPointInitialized ? 0.1f : 0.0f);
}

// The four level quotas of a budget: level l weighs (2^-l)^2, times 5 on levels 2 and 3, and
// takes its share of the budget rounded to the nearest integer, halves to even.
inline int levelQuota(int level, int budget) {
    constexpr double weights[4] = {1.0, 0.25, 5.0 / 16.0, 5.0 / 64.0};
    constexpr double sum = weights[0] + weights[1] + weights[2] + weights[3];
    return static_cast<int>(std::nearbyint(weights[level] / sum * budget));
}

// Asks for the fields by which a pass ranks and rejects a point (the flags, the level, the
// scores), before it gets there: a local set holds thousands of points spread over the heap, and
// a pass is bound by fetching them, not by its arithmetic. They share one cache line (the record
// is laid out so), which is all that most points of a pass need.
inline void prefetchForRanking(const SDTrackingPoint& p) { __builtin_prefetch(&p.isInlier); }

// Asks for what the view-angle and visibility tests read and write of a point besides: its
// positions and projection (one line), its normal and measurements (the ranking line) and the
// map point's record with the measurements' lock (one line).
inline void prefetchForSelection(const SDTrackingPoint& p) {
    __builtin_prefetch(&p.worldPos);
    __builtin_prefetch(&p.isInlier);
    __builtin_prefetch(&p.mapPointData);
}

}  // namespace ostrel::selection
