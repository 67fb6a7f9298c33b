#include "vision/slam/pose_reprojection_cost.h"

#include "vision/mapping/pseudo_se3_parameterization.h"
#include "vision/slam/pose_projection.h"

namespace ostrel {

PoseReprojectionCost::PoseReprojectionCost(const CameraModel_<float>& camera,
                                           const EstimatorPoint& point, bool useScaleFactors)
    : CostFunction(2), camera_(camera), point_(point), useScaleFactors_(useScaleFactors) {}

bool PoseReprojectionCost::EvaluateCostFunction(float const* const* parameters, float* residuals,
                                                float** jacobians) const {
    const TooN::SE3<float> pose = PseudoSE3Parameterization::toPose(parameters[0]);
    const bool withJacobian = jacobians != nullptr && jacobians[0] != nullptr;
    TooN::Vector<2, float> r = TooN::Zeros;
    TooN::Matrix<2, 6, float> j = TooN::Zeros;
    if (!reprojectionResidual(camera_, point_, pose, useScaleFactors_, r, withJacobian ? &j : nullptr)) {
        r = TooN::Zeros;
        j = TooN::Zeros;
    }
    for (int row = 0; row < 2; ++row) {
        if (residuals != nullptr) residuals[row] = r[row];
        if (withJacobian) {
            for (int k = 0; k < 6; ++k) jacobians[row][k] = j[row][k];
        }
    }
    return true;
}

}  // namespace ostrel
