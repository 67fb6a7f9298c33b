#pragma once

// The residual block of one found point on a camera pose held as a pseudo-SE3 parameter block
// (translation, rotation vector): projection minus found position, two residuals, with the
// derivatives for the left step exp(delta) * pose that the block's update applies. A point that
// does not project gives zero residuals and derivatives, so it pulls on nothing.

#include "vision/compute/camera/camera_model.h"
#include "vision/optimization/cost_function.h"
#include "vision/slam/estimator_point.h"

namespace ostrel {

class PoseReprojectionCost final : public CostFunction {
public:
    // Keeps references: camera and point must outlive the cost function.
    PoseReprojectionCost(const CameraModel_<float>& camera, const EstimatorPoint& point,
                         bool useScaleFactors);

    bool EvaluateCostFunction(float const* const* parameters, float* residuals,
                              float** jacobians) const override;

private:
    const CameraModel_<float>& camera_;
    const EstimatorPoint& point_;
    bool useScaleFactors_;
};

}  // namespace ostrel
