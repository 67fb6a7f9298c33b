#pragma once

#include <Eigen/Core>

namespace ostrel {

// Jacobians and normal matrices are row-major single-precision matrices.
using RowMatrixXf = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using VectorXf = Eigen::VectorXf;

}  // namespace ostrel
