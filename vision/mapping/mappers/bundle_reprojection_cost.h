#pragma once

// The residual block of one measurement in bundle adjustment: a map point (three floats, world
// coordinates) seen by a key frame whose camera-from-world pose is a pseudo-SE3 block
// (translation, rotation vector). Residual: projection minus measured position, in level-0
// pixels divided by the measurement's level scale factors, so that coarse measurements count
// as much as their accuracy allows. A point that does not lie in front of the camera gives zero
// residuals and derivatives, so that it pulls on nothing.

#include <TooN/TooN.h>

#include "vision/compute/camera/camera_model.h"
#include "vision/optimization/cost_function.h"

namespace ostrel {

class BundleReprojectionCost final : public CostFunction {
public:
    // Keeps a reference to the camera, which must outlive the cost function.
    BundleReprojectionCost(const CameraModel_<float>& camera, const TooN::Vector<2, float>& measured,
                           const TooN::Vector<2, float>& scaleFactors);
    // parameters[0]: the pose block (6), parameters[1]: the point block (3).
    bool EvaluateCostFunction(float const* const* parameters, float* residuals,
                              float** jacobians) const override;

private:
    const CameraModel_<float>& camera_;
    TooN::Vector<2, float> measured_;
    TooN::Vector<2, float> inverseScale_;
};

// d pixel / d world point of `worldPos` seen through `pose`, and the pixel itself. False,
// writing nothing, when the point is not in front of the camera.
bool projectWithPointJacobian(const CameraModel_<float>& camera, const TooN::SE3<float>& pose,
                              const TooN::Vector<3, float>& worldPos, TooN::Vector<2, float>& pixel,
                              TooN::Matrix<2, 3, float>* pointJacobian, TooN::Matrix<2, 6, float>* poseJacobian);

}  // namespace ostrel
