#pragma once

// Robust scale of a set of residual blocks from their squared residual norms: the
// median-based sigma of the reweighting minimiser and of the object trackers' terms.

#include <vector>

#include "vision/optimization/robust_loss.h"

namespace ostrel {

// Huber and soft L1 (k = 1.345), Cauchy (k = 2.3849), Tukey (k = 4.6851): with m the
// element of rank n/2 (the upper median), sqrt(m) * (5 / (2n - 6) + 1) * scale * k, the
// small-sample correction of n two-dimensional residuals and 6 parameters; an empty list
// gives 1. Squared: the root mean square of the values (NaN for an empty list). Any other
// type: 1. The median types reorder `values`.
template <typename T>
T calculateSigmaForLossFunction(EstimatorType type, std::vector<T>& values, T scale);

extern template float calculateSigmaForLossFunction<float>(EstimatorType, std::vector<float>&,
                                                           float);

}  // namespace ostrel
