#pragma once

// State and steps shared by the Levenberg-Marquardt minimiser and the iteratively
// reweighted minimiser: the work vectors, the Jacobian with its row pointers, the linear
// solver, the evaluation of all residual blocks with their robust losses, the Jacobi
// scaling, the predicted cost change and the trust-region iteration itself.
//
// N is 6 for the frequent single-pose problems (the step lives in a fixed array and the
// scaling loops have fixed trip counts) or -1 for any parameter count.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "vision/optimization/eigen_types.h"
#include "vision/optimization/jacobian_initializer.h"
#include "vision/optimization/linear_solver.h"
#include "vision/optimization/lm_functions.h"
#include "vision/optimization/minimizer.h"
#include "vision/optimization/optimization_problem.h"

namespace ostrel {

template <int N>
class TrustRegionMinimizer : public Minimizer {
    static_assert(N == 6 || N == -1, "fixed size 6 or dynamic");

public:
    using StepVector = Eigen::Matrix<float, N, 1>;

    // Predicted decrease of the sum of squared scaled residuals for the last solution:
    // sum of m_i (2 f_i - m_i) with m = J * solution. Not halved, while the cost is.
    float calcualteModelChangeCost(const OptimizationProblem& problem, const Options& options);
    // Zeroes the work vectors (sizes kept), empties the candidate parameters and the row
    // pointers, clears abortRequested.
    void reset();

    const LMFunctions<float>& stepControl() const { return lmFunctions; }
    bool hasLinearSolver() const { return linearSolver != nullptr; }
    // Scale applied to each residual row by the last weighting (sqrt(weight * w(s))).
    const VectorXf& residualScaleValues() const { return residualScales; }

protected:
    TrustRegionMinimizer() { step.setZero(); }

    // Reset, reordering for the Schur solver, work vectors, Jacobian layout, linear solver.
    void initializeWorkspace(OptimizationProblem& problem, const Options& options);

    // Evaluates every residual block at x (its Jacobian rows too when asked). With residual
    // output each block is weighted by its robust loss and weight, the residual scales are
    // stored and the cost is returned; without, 0. When callCostFunctions is false the
    // residuals are taken as already in `residuals`. Losses come from each cost function,
    // or from the problem's loss records with these squared thresholds. With flags, bit i
    // becomes whether block i's residual scale is exactly 0.
    float evaluateBlocks(const OptimizationProblem& problem, const float* x, float* residuals,
                         bool withJacobian, bool callCostFunctions,
                         const float* recordThresholds, std::vector<bool>* flags);

    // The linearisation that follows an evaluation: row weights, negated residuals, column
    // scale (recomputed when refresh), prepared equations and the gradient norm.
    void scaleAndPrepare(const Options& options, Summary& summary, bool refresh);

    // Step-control settings from the options, bookkeeping to the start of a run.
    void startStepControl(const Options& options);

    // Linearises at the problem's values. Residuals and cost are evaluated afresh at the
    // first iteration (and at refreshIteration); otherwise they are those of the accepted
    // step. Uses the loss source set by useLossRecords.
    void linearize(OptimizationProblem& problem, const Options& options, Summary& summary);

    // Losses from the problem's loss records (reweighting minimiser's second stage), with
    // the outlier flags updated at each linearisation after an accepted step; or, with
    // null, from each cost function.
    void useLossRecords(const float* thresholdsSquared, std::vector<bool>* flags,
                        std::int32_t refreshIteration) {
        recordThresholds_ = thresholdsSquared;
        linearizationFlags_ = flags;
        refreshIteration_ = refreshIteration;
    }

    // The trust-region iteration from the current linearisation: trial steps while
    // summary.iterations < maxIterations, starting with the initial radius.
    void iterate(OptimizationProblem& problem, const Options& options, Summary& summary);

    // step = solution * column scale; returns false when the step is not finite.
    bool scaledStep();
    float stepNorm() const;
    // Candidate parameters from the problem's values and the step (update rules or sums).
    void formCandidate(const OptimizationProblem& problem);

    static float valueNorm(const std::vector<float>& values);
    static void writeBack(OptimizationProblem& problem);
    void finalLines(const Options& options, const Summary& summary) const;

    std::unique_ptr<LinearSolver> linearSolver;
    float cost = 0.0f;
    std::vector<float> candidateParameters;
    StepVector step;
    VectorXf columnScale;
    VectorXf solution;
    VectorXf f;  // negated scaled residuals after a linearisation
    VectorXf candidateResiduals;
    VectorXf modelValues;
    RowMatrixXf jacobian;
    LMFunctions<float> lmFunctions;
    JacobianRowPointers rowPointers;
    std::array<const float*, kMaxBlocksPerResidual> parameterPointers{};
    VectorXf residualScales;

private:
    int columnCount() const;

    // The stop tests of one trial step; each that fires sets the summary's termination type
    // (all but the first) and says why on verbose output.
    // Counts a step without predicted decrease; true once there were too many in a row.
    bool tooManyInvalidSteps(const Options& options);
    // The step is small against the parameters' norm.
    bool parameterToleranceReached(const OptimizationProblem& problem, const Options& options, float norm,
                                   Summary& summary) const;
    // The step is shorter than options.minStepNorm.
    bool stepToleranceReached(const Options& options, float norm, Summary& summary) const;
    // The candidate's cost differs from the current one by a small part of it.
    bool functionToleranceReached(const Options& options, float candidateCost, Summary& summary) const;
    // After an accepted step: the new gradient norm is positive and below
    // options.gradientTolerance (solvers without a gradient report -1, so it never fires).
    bool gradientToleranceReached(const Options& options, Summary& summary) const;
    // After an accepted step: the new cost is below options.costThreshold.
    bool costThresholdReached(const Options& options, Summary& summary) const;

    // Actual against predicted decrease, or against the decrease since the reference cost when
    // non-monotonic steps are allowed and that is better.
    float stepQuality(float candidateCost, float modelChange) const;
    // The radius after a rejected or invalid step (each shrinks it faster than the last) and
    // after an accepted one (by the step's quality when adaptive, else halved; never above the
    // maximum).
    float shrunkRadius(float radius);
    float grownRadius(float radius, float quality);
    // The minimum, candidate and reference costs of non-monotonic stepping after an accepted
    // step.
    void trackReferenceCost(float candidateCost, float modelChange);

    const float* recordThresholds_ = nullptr;
    std::vector<bool>* linearizationFlags_ = nullptr;
    std::int32_t refreshIteration_ = 0;
};

extern template class TrustRegionMinimizer<6>;
extern template class TrustRegionMinimizer<-1>;

}  // namespace ostrel
