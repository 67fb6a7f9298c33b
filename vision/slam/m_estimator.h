#pragma once

// The M-estimator: iteratively reweighted Gauss-Newton over the points' pixel residuals. Each
// iteration weights every found point by the derivative of its robust loss at its current
// squared residual, solves the 6 x 6 normal equations for the step delta = (translation,
// rotation) and moves the pose to exp(delta) * pose, halving a step that raises the cost (at
// most four times).
//
// Capture range. A redescending loss at the configured scale gives every point further than
// 1.2 sigma from its prediction the weight 0, so a pose predicted a few pixels off (fast motion,
// a new recognition) could not move at all although its points were found. The loss scale
// therefore starts wide enough for the bulk of the found points, kCaptureFactor times the median
// residual at the starting pose (never below the configured sigma), and at least halves with
// every iteration (to kCaptureFactor times the current median when that is smaller) until it is
// the configured sigma; a start within reach of the configured scale refines at that scale from
// the first iteration. It stops after the configured iterations, when the step no longer lowers
// the cost or is negligible at the configured scale, or when the points no longer fix all six
// degrees of freedom. The adaptive switch is ignored.

#include "vision/slam/estimator_interface.h"

namespace ostrel {

class MEstimator final : public EstimatorInterface {
public:
    // The starting loss scale over the median residual (pixels of each point's level).
    static constexpr float kCaptureFactor = 2.5f;

    bool estimatePose(const CameraModel_<float>& camera, std::vector<EstimatorPoint*>& points,
                      TooN::SE3<float>& pose, PoseResult& result) override;
};

}  // namespace ostrel
