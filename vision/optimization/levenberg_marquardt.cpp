#include "vision/optimization/levenberg_marquardt.h"

#include <cfloat>

#include "vision/optimization/progress_output.h"

namespace ostrel {

template <int N>
void LevenbergMarquardt<N>::Initialize(OptimizationProblem& problem, const Options& options) {
    this->initializeWorkspace(problem, options);
    this->useLossRecords(nullptr, nullptr, 0);
}

template <int N>
bool LevenbergMarquardt<N>::UpdateResidualsAndJacobians(OptimizationProblem& problem,
                                                        const Options& options,
                                                        Summary& summary) {
    this->linearize(problem, options, summary);
    return true;
}

template <int N>
bool LevenbergMarquardt<N>::evaluateAllCostFunctions(const OptimizationProblem& problem,
                                                     const float* x, float& cost,
                                                     float* residuals, bool withJacobian) {
    cost = this->evaluateBlocks(problem, x, residuals, withJacobian, true, nullptr, nullptr);
    return true;
}

template <int N>
bool LevenbergMarquardt<N>::minimize(OptimizationProblem& problem, const Options& options,
                                     Summary& summary) {
    summary.iterations = 0;
    summary.terminationType = NoConvergence;
    Initialize(problem, options);
    this->startStepControl(options);

    UpdateResidualsAndJacobians(problem, options, summary);
    LMFunctions<float>& control = this->lmFunctions;
    control.currentCost = control.referenceCost = control.minimumCost = control.candidateCost =
        this->cost;
    if (options.verbose) progressMessage("initial cost: ", this->cost);
    summary.initialCost = summary.finalCost = this->cost;

    // Already converged: nothing is written back.
    if (summary.gradientNorm > 0.0f && summary.gradientNorm < options.gradientTolerance) {
        summary.terminationType = GradientTolerance;
        return true;
    }
    if (this->cost < options.costThreshold) {
        summary.terminationType = CostThreshold;
        return true;
    }

    summary.iterations = 1;
    this->iterate(problem, options, summary);

    this->finalLines(options, summary);
    summary.finalCost = this->cost;
    this->writeBack(problem);
    return true;
}

template class LevenbergMarquardt<6>;
template class LevenbergMarquardt<-1>;

}  // namespace ostrel
