#include "vision/optimization/irls.h"

#include <iomanip>
#include <stdexcept>
#include <string>
#include <utility>

#include "vision/optimization/loss_scale.h"
#include "vision/optimization/progress_output.h"

namespace ostrel {

namespace {

// Scales below this (also negative ones of tiny samples) would make every block an outlier.
constexpr double kMinimumScale = 1e-4;

}  // namespace

template <int N>
void Irls<N>::checkLossRecords(const OptimizationProblem& problem) {
    const std::size_t records = problem.lossEstimatorTypes.size();
    if (problem.lossSigmas.size() != records || problem.lossThresholdsSquared.size() != records ||
        problem.lossBlockCounts.size() != records) {
        throw std::invalid_argument("Irls: the loss record lists differ in length");
    }
    std::vector<std::int32_t> counts(records, 0);
    for (std::size_t i = 0; i < problem.costFunctions.size(); ++i) {
        const std::int32_t index = problem.costFunctions[i]->lossIndex;
        if (index < 0 || static_cast<std::size_t>(index) >= records) {
            throw std::invalid_argument("Irls: residual block " + std::to_string(i) +
                                        " names loss record " + std::to_string(index) + " of " +
                                        std::to_string(records));
        }
        ++counts[static_cast<std::size_t>(index)];
    }
    for (std::size_t l = 0; l < records; ++l) {
        if (counts[l] != problem.lossBlockCounts[l]) {
            throw std::invalid_argument("Irls: loss record " + std::to_string(l) + " is used by " +
                                        std::to_string(counts[l]) + " blocks, not " +
                                        std::to_string(problem.lossBlockCounts[l]));
        }
    }
}

template <int N>
void Irls<N>::Initialize(OptimizationProblem& problem, const Options& options) {
    checkLossRecords(problem);
    this->initializeWorkspace(problem, options);
    outlierFlags.assign(problem.costFunctions.size(), false);
    lossSquaredNorms.resize(problem.lossBlockCounts.size());
    for (std::size_t l = 0; l < lossSquaredNorms.size(); ++l) {
        lossSquaredNorms[l].assign(static_cast<std::size_t>(problem.lossBlockCounts[l]), 0.0f);
    }
    filled_.assign(lossSquaredNorms.size(), 0);
    thresholds_ = problem.lossThresholdsSquared;
    this->useLossRecords(problem.lossThresholdsSquared.data(), &outlierFlags,
                         options.irlsIterations);
}

template <int N>
bool Irls<N>::evaluateAllCostFunctions(const OptimizationProblem& problem, const float* x,
                                       float& cost, float* residuals, bool withJacobian,
                                       bool lmStage) {
    thresholds_ = problem.lossThresholdsSquared;
    if (lmStage) {
        std::vector<bool>* flags = withJacobian && residuals == nullptr ? &outlierFlags : nullptr;
        cost = this->evaluateBlocks(problem, x, residuals, withJacobian, true, thresholds_.data(),
                                    flags);
        return true;
    }
    if (residuals == nullptr) {
        throw std::invalid_argument("Irls: re-estimating the scales needs residual output");
    }

    std::fill(filled_.begin(), filled_.end(), 0);
    std::int32_t row = 0;
    for (std::size_t i = 0; i < problem.costFunctions.size(); ++i) {
        const CostFunction& costFunction = *problem.costFunctions[i];
        for (std::int32_t slot = 0; slot < costFunction.numParameterBlocks; ++slot) {
            this->parameterPointers[static_cast<std::size_t>(slot)] =
                x + problem.residualBlockOffsets[i][static_cast<std::size_t>(slot)];
        }
        float* out = residuals + row;
        costFunction.EvaluateCostFunction(this->parameterPointers.data(), out,
                                          withJacobian ? this->rowPointers[i].data() : nullptr);
        float squaredNorm = 0.0f;
        for (std::int32_t r = 0; r < costFunction.numResiduals; ++r) squaredNorm += out[r] * out[r];
        const auto record = static_cast<std::size_t>(costFunction.lossIndex);
        lossSquaredNorms[record][filled_[record]++] = squaredNorm;
        row += costFunction.numResiduals;
    }
    for (std::size_t l = 0; l < lossSquaredNorms.size(); ++l) {
        float sigma = calculateSigmaForLossFunction(problem.lossEstimatorTypes[l],
                                                    lossSquaredNorms[l], problem.lossSigmas[l]);
        if (static_cast<double>(sigma) < kMinimumScale) sigma = static_cast<float>(kMinimumScale);
        thresholds_[l] = sigma * sigma;
    }
    cost = this->evaluateBlocks(problem, x, residuals, withJacobian, false, thresholds_.data(),
                                &outlierFlags);
    return true;
}

template <int N>
bool Irls<N>::UpdateResidualsAndJacobians(OptimizationProblem& problem, const Options& options,
                                          Summary& summary, bool lmStage) {
    if (lmStage) {
        this->linearize(problem, options, summary);
        return true;
    }
    evaluateAllCostFunctions(problem, problem.parameterValues.data(), this->cost, this->f.data(),
                             true, false);
    this->scaleAndPrepare(options, summary, true);
    return true;
}

template <int N>
void Irls<N>::irls(OptimizationProblem& problem, const Options& options, Summary& summary) {
    UpdateResidualsAndJacobians(problem, options, summary, false);
    if (options.verbose) progressMessage("initial cost: ", this->cost);
    summary.initialCost = summary.finalCost = this->cost;
    if (summary.gradientNorm > 0.0f && summary.gradientNorm < options.gradientTolerance) {
        if (options.verbose) {
            progressMessage("inital gradient too small: ", summary.gradientNorm,
                            " tolerance: ", options.gradientTolerance);
        }
        summary.terminationType = GradientTolerance;
        return;
    }
    if (this->cost < options.costThreshold) {
        if (options.verbose) {
            progressMessage("inital cost too small: ", this->cost, " tolerance: ",
                            options.costThreshold);
        }
        summary.terminationType = CostThreshold;
        return;
    }

    summary.iterations = 1;
    const std::int32_t limit = options.maxIterations - options.irlsIterations;
    if (limit <= 1) return;
    do {
        this->linearSolver->solveEquationSystem(options.irlsTrustRegionRadius, this->solution);
        // Nothing compares costs in this stage, so a step that is not finite (a failed
        // factorisation) would otherwise be applied and poison every later evaluation.
        if (!this->scaledStep()) return;
        const float norm = this->stepNorm();
        const float bound = options.parameterTolerance *
                            (this->valueNorm(problem.parameterValues) + options.parameterTolerance);
        if (norm < bound) {
            if (options.verbose) {
                progressMessage("quit on too small change xnorm: ", norm, " needed value: ", bound);
            }
            summary.terminationType = ParameterTolerance;
            return;
        }
        if (norm < options.minStepNorm) {
            if (options.verbose) progressMessage("quit on too small change: ", norm);
            summary.terminationType = StepTolerance;
            return;
        }
        this->formCandidate(problem);
        this->candidateParameters.swap(problem.parameterValues);

        const float previousCost = this->cost;
        UpdateResidualsAndJacobians(problem, options, summary, false);
        if (options.verbose) {
            DefaultStreamFormat format(std::cout);
            std::cout << "#" << std::setw(3) << summary.iterations << " e=" << std::setw(8)
                      << this->cost << " g=" << std::setw(9) << summary.gradientNorm << " "
                      << std::setw(9) << previousCost - this->cost << " " << std::setw(9) << norm
                      << "\n";
        }
        if (summary.gradientNorm > 0.0f && summary.gradientNorm < options.gradientTolerance) {
            summary.terminationType = GradientTolerance;
            if (options.verbose) progressMessage("gradient too small: ", summary.gradientNorm);
            return;
        }
        if (this->cost < options.costThreshold) {
            summary.terminationType = CostThreshold;
            if (options.verbose) progressMessage("cost change too small: ", this->cost);
            return;
        }
        if (this->abortRequested) return;
        ++summary.iterations;
    } while (summary.iterations < limit);
}

template <int N>
void Irls<N>::levMar(OptimizationProblem& problem, const Options& options, Summary& summary) {
    summary.iterations = options.irlsIterations;
    UpdateResidualsAndJacobians(problem, options, summary, true);
    LMFunctions<float>& control = this->lmFunctions;
    control.currentCost = control.referenceCost = control.minimumCost = control.candidateCost =
        this->cost;
    if (options.verbose) progressMessage("initial cost for levenberg marquardt: ", this->cost);
    summary.finalCost = this->cost;
    if (summary.gradientNorm > 0.0f && summary.gradientNorm < options.gradientTolerance) {
        summary.terminationType = GradientTolerance;
        if (options.verbose) {
            progressMessage("inital gradient too small: ", summary.gradientNorm,
                            " tolerance: ", options.gradientTolerance);
        }
        return;
    }
    if (this->cost < options.costThreshold) {
        summary.terminationType = CostThreshold;
        if (options.verbose) {
            progressMessage("inital cost too small: ", this->cost, " tolerance: ",
                            options.costThreshold);
        }
        return;
    }
    this->iterate(problem, options, summary);
}

template <int N>
bool Irls<N>::minimize(OptimizationProblem& problem, const Options& options, Summary& summary) {
    summary.iterations = 0;
    summary.terminationType = NoConvergence;
    Initialize(problem, options);
    irls(problem, options, summary);
    this->startStepControl(options);
    levMar(problem, options, summary);
    this->finalLines(options, summary);
    summary.finalCost = this->cost;
    this->writeBack(problem);
    problem.outlierFlags = outlierFlags;
    return true;
}

template class Irls<6>;
template class Irls<-1>;

}  // namespace ostrel
