#include "vision/mapping/pseudo_se3_parameterization.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(PseudoSE3Parameterization, StepsOnTheLeftAndRoundTripsThePose) {
    const TooN::SE3<float> pose(TooN::SO3<float>(TooN::makeVector(0.3f, -1.2f, 0.7f)),
                                TooN::makeVector(0.5f, -0.25f, 4.0f));
    float x[6];
    PseudoSE3Parameterization::fromPose(pose, x);
    const TooN::SE3<float> back = PseudoSE3Parameterization::toPose(x);
    EXPECT_LT(TooN::norm_inf((back.ln() - pose.ln())), 1e-5f);

    const float delta[6] = {0.01f, -0.02f, 0.03f, 0.05f, 0.02f, -0.04f};
    float result[6];
    PseudoSE3Parameterization().parameterUpdate(x, delta, result);
    const TooN::SE3<float> expected =
        TooN::SE3<float>::exp(TooN::makeVector(delta[0], delta[1], delta[2], delta[3], delta[4], delta[5])) * pose;
    const TooN::SE3<float> stepped = PseudoSE3Parameterization::toPose(result);
    const TooN::Vector<3, float> point = TooN::makeVector(0.4f, 1.0f, -2.0f);
    EXPECT_LT(TooN::norm_inf(stepped * point - expected * point), 1e-5f);

    // A zero step keeps the pose.
    const float zero[6] = {0, 0, 0, 0, 0, 0};
    PseudoSE3Parameterization().parameterUpdate(x, zero, result);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(result[i], x[i], 1e-6f);
}

}  // namespace
}  // namespace ostrel
