#pragma once

// Trust-region Levenberg-Marquardt minimiser: each iteration linearises all residual blocks,
// solves the damped Gauss-Newton step in Jacobi-scaled coordinates and accepts it when the
// actual cost decrease is a large enough part of the decrease the linear model predicts.
// Residual blocks carry their own robust loss (estimatorType, lossThreshold) and weight.

#include "vision/optimization/trust_region_minimizer.h"

namespace ostrel {

template <int N>
class LevenbergMarquardt final : public TrustRegionMinimizer<N> {
public:
    LevenbergMarquardt() = default;

    bool minimize(OptimizationProblem& problem, const Options& options,
                  Summary& summary) override;

    // The steps of a minimisation, for callers and tests that drive them one by one.
    void Initialize(OptimizationProblem& problem, const Options& options);
    // Linearises at the problem's values; residuals and cost are evaluated afresh only when
    // summary.iterations is 0 (otherwise they are those of the accepted step).
    bool UpdateResidualsAndJacobians(OptimizationProblem& problem, const Options& options,
                                     Summary& summary);
    // Evaluates every block at x: weighted residuals into `residuals` (when given) and the
    // cost, Jacobian rows into the minimiser's Jacobian when asked. Needs Initialize first.
    bool evaluateAllCostFunctions(const OptimizationProblem& problem, const float* x, float& cost,
                                  float* residuals, bool withJacobian);
};

extern template class LevenbergMarquardt<6>;
extern template class LevenbergMarquardt<-1>;

}  // namespace ostrel
