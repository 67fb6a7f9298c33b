#pragma once

// How `efficientPnP::set_ransac_parameters` turns a caller's eight values into the settings of
// the robust pose search over n correspondences:
//
//   minimum inlier count  m = max(minInliers, sampleSize, trunc(minInlierRatio * n))
//   inlier ratio          w = max(minInlierRatio, m / n)
//   iterations            fixedIterations: maxIterations
//                         otherwise 1 when m equals n, else
//                         ceil(log(1 - confidence) / log(1 - w^3)) limited to [1, maxIterations]
//                         (an unbounded count, from a confidence of 1 or a ratio of 0, is
//                         maxIterations; a ratio of 1 or more, or a confidence of 0, is 1)
//   threshold of point i  threshold, or threshold * weight_i with perPointThreshold (a missing
//                         weight counts as 1); a squared reprojection error in pixels
//
// With no correspondences the ratio is minInlierRatio.

#include <cstddef>
#include <cstdint>

namespace ostrel {

struct PnpRansacSettings {
    float confidence = 0.99f;
    std::int32_t maxIterations = 300;
    std::int32_t minInliers = 8;  // m above
    float inlierRatio = 0.02f;    // w above
    std::int32_t iterations = 300;
    float threshold = 5.991f;
    bool fixedIterations = false;
    bool perPointThreshold = false;

    float pointThreshold(float weight) const { return perPointThreshold ? threshold * weight : threshold; }
};

PnpRansacSettings makePnpRansacSettings(float confidence, std::int32_t minInliers, std::int32_t maxIterations,
                                        std::int32_t sampleSize, float minInlierRatio, float threshold,
                                        bool fixedIterations, bool perPointThreshold, std::size_t correspondences);

}  // namespace ostrel
