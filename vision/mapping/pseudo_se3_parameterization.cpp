#include "vision/mapping/pseudo_se3_parameterization.h"

namespace ostrel {

TooN::SE3<float> PseudoSE3Parameterization::toPose(const float* x) {
    return TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(x[3], x[4], x[5])),
                            TooN::makeVector(x[0], x[1], x[2]));
}

void PseudoSE3Parameterization::fromPose(const TooN::SE3<float>& pose, float* x) {
    const TooN::Vector<3, float> t = pose.get_translation();
    const TooN::Vector<3, float> w = pose.get_rotation().ln();
    for (int i = 0; i < 3; ++i) {
        x[i] = t[i];
        x[3 + i] = w[i];
    }
}

void PseudoSE3Parameterization::parameterUpdate(const float* x, const float* delta,
                                                float* result) const {
    const TooN::Vector<6, float> step =
        TooN::makeVector(delta[0], delta[1], delta[2], delta[3], delta[4], delta[5]);
    fromPose(TooN::SE3<float>::exp(step) * toPose(x), result);
}

}  // namespace ostrel
