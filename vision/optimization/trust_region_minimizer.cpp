#include "vision/optimization/trust_region_minimizer.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <stdexcept>
#include <string>
#include <utility>

#include "vision/optimization/progress_output.h"
#include "vision/optimization/robust_loss.h"

namespace ostrel {

namespace {

// The line of one trial step; the gradient norm is the integer -999 on a rejected step.
// From the radius on the line is written with precision 3.
template <typename Gradient>
void stepLine(std::int32_t iteration, float candidateCost, float radius, float quality,
              Gradient gradientNorm, float costChange, float stepNorm) {
    DefaultStreamFormat format(std::cout);
    std::cout << "#" << std::setw(3) << iteration << " e=" << std::setw(8) << candidateCost
              << " t=" << std::setprecision(3) << std::setw(9) << radius << " r=" << std::setw(6)
              << quality << " g=" << std::setw(9) << gradientNorm << " " << std::setw(9)
              << costChange << " " << std::setw(9) << stepNorm << "\n";
}

}  // namespace

template <int N>
int TrustRegionMinimizer<N>::columnCount() const {
    if constexpr (N == 6) {
        return 6;
    } else {
        return static_cast<int>(jacobian.cols());
    }
}

template <int N>
void TrustRegionMinimizer<N>::reset() {
    step.setZero();
    columnScale.setZero();
    solution.setZero();
    f.setZero();
    candidateResiduals.setZero();
    modelValues.setZero();
    candidateParameters.clear();
    rowPointers.clear();
    abortRequested = false;
}

template <int N>
void TrustRegionMinimizer<N>::initializeWorkspace(OptimizationProblem& problem,
                                                  const Options& options) {
    if (N == 6 && problem.numParameters != 6) {
        throw std::invalid_argument("6-parameter minimiser given a problem of " +
                                    std::to_string(problem.numParameters) + " parameters");
    }
    reset();
    const bool schur = options.linearSolverType == 1;
    if (schur) problem.reorderParameterAndCost();

    const Eigen::Index parameters = problem.numParameters;
    const Eigen::Index residuals = problem.numResiduals;
    candidateParameters.assign(static_cast<std::size_t>(parameters), 0.0f);
    columnScale.setZero(parameters);
    solution.setZero(parameters);
    f.setZero(residuals);
    candidateResiduals.setZero(residuals);
    modelValues.setZero(residuals);
    residualScales.setZero(residuals);
    rowPointers.reserve(problem.costFunctions.size());

    if (schur) {
        JacobianInitializer::initializeSchurSolverJacobian(jacobian, rowPointers, problem);
    } else {
        JacobianInitializer::initializeDenseJacobian(jacobian, rowPointers, problem);
    }
    linearSolver = LinearSolver::create(problem.linearSolverOptions(options.linearSolverType));
}

template <int N>
float TrustRegionMinimizer<N>::evaluateBlocks(const OptimizationProblem& problem, const float* x,
                                              float* residuals, bool withJacobian,
                                              bool callCostFunctions,
                                              const float* recordThresholds,
                                              std::vector<bool>* flags) {
    float total = 0.0f;
    std::int32_t row = 0;
    for (std::size_t i = 0; i < problem.costFunctions.size(); ++i) {
        const CostFunction& costFunction = *problem.costFunctions[i];
        const std::int32_t rows = costFunction.numResiduals;
        float* out = residuals == nullptr ? nullptr : residuals + row;
        if (callCostFunctions) {
            for (std::int32_t slot = 0; slot < costFunction.numParameterBlocks; ++slot) {
                parameterPointers[static_cast<std::size_t>(slot)] =
                    x + problem.residualBlockOffsets[i][static_cast<std::size_t>(slot)];
            }
            costFunction.EvaluateCostFunction(parameterPointers.data(), out,
                                              withJacobian ? rowPointers[i].data() : nullptr);
        }
        if (out != nullptr) {
            float squaredNorm = 0.0f;
            for (std::int32_t r = 0; r < rows; ++r) squaredNorm += out[r] * out[r];
            EstimatorType type = costFunction.estimatorType;
            float lossConstant = costFunction.lossThreshold;
            if (recordThresholds != nullptr) {
                const auto record = static_cast<std::size_t>(costFunction.lossIndex);
                type = problem.lossEstimatorTypes[record];
                lossConstant = recordThresholds[record];
            }
            const RobustLossValue loss = robustLoss(type, squaredNorm, lossConstant);
            const float scale = std::sqrt(loss.weight * costFunction.weight);
            for (std::int32_t r = 0; r < rows; ++r) {
                out[r] *= scale;
                residualScales[row + r] = scale;
            }
            total += loss.rho * costFunction.weight;
        }
        if (flags != nullptr) (*flags)[i] = rows > 0 && residualScales[row] == 0.0f;
        row += rows;
    }
    return 0.5f * total;
}

template <int N>
void TrustRegionMinimizer<N>::scaleAndPrepare(const Options& options, Summary& summary,
                                              bool refresh) {
    const bool schur = options.linearSolverType == 1;
    const int columns = columnCount();
    const Eigen::Index rows = jacobian.rows();
    if (schur) {
        linearSolver->jacobianScalingColWise(jacobian, residualScales);
    } else {
        for (Eigen::Index r = 0; r < rows; ++r) {
            float* entry = jacobian.data() + r * columns;
            const float weight = residualScales[r];
            for (int c = 0; c < columns; ++c) entry[c] *= weight;
        }
    }
    f = -f;
    if (schur) {
        linearSolver->jacobianScalingRowWise(jacobian, columnScale, refresh);
    } else {
        if (refresh) {
            columnScale.setZero();
            for (Eigen::Index r = 0; r < rows; ++r) {
                const float* entry = jacobian.data() + r * columns;
                for (int c = 0; c < columns; ++c) columnScale[c] += entry[c] * entry[c];
            }
            // The root in single precision, the rest in double, as the Schur solver does.
            for (int c = 0; c < columns; ++c) {
                columnScale[c] = static_cast<float>(
                    1.0 / (1.0 + static_cast<double>(std::sqrt(columnScale[c]))));
            }
        }
        for (Eigen::Index r = 0; r < rows; ++r) {
            float* entry = jacobian.data() + r * columns;
            for (int c = 0; c < columns; ++c) entry[c] *= columnScale[c];
        }
    }
    linearSolver->prepareEquationSystem(jacobian, f);
    summary.gradientNorm = linearSolver->getGradientNorm();
}

template <int N>
void TrustRegionMinimizer<N>::linearize(OptimizationProblem& problem, const Options& options,
                                        Summary& summary) {
    const bool refresh = summary.iterations == 0 || summary.iterations == refreshIteration_;
    const float* x = problem.parameterValues.data();
    if (refresh) {
        cost = evaluateBlocks(problem, x, f.data(), true, true, recordThresholds_, nullptr);
    } else {
        evaluateBlocks(problem, x, nullptr, true, true, recordThresholds_, linearizationFlags_);
    }
    scaleAndPrepare(options, summary, refresh);
}

template <int N>
float TrustRegionMinimizer<N>::calcualteModelChangeCost(const OptimizationProblem& problem,
                                                        const Options& options) {
    const Eigen::Index rows = jacobian.rows();
    if (options.linearSolverType == 1) {
        const std::int32_t eWidth = problem.maxEBlockSize;
        const std::int32_t fWidth = problem.maxFBlockSize;
        const Eigen::Index stride = jacobian.cols();
        Eigen::Index row = 0;
        auto addCell = [&](const JacobianCell& cell) {
            for (std::size_t k = 0; k < cell.residualRows.size(); ++k) {
                for (std::int32_t r = 0; r < cell.residualRows[k]; ++r, ++row) {
                    const float* entry = jacobian.data() + row * stride;
                    float m = 0.0f;
                    // The eliminated block is addressed by its own offset: points held
                    // constant have no cell, so the cells' blocks are not packed.
                    for (std::int32_t c = 0; c < cell.eliminatedSize; ++c) {
                        m += entry[c] * solution[cell.eliminatedOffset + c];
                    }
                    std::int32_t slot = 0;
                    for (const auto& [offset, size] : cell.residualFBlocks[k]) {
                        const float* slotEntry = entry + eWidth + slot * fWidth;
                        for (std::int32_t c = 0; c < size; ++c) {
                            m += slotEntry[c] * solution[offset + c];
                        }
                        ++slot;
                    }
                    modelValues[row] = m;
                }
            }
        };
        for (const auto& entry : problem.eliminationCells) addCell(entry.second);
        addCell(problem.keptOnlyCell);
    } else {
        modelValues.noalias() = jacobian * solution;
    }
    float change = 0.0f;
    for (Eigen::Index i = 0; i < rows; ++i) {
        change += modelValues[i] * (2.0f * f[i] - modelValues[i]);
    }
    return change;
}

template <int N>
void TrustRegionMinimizer<N>::startStepControl(const Options& options) {
    lmFunctions.maxRadius = options.maxTrustRegionRadius;
    lmFunctions.minRelativeDecrease = options.minRelativeDecrease;
    lmFunctions.adaptiveRadiusUpdate = options.adaptiveRadiusUpdate;
    lmFunctions.acceptByStepQuality = options.acceptByStepQuality;
    lmFunctions.useNonmonotonicSteps = options.useNonmonotonicSteps;
    lmFunctions.maxConsecutiveNonmonotonicSteps = options.maxConsecutiveNonmonotonicSteps;
    lmFunctions.maxConsecutiveInvalidSteps = options.maxConsecutiveInvalidSteps;
    lmFunctions.resetState();
}

template <int N>
bool TrustRegionMinimizer<N>::scaledStep() {
    if constexpr (N != 6) step.resize(solution.size());
    bool finite = true;
    for (Eigen::Index i = 0; i < step.size(); ++i) {
        step[i] = solution[i] * columnScale[i];
        finite = finite && std::isfinite(step[i]);
    }
    return finite;
}

template <int N>
float TrustRegionMinimizer<N>::stepNorm() const {
    float sum = 0.0f;
    for (Eigen::Index i = 0; i < step.size(); ++i) sum += step[i] * step[i];
    return std::sqrt(sum);
}

template <int N>
float TrustRegionMinimizer<N>::valueNorm(const std::vector<float>& values) {
    float sum = 0.0f;
    for (float v : values) sum += v * v;
    return std::sqrt(sum);
}

template <int N>
void TrustRegionMinimizer<N>::formCandidate(const OptimizationProblem& problem) {
    candidateParameters.resize(problem.parameterValues.size());
    const float* x = problem.parameterValues.data();
    float* candidate = candidateParameters.data();
    const float* delta = step.data();
    std::size_t offset = 0;
    for (const ParameterStructure* block : problem.parameterBlocks) {
        const auto size = static_cast<std::size_t>(block->size);
        if (block->update != nullptr) {
            block->update->parameterUpdate(x + offset, delta + offset, candidate + offset);
        } else {
            for (std::size_t i = offset; i < offset + size; ++i) candidate[i] = x[i] + delta[i];
        }
        offset += size;
    }
}

template <int N>
void TrustRegionMinimizer<N>::writeBack(OptimizationProblem& problem) {
    std::size_t offset = 0;
    for (ParameterStructure* block : problem.parameterBlocks) {
        const auto size = static_cast<std::size_t>(block->size);
        std::copy_n(problem.parameterValues.begin() + static_cast<std::ptrdiff_t>(offset), size,
                    block->data);
        offset += size;
    }
}

template <int N>
void TrustRegionMinimizer<N>::finalLines(const Options& options, const Summary& summary) const {
    if (!options.verbose) return;
    progressMessage("stopped on iteration: ", summary.iterations);
    progressMessage("final cost: ", cost);
    progressMessage("---------------------------");
}

template <int N>
bool TrustRegionMinimizer<N>::tooManyInvalidSteps(const Options& options) {
    ++lmFunctions.invalidSteps;
    if (lmFunctions.invalidSteps < lmFunctions.maxConsecutiveInvalidSteps) return false;
    if (options.verbose) progressMessage("stopping because we have too many invalid steps");
    return true;
}

template <int N>
bool TrustRegionMinimizer<N>::parameterToleranceReached(const OptimizationProblem& problem,
                                                        const Options& options, float norm,
                                                        Summary& summary) const {
    const float bound =
        options.parameterTolerance * (valueNorm(problem.parameterValues) + options.parameterTolerance);
    if (!(norm < bound)) return false;
    summary.terminationType = ParameterTolerance;
    if (options.verbose) progressMessage("quit on too small change xnorm: ", norm, " needed value: ", bound);
    return true;
}

template <int N>
bool TrustRegionMinimizer<N>::stepToleranceReached(const Options& options, float norm,
                                                   Summary& summary) const {
    if (!(norm < options.minStepNorm)) return false;
    summary.terminationType = StepTolerance;
    if (options.verbose) progressMessage("quit on too small change: ", norm);
    return true;
}

template <int N>
bool TrustRegionMinimizer<N>::functionToleranceReached(const Options& options, float candidateCost,
                                                       Summary& summary) const {
    if (!(std::fabs(cost - candidateCost) < cost * options.functionTolerance)) return false;
    summary.terminationType = FunctionTolerance;
    if (options.verbose) {
        progressMessage("absolute function tolerance reached: ", std::fabs(cost - candidateCost) / cost,
                        "  <=  ", options.functionTolerance);
    }
    return true;
}

template <int N>
bool TrustRegionMinimizer<N>::gradientToleranceReached(const Options& options, Summary& summary) const {
    if (!(summary.gradientNorm > 0.0f && summary.gradientNorm < options.gradientTolerance)) return false;
    summary.terminationType = GradientTolerance;
    if (options.verbose) progressMessage("gradient too small: ", summary.gradientNorm);
    return true;
}

template <int N>
bool TrustRegionMinimizer<N>::costThresholdReached(const Options& options, Summary& summary) const {
    if (!(cost < options.costThreshold)) return false;
    summary.terminationType = CostThreshold;
    if (options.verbose) progressMessage("cost change too small: ", cost);
    return true;
}

template <int N>
float TrustRegionMinimizer<N>::stepQuality(float candidateCost, float modelChange) const {
    const LMFunctions<float>& control = lmFunctions;
    const float relativeDecrease = (control.currentCost - candidateCost) / modelChange;
    const float historicalDecrease = (control.referenceCost - candidateCost) /
                                     (modelChange + control.accumulatedReferenceChange);
    return control.useNonmonotonicSteps && historicalDecrease > relativeDecrease ? historicalDecrease
                                                                                 : relativeDecrease;
}

template <int N>
float TrustRegionMinimizer<N>::shrunkRadius(float radius) {
    const float factor = lmFunctions.decreaseFactor;
    lmFunctions.decreaseFactor *= 2.0f;
    return radius / factor;
}

template <int N>
float TrustRegionMinimizer<N>::grownRadius(float radius, float quality) {
    LMFunctions<float>& control = lmFunctions;
    if (control.adaptiveRadiusUpdate) {
        const float t = 2.0f * quality - 1.0f;
        radius = radius / std::max(1.0f - t * t * t, 1.0f / 3.0f);
    } else {
        radius = radius * 0.5f;
    }
    control.decreaseFactor = 2.0f;
    return std::min(radius, control.maxRadius);
}

template <int N>
void TrustRegionMinimizer<N>::trackReferenceCost(float candidateCost, float modelChange) {
    lmFunctions.trackAcceptedStep(candidateCost, modelChange);
}

template <int N>
void TrustRegionMinimizer<N>::iterate(OptimizationProblem& problem, const Options& options,
                                      Summary& summary) {
    LMFunctions<float>& control = lmFunctions;
    float radius = options.initialTrustRegionRadius;
    for (; summary.iterations < options.maxIterations; ++summary.iterations) {
        linearSolver->solveEquationSystem(radius, solution);
        const float modelChange = calcualteModelChangeCost(problem, options);

        // A step without predicted decrease (also one that is not a number).
        if (!(modelChange > 0.0f)) {
            if (tooManyInvalidSteps(options)) break;
            if (options.verbose) progressMessage("handle invalid step");
            radius = shrunkRadius(radius);
            continue;
        }

        scaledStep();
        const float norm = stepNorm();
        if (parameterToleranceReached(problem, options, norm, summary)) break;
        if (stepToleranceReached(options, norm, summary)) break;

        formCandidate(problem);
        const float candidateCost =
            evaluateBlocks(problem, candidateParameters.data(), candidateResiduals.data(), false,
                           true, recordThresholds_, nullptr);
        if (functionToleranceReached(options, candidateCost, summary)) break;

        const float quality = stepQuality(candidateCost, modelChange);
        control.invalidSteps = 0;
        const bool accepted = control.acceptByStepQuality ? quality > control.minRelativeDecrease
                                                          : candidateCost < control.currentCost;
        if (!accepted) {
            if (options.verbose) {
                stepLine(summary.iterations, candidateCost, radius, quality, -999,
                         cost - candidateCost, norm);
            }
            radius = shrunkRadius(radius);
            if (abortRequested) break;
            continue;
        }

        control.currentCost = candidateCost;
        if (options.verbose) {
            stepLine(summary.iterations, candidateCost, radius, quality, summary.gradientNorm,
                     cost - candidateCost, norm);
        }
        radius = grownRadius(radius, quality);
        trackReferenceCost(candidateCost, modelChange);

        f.swap(candidateResiduals);
        candidateParameters.swap(problem.parameterValues);
        cost = candidateCost;
        linearize(problem, options, summary);
        if (gradientToleranceReached(options, summary)) break;
        if (costThresholdReached(options, summary)) break;
        if (abortRequested) break;
    }
}

template class TrustRegionMinimizer<6>;
template class TrustRegionMinimizer<-1>;

}  // namespace ostrel
