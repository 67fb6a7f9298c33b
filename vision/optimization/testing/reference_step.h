#pragma once

// Test support: the damped step of the linear solvers computed plainly in double precision,
// (J^T J + D) d = J^T b with D the diagonal of J^T J clamped to [1e-6, 1e32] over the radius.

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <algorithm>

#include "vision/optimization/eigen_types.h"

namespace ostrel::testing {

inline Eigen::VectorXd referenceStep(const RowMatrixXf& jacobian, const VectorXf& b, float radius) {
    const Eigen::MatrixXd j = jacobian.cast<double>();
    Eigen::MatrixXd h = j.transpose() * j;
    for (Eigen::Index i = 0; i < h.rows(); ++i) h(i, i) += std::clamp(h(i, i), 1e-6, 1e32) / radius;
    return h.llt().solve(j.transpose() * b.cast<double>());
}

}  // namespace ostrel::testing
