#pragma once

#include <TooN/TooN.h>

#include <vector>

// The 6 x 6 normal equations that the object trackers' pose optimisers share: rows are
// derivatives of the prediction, so a step solves (H + damping) d = g with H = sum w J J^T and
// g = sum w J r. H is kept by its upper triangle while it is built.
namespace ostrel::normalequations {

// Adds factor w J J^T (upper triangle) into H and factor w r J into g for every row whose weight
// w is not 0; H and g are not cleared. Lists of unequal length are read to the shortest.
void accumulate(const std::vector<TooN::Vector<6, float>>& jacobians, const std::vector<float>& residuals,
                const std::vector<float>& weights, float factor, TooN::Vector<6, float>& g,
                TooN::Matrix<6, 6, float>& H);

// H (upper triangle given) with its lower triangle filled in.
TooN::Matrix<6, 6, float> symmetric(const TooN::Matrix<6, 6, float>& H);

// Solves (H + lambda diag(clamp(H_ii, 1e-6, 1e16))) d = g by Cholesky, H given by its upper
// triangle. NaN components when the system cannot be solved.
TooN::Vector<6, float> solveDamped(const TooN::Matrix<6, 6, float>& H, const TooN::Vector<6, float>& g, float lambda);

// Whether any component of a step is not a number (a system that could not be solved).
bool hasNaN(const TooN::Vector<6, float>& step);

// With `recompute`, scale_k = 1 / (1 + sqrt(sum_i J_ik^2)) over the rows; then every row is
// multiplied component-wise by scale.
void scaleColumns(std::vector<TooN::Vector<6, float>>& jacobians, TooN::Vector<6, float>& scale, bool recompute);

}  // namespace ostrel::normalequations
