#include "vision/optimization/dense_cholesky_solver.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace ostrel {

template <int N>
DenseCholeskySolver<N>::DenseCholeskySolver(const LinearSolverOptions& options)
    : parameterCount(options.parameterCount) {
    if (parameterCount < 0 || (N != Eigen::Dynamic && parameterCount != N)) {
        throw std::invalid_argument("DenseCholeskySolver: parameter count " +
                                    std::to_string(parameterCount) + " for this solver");
    }
    if constexpr (N == Eigen::Dynamic) {
        rhs.resize(parameterCount);
        damping.resize(parameterCount);
        normalMatrix.resize(parameterCount, parameterCount);
        dampedMatrix.resize(parameterCount, parameterCount);
    }
    rhs.setZero();
    damping.setZero();
    normalMatrix.setZero();
    dampedMatrix.setZero();
}

template <int N>
void DenseCholeskySolver<N>::prepareEquationSystem(const RowMatrixXf& jacobian, const VectorXf& b) {
    if (b.size() != jacobian.rows() || (N != Eigen::Dynamic && jacobian.cols() != N)) {
        throw std::invalid_argument("DenseCholeskySolver: Jacobian and right-hand side disagree");
    }
    if constexpr (N == Eigen::Dynamic) {
        normalMatrix.resize(jacobian.cols(), jacobian.cols());
    }
    if (parameterCount > kFullProductLimit) {
        normalMatrix.setZero();
        normalMatrix.template selfadjointView<Eigen::Upper>().rankUpdate(jacobian.transpose());
    } else {
        normalMatrix.noalias() = jacobian.transpose() * jacobian;
    }
    rhs.noalias() = jacobian.transpose() * b;
}

template <int N>
void DenseCholeskySolver<N>::solveEquationSystem(float radius, VectorXf& step) {
    dampedMatrix = normalMatrix;
    if constexpr (N == Eigen::Dynamic) damping.resize(normalMatrix.rows());
    const float inverseRadius = 1.0f / radius;
    for (Eigen::Index i = 0; i < damping.size(); ++i) {
        damping[i] = inverseRadius * std::min(std::max(normalMatrix(i, i), kMinDiagonal), kMaxDiagonal);
        dampedMatrix(i, i) += damping[i];
    }
    // A failed factorisation (non-finite J) is left for the minimiser's step test: the
    // step then carries non-finite values and its predicted decrease is not positive.
    cholesky.compute(dampedMatrix);
    step = rhs;
    cholesky.solveInPlace(step);
}

template <int N>
float DenseCholeskySolver<N>::getGradientNorm() const {
    return rhs.size() == 0 ? 0.0f : rhs.cwiseAbs().maxCoeff();
}

template class DenseCholeskySolver<6>;
template class DenseCholeskySolver<7>;
template class DenseCholeskySolver<-1>;

}  // namespace ostrel
