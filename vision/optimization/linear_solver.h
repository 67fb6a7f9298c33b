#pragma once

// The damped normal equations of one minimiser step: given the scaled, weighted Jacobian J
// and the right-hand side b (the negated residuals), find d with (J^T J + D) d = J^T b,
// D being the clamped diagonal of J^T J divided by the trust-region radius.

#include <memory>

#include "vision/optimization/eigen_types.h"
#include "vision/optimization/linear_solver_options.h"

namespace ostrel {

// Bounds of the Marquardt diagonal: a parameter no residual depends on is still damped,
// and a huge column cannot overflow the damping.
inline constexpr float kMinDiagonal = 1e-6f;
inline constexpr float kMaxDiagonal = 1e32f;

class LinearSolver {
public:
    virtual ~LinearSolver() = default;

    // Picks the solver for a problem's layout: dense Cholesky (solverType 0, or any
    // unknown type) or the Schur-complement instance matching the block-size selectors.
    static std::unique_ptr<LinearSolver> create(LinearSolverOptions options);

    // J and b must stay alive and unchanged until the last solve that follows.
    virtual void prepareEquationSystem(const RowMatrixXf& jacobian, const VectorXf& b) = 0;
    // Any number of solves, each from the prepared system; a larger radius damps less.
    virtual void solveEquationSystem(float radius, VectorXf& step) = 0;
    // Positive when the solver computes a gradient norm for the minimiser's gradient test.
    virtual float getGradientNorm() const = 0;
    // Multiplies each column of J by its scale, recomputing the scales first when asked.
    virtual void jacobianScalingRowWise(RowMatrixXf& jacobian, VectorXf& scaling,
                                        bool recompute) const;
    // Multiplies each row of J by its weight.
    virtual void jacobianScalingColWise(RowMatrixXf& jacobian, const VectorXf& weights) const;
};

}  // namespace ostrel
