#pragma once

// A camera pose as a parameter block of six floats: the translation, then the rotation
// vector (angle times unit axis). The minimisers step in the tangent space on the left: a step
// delta = (translation, rotation) turns the pose P into exp(delta) * P. Cost functions on such a
// block therefore give their derivatives with respect to delta at zero, not with respect to
// the six stored numbers; that is what makes the parameterisation "pseudo".

#include <TooN/se3.h>

#include "vision/optimization/cost_function.h"

namespace ostrel {

class PseudoSE3Parameterization final : public ParameterUpdateFunction {
public:
    void parameterUpdate(const float* x, const float* delta, float* result) const override;

    static TooN::SE3<float> toPose(const float* x);
    static void fromPose(const TooN::SE3<float>& pose, float* x);
};

}  // namespace ostrel
