#include "vision/mapping/mappers/local_bundle_adjustment.h"

#include <cmath>
#include <memory>

#include "vision/mapping/mappers/bundle_reprojection_cost.h"
#include "vision/mapping/pseudo_se3_parameterization.h"
#include "vision/optimization/minimizer.h"
#include "vision/optimization/optimization_problem.h"

namespace ostrel {

namespace {

// Points form the eliminated group of the Schur complement, poses the kept one.
constexpr std::int32_t kPointGroup = 0;
constexpr std::int32_t kPoseGroup = 1;

bool allFinite(const float* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

bool validObservation(const BundleProblem& problem, const BundleObservation& o) {
    return o.pose >= 0 && o.pose < static_cast<std::int32_t>(problem.poses.size()) &&
           o.pose < static_cast<std::int32_t>(problem.cameras.size()) && o.point >= 0 &&
           o.point < static_cast<std::int32_t>(problem.points.size());
}

bool isFixed(const std::vector<bool>& flags, std::int32_t index) {
    return index < static_cast<std::int32_t>(flags.size()) && flags[index];
}

}  // namespace

BundleOutcome adjustBundle(BundleProblem& problem, const BundleLoss& loss, std::int32_t maxIterations) {
    BundleOutcome outcome;
    outcome.outliers.assign(problem.observations.size(), false);

    // The solver works on flat copies; they go back only when finite.
    std::vector<float> poseValues(problem.poses.size() * 6);
    std::vector<float> pointValues(problem.points.size() * 3);
    for (std::size_t i = 0; i < problem.poses.size(); ++i) {
        PseudoSE3Parameterization::fromPose(problem.poses[i], &poseValues[i * 6]);
    }
    for (std::size_t i = 0; i < problem.points.size(); ++i) {
        for (int k = 0; k < 3; ++k) pointValues[i * 3 + k] = problem.points[i][k];
    }

    OptimizationProblem solverProblem;
    solverProblem.reserveOptimizationData(static_cast<std::int32_t>(problem.observations.size()));
    std::vector<bool> poseUsed(problem.poses.size(), false), pointUsed(problem.points.size(), false);
    for (const BundleObservation& o : problem.observations) {
        if (!validObservation(problem, o)) continue;
        if (isFixed(problem.poseFixed, o.pose) && isFixed(problem.pointFixed, o.point)) continue;
        auto cost = std::make_unique<BundleReprojectionCost>(problem.cameras[o.pose], o.pixel, o.scaleFactors);
        cost->estimatorType = loss.type;
        cost->lossSigma = loss.sigma;
        cost->lossThreshold = loss.sigma * loss.sigma;
        solverProblem.addCostFunction(cost.get(), {&poseValues[o.pose * 6], &pointValues[o.point * 3]}, {6, 3});
        cost.release();  // the problem owns it now
        poseUsed[o.pose] = true;
        pointUsed[o.point] = true;
        ++outcome.residualBlocks;
    }
    if (outcome.residualBlocks > 0) {
        for (std::size_t i = 0; i < problem.poses.size(); ++i) {
            if (!poseUsed[i]) continue;
            float* block = &poseValues[i * 6];
            solverProblem.setParameterUpdate(new PseudoSE3Parameterization, block);
            solverProblem.addParameterToGroup(block, kPoseGroup);
            if (isFixed(problem.poseFixed, static_cast<std::int32_t>(i))) solverProblem.setParameterConstant(block);
        }
        for (std::size_t i = 0; i < problem.points.size(); ++i) {
            if (!pointUsed[i]) continue;
            float* block = &pointValues[i * 3];
            solverProblem.addParameterToGroup(block, kPointGroup);
            if (isFixed(problem.pointFixed, static_cast<std::int32_t>(i))) solverProblem.setParameterConstant(block);
        }
        solverProblem.LossFunctionForSigma(loss.type, loss.sigma, 0.0f);
        solverProblem.lossBlockCounts.push_back(outcome.residualBlocks);
        Options options;
        options.linearSolverType = 1;
        options.maxIterations = maxIterations;
        Summary summary;
        Minimizer::create(options, solverProblem.numParameters)->minimize(solverProblem, options, summary);
        outcome.initialCost = summary.initialCost;
        outcome.finalCost = summary.finalCost;
        outcome.iterations = summary.iterations;
    }

    for (std::size_t i = 0; i < problem.poses.size(); ++i) {
        if (poseUsed[i] && allFinite(&poseValues[i * 6], 6)) {
            problem.poses[i] = PseudoSE3Parameterization::toPose(&poseValues[i * 6]);
        }
    }
    for (std::size_t i = 0; i < problem.points.size(); ++i) {
        if (pointUsed[i] && allFinite(&pointValues[i * 3], 3)) {
            problem.points[i] = TooN::makeVector(pointValues[i * 3], pointValues[i * 3 + 1], pointValues[i * 3 + 2]);
        }
    }

    for (std::size_t i = 0; i < problem.observations.size(); ++i) {
        const BundleObservation& o = problem.observations[i];
        if (!validObservation(problem, o)) continue;
        TooN::Vector<2, float> pixel;
        if (!projectWithPointJacobian(problem.cameras[o.pose], problem.poses[o.pose], problem.points[o.point], pixel,
                                      nullptr, nullptr)) {
            outcome.outliers[i] = true;
            continue;
        }
        const float dx = (pixel[0] - o.pixel[0]) / (o.scaleFactors[0] > 0.0f ? o.scaleFactors[0] : 1.0f);
        const float dy = (pixel[1] - o.pixel[1]) / (o.scaleFactors[1] > 0.0f ? o.scaleFactors[1] : 1.0f);
        outcome.outliers[i] = !(dx * dx + dy * dy <= loss.outlierThresholdSquared);
    }
    return outcome;
}

}  // namespace ostrel
