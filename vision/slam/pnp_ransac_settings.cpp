#include "vision/slam/pnp_ransac_settings.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// Draws of three points that find an all-inlier draw with the given confidence, at inlier ratio w.
std::int32_t drawsForConfidence(double confidence, double w, std::int32_t maxIterations) {
    if (w >= 1.0) return 1;
    if (!(w > 0.0)) return maxIterations;
    const double count = std::ceil(std::log(1.0 - confidence) / std::log(1.0 - w * w * w));
    if (std::isnan(count) || count >= static_cast<double>(maxIterations)) return maxIterations;
    return count < 1.0 ? 1 : static_cast<std::int32_t>(count);
}

}  // namespace

PnpRansacSettings makePnpRansacSettings(float confidence, std::int32_t minInliers, std::int32_t maxIterations,
                                        std::int32_t sampleSize, float minInlierRatio, float threshold,
                                        bool fixedIterations, bool perPointThreshold, std::size_t correspondences) {
    PnpRansacSettings s;
    s.confidence = confidence;
    s.maxIterations = maxIterations;
    s.threshold = threshold;
    s.fixedIterations = fixedIterations;
    s.perPointThreshold = perPointThreshold;

    const double n = static_cast<double>(correspondences);
    const double byRatio = std::trunc(static_cast<double>(minInlierRatio) * n);
    // A ratio past the int range asks for more than any count can hold; not a number asks nothing.
    std::int32_t fromRatio = 0;
    if (byRatio >= 2147483647.0) {
        fromRatio = 2147483647;
    } else if (byRatio > 0.0) {
        fromRatio = static_cast<std::int32_t>(byRatio);
    }
    s.minInliers = std::max({minInliers, sampleSize, fromRatio});
    s.inlierRatio = correspondences == 0
                        ? minInlierRatio
                        : std::max(minInlierRatio, static_cast<float>(static_cast<double>(s.minInliers) / n));

    if (fixedIterations) {
        s.iterations = maxIterations;
    } else if (correspondences > 0 && static_cast<double>(s.minInliers) == n) {
        s.iterations = 1;
    } else {
        s.iterations = std::max(std::min(drawsForConfidence(confidence, s.inlierRatio, maxIterations), maxIterations), 1);
    }
    return s;
}

}  // namespace ostrel
