#pragma once

// The outcome of one robust pose estimate. A new record holds the start values the callers
// judge an estimate that found nothing by: no inliers, the largest float for the errors and the
// cost, the identity pose.

#include <TooN/se3.h>

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

#include "vision/slam/estimator_point.h"

namespace ostrel {

struct PoseResult {
    std::int32_t inlierCount = 0;
    double inlierRatio = 0.0;  // inliers per point evaluated
    // Mean squared reprojection errors (pixels^2, level pixels with scale factors) of the
    // inliers, of every point evaluated and of the outliers; FLT_MAX for an empty set.
    float meanSquaredErrorInliers = FLT_MAX;
    float meanSquaredErrorAll = FLT_MAX;
    float meanSquaredErrorOutliers = FLT_MAX;
    float finalCost = FLT_MAX;  // the minimiser's cost at the refined pose
    // The inlier points as shared handles, so the result may outlive the caller's list.
    std::vector<std::shared_ptr<EstimatorPoint>> inlierPoints;
    TooN::SE3<float> pose;
    float lossScale = 0.0f;  // the robust loss threshold in pixels: 1.2 x the sigma used
};

}  // namespace ostrel
