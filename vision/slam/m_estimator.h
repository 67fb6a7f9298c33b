#pragma once

// The M-estimator: iteratively reweighted Gauss-Newton over the points' pixel residuals. Each
// iteration weights every found point by the derivative of its robust loss at its current
// squared residual, solves the 6 x 6 normal equations for the step delta = (translation,
// rotation) and moves the pose to exp(delta) * pose, halving a step that raises the cost (at
// most four times). It stops after the configured iterations, when a step no longer lowers the
// cost, when the step is negligible, or when the points no longer fix all six degrees of
// freedom. The loss scale is fixed: the adaptive switch is ignored.

#include "vision/slam/estimator_interface.h"

namespace ostrel {

class MEstimator final : public EstimatorInterface {
public:
    bool estimatePose(const CameraModel_<float>& camera, std::vector<EstimatorPoint*>& points,
                      TooN::SE3<float>& pose, PoseResult& result) override;
};

}  // namespace ostrel
