#include "vision/mapping/mappers/bundle_reprojection_cost.h"

#include "vision/map/tracking_point.h"
#include "vision/mapping/pseudo_se3_parameterization.h"

namespace ostrel {

namespace {
// Points closer than this in front of the camera do not project.
constexpr float kMinimumDepth = 0.001f;
}  // namespace

bool projectWithPointJacobian(const CameraModel_<float>& camera, const TooN::SE3<float>& pose,
                              const TooN::Vector<3, float>& worldPos, TooN::Vector<2, float>& pixel,
                              TooN::Matrix<2, 3, float>* pointJacobian, TooN::Matrix<2, 6, float>* poseJacobian) {
    const TooN::Vector<3, float> p = pose * worldPos;
    if (!(p[2] >= kMinimumDepth)) return false;
    camera.project(p[0], p[1], p[2], pixel[0], pixel[1]);
    if (pointJacobian == nullptr && poseJacobian == nullptr) return true;
    const float inverseDepth = 1.0f / p[2];
    TooN::Matrix<2, 2, float> lens = camera.getCameraJacobians(p[0] * inverseDepth, p[1] * inverseDepth);
    lens[0] *= camera.focalLength[0];
    lens[1] *= camera.focalLength[1];
    if (poseJacobian != nullptr) *poseJacobian = poseStepJacobian(p, lens);
    if (pointJacobian != nullptr) {
        // d normalised / d camera point, then through the rotation into world coordinates.
        TooN::Matrix<2, 3, float> projection = TooN::Zeros;
        projection(0, 0) = inverseDepth;
        projection(0, 2) = -p[0] * inverseDepth * inverseDepth;
        projection(1, 1) = inverseDepth;
        projection(1, 2) = -p[1] * inverseDepth * inverseDepth;
        *pointJacobian = lens * projection * pose.get_rotation().get_matrix();
    }
    return true;
}

BundleReprojectionCost::BundleReprojectionCost(const CameraModel_<float>& camera,
                                               const TooN::Vector<2, float>& measured,
                                               const TooN::Vector<2, float>& scaleFactors)
    : CostFunction(2), camera_(camera), measured_(measured) {
    for (int axis = 0; axis < 2; ++axis) {
        inverseScale_[axis] = scaleFactors[axis] > 0.0f ? 1.0f / scaleFactors[axis] : 1.0f;
    }
}

bool BundleReprojectionCost::EvaluateCostFunction(float const* const* parameters, float* residuals,
                                                  float** jacobians) const {
    const TooN::SE3<float> pose = PseudoSE3Parameterization::toPose(parameters[0]);
    const TooN::Vector<3, float> point = TooN::makeVector(parameters[1][0], parameters[1][1], parameters[1][2]);
    const bool poseRows = jacobians != nullptr && jacobians[0] != nullptr;
    const bool pointRows = jacobians != nullptr && jacobians[2] != nullptr;
    TooN::Vector<2, float> pixel;
    TooN::Matrix<2, 6, float> jPose = TooN::Zeros;
    TooN::Matrix<2, 3, float> jPoint = TooN::Zeros;
    TooN::Vector<2, float> r = TooN::Zeros;
    if (projectWithPointJacobian(camera_, pose, point, pixel, &jPoint, &jPose)) {
        r = pixel - measured_;
    } else {
        jPose = TooN::Zeros;
        jPoint = TooN::Zeros;
    }
    for (int row = 0; row < 2; ++row) {
        const float s = inverseScale_[row];
        if (residuals != nullptr) residuals[row] = r[row] * s;
        if (poseRows) {
            for (int k = 0; k < 6; ++k) jacobians[row][k] = jPose(row, k) * s;
        }
        if (pointRows) {
            for (int k = 0; k < 3; ++k) jacobians[2 + row][k] = jPoint(row, k) * s;
        }
    }
    return true;
}

}  // namespace ostrel
