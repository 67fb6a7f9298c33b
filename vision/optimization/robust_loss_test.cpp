#include "vision/optimization/robust_loss.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ostrel {
namespace {

TEST(RobustLoss, Table) {
    const float tiny = std::numeric_limits<float>::min();
    struct Case {
        EstimatorType type;
        float s, c, rho, weight;
    };
    const Case cases[] = {
        {EstimatorNone, 9.0f, 4.0f, 9.0f, 1.0f},
        {EstimatorSquared, 9.0f, 4.0f, 9.0f, 1.0f},
        {static_cast<EstimatorType>(17), 9.0f, 4.0f, 9.0f, 1.0f},
        {EstimatorHuber, 3.0f, 4.0f, 3.0f, 1.0f},
        {EstimatorHuber, 4.0f, 4.0f, 4.0f, 1.0f},
        {EstimatorHuber, 9.0f, 4.0f, 2.0f * 2.0f * 3.0f - 4.0f, 2.0f / 3.0f},
        {EstimatorHuber, 1e38f, 1e-38f, 2.0f * std::sqrt(1e-38f) * std::sqrt(1e38f) - 1e-38f, tiny},
        {EstimatorCauchy, 4.0f, 4.0f, 4.0f * std::log(2.0f), 0.5f},
        {EstimatorTukey, 2.0f, 4.0f, 4.0f / 3.0f * (1.0f - 0.125f), 0.25f},
        {EstimatorTukey, 5.0f, 4.0f, 4.0f / 3.0f, 0.0f},
        {EstimatorSoftL1, 12.0f, 4.0f, 2.0f * 4.0f * (2.0f - 1.0f), 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " s " << c.s);
        const RobustLossValue value = robustLoss(c.type, c.s, c.c);
        EXPECT_FLOAT_EQ(value.rho, c.rho);
        EXPECT_FLOAT_EQ(value.weight, c.weight);
    }
}

// The weight is the derivative of the loss, which is what makes the scaled residuals a
// correct first-order model of the robust cost.
TEST(RobustLoss, WeightIsDerivativeOfLoss) {
    for (EstimatorType type : {EstimatorHuber, EstimatorCauchy, EstimatorTukey, EstimatorSoftL1}) {
        for (float s : {0.5f, 2.0f, 3.5f, 6.0f, 30.0f}) {
            const double h = 1e-2;
            const double slope = (static_cast<double>(robustLoss(type, float(s + h), 4.0f).rho) -
                                  robustLoss(type, float(s - h), 4.0f).rho) / (2 * h);
            EXPECT_NEAR(robustLoss(type, s, 4.0f).weight, slope, 2e-3) << "type " << type << " s " << s;
        }
    }
}

}  // namespace
}  // namespace ostrel
