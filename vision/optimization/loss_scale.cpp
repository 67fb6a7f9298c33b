#include "vision/optimization/loss_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ostrel {

template <typename T>
T calculateSigmaForLossFunction(EstimatorType type, std::vector<T>& values, T scale) {
    T k;
    switch (type) {
        case EstimatorHuber:
        case EstimatorSoftL1:
            k = T(1.345);
            break;
        case EstimatorCauchy:
            k = T(2.3849);
            break;
        case EstimatorTukey:
            k = T(4.6851);
            break;
        case EstimatorSquared: {
            T sum = T(0);
            for (const T& v : values) sum += v;
            return std::sqrt(sum / static_cast<T>(values.size()));
        }
        default:
            return T(1);
    }
    // A loss record that no block uses has nothing to estimate from.
    if (values.empty()) return T(1);
    const std::size_t n = values.size();
    const auto median = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(values.begin(), median, values.end());
    const T correction = T(5) / static_cast<T>(2 * static_cast<std::int64_t>(n) - 6) + T(1);
    return (std::sqrt(*median) * (correction * scale)) * k;
}

template float calculateSigmaForLossFunction<float>(EstimatorType, std::vector<float>&, float);

}  // namespace ostrel
