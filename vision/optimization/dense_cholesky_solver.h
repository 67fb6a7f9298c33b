#pragma once

// Dense normal equations solved by Cholesky factorisation; fixed-size instances for the
// frequent 6- and 7-parameter problems (a pose, a pose and a scale) keep every matrix
// inside the object.

#include <Eigen/Cholesky>
#include <cstdint>

#include "vision/optimization/linear_solver.h"

namespace ostrel {

template <int N>
class DenseCholeskySolver final : public LinearSolver {
public:
    explicit DenseCholeskySolver(const LinearSolverOptions& options);

    void prepareEquationSystem(const RowMatrixXf& jacobian, const VectorXf& b) override;
    void solveEquationSystem(float radius, VectorXf& step) override;
    // The largest absolute entry of J^T b.
    float getGradientNorm() const override;

    // Whether the last factorisation succeeded; nothing in the minimisers reads it.
    bool lastFactorizationSucceeded() const { return cholesky.info() == Eigen::Success; }

private:
    using Matrix = Eigen::Matrix<float, N, N, Eigen::RowMajor>;
    using Vector = Eigen::Matrix<float, N, 1>;

    // Above this many parameters only the upper triangle of J^T J is accumulated.
    static constexpr std::int32_t kFullProductLimit = 12;

    Eigen::LLT<Matrix, Eigen::Upper> cholesky;
    Vector rhs;
    Vector damping;
    Matrix normalMatrix;
    Matrix dampedMatrix;
    std::int32_t parameterCount;
};

extern template class DenseCholeskySolver<6>;
extern template class DenseCholeskySolver<7>;
extern template class DenseCholeskySolver<-1>;

}  // namespace ostrel
