#include "vision/optimization/robust_loss.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel {

namespace {
// A weight never reaches zero for the redescending-free losses, so a far outlier keeps
// a (tiny) Jacobian row and the normal equations keep their rank.
constexpr float kMinWeight = std::numeric_limits<float>::min();
}  // namespace

RobustLossValue robustLoss(EstimatorType type, float s, float c) {
    switch (type) {
        case EstimatorHuber: {
            if (s <= c) return {s, 1.0f};
            const float rootC = std::sqrt(c), rootS = std::sqrt(s);
            return {2.0f * rootC * rootS - c, std::max(rootC / rootS, kMinWeight)};
        }
        case EstimatorCauchy: {
            const float ratio = 1.0f + s / c;
            return {c * std::log(ratio), std::max(1.0f / ratio, kMinWeight)};
        }
        case EstimatorTukey: {
            if (s <= c) {
                const float u = 1.0f - s / c;
                return {c / 3.0f * (1.0f - u * u * u), u * u};
            }
            return {c / 3.0f, 0.0f};
        }
        case EstimatorSoftL1: {
            const float root = std::sqrt(1.0f + s / c);
            return {2.0f * c * (root - 1.0f), std::max(1.0f / root, kMinWeight)};
        }
        case EstimatorNone:
        case EstimatorSquared:
        default:
            return {s, 1.0f};
    }
}

}  // namespace ostrel
