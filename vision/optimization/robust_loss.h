#pragma once

// Robust losses of residual blocks. A block of squared residual norm s contributes
// weight * rho(s) to twice the cost, and its residuals and Jacobian rows are scaled by
// sqrt(weight * w(s)), w being the derivative of rho.

#include <cstdint>

namespace ostrel {

// Codes are stored numbers; any value outside the list behaves as EstimatorNone.
enum EstimatorType : std::int32_t {
    EstimatorNone = 0,
    EstimatorHuber = 1,
    EstimatorCauchy = 2,
    EstimatorTukey = 3,
    EstimatorSquared = 4,  // the plain loss; differs from None only in how a scale is estimated
    EstimatorSoftL1 = 5,
};

struct RobustLossValue {
    float rho;     // loss of the squared norm
    float weight;  // its derivative, the factor of the squared residual scale
};

// Loss and weight of squared norm s for the loss constant c (the squared threshold).
RobustLossValue robustLoss(EstimatorType type, float s, float c);

}  // namespace ostrel
