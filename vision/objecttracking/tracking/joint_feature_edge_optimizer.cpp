#include "vision/objecttracking/tracking/joint_feature_edge_optimizer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "sdk/foundation/logger.h"
#include "vision/objecttracking/tracking/normal_equations.h"
#include "vision/objecttracking/tracking/pose_derivatives.h"

namespace ostrel {

namespace {

using normalequations::hasNaN;

using posederivatives::withOrthonormalRows;

constexpr float kInertiaSigmaSquared = 0.0225f;
constexpr float kInertiaWeightPerConfidence = 50000.0f;
constexpr double kRelativeDecreaseToStop = 1e-4;
constexpr int kMinimumForEstimatedSigmas = 17;
constexpr float kMaxEdgeAngleDegrees = 6.0f;

}  // namespace

void JointFeatureEdgeOptimizer::TermArrays::resize(std::size_t points, std::size_t components) {
    residuals.resize(points * components, 0.0f);
    weights.resize(points * components, 0.0f);
    jacobians.resize(points * components, TooN::Zeros);
    squaredErrors.resize(points, 0.0f);
}

void JointFeatureEdgeOptimizer::TermArrays::swap(TermArrays& other) noexcept {
    residuals.swap(other.residuals);
    squaredErrors.swap(other.squaredErrors);
    weights.swap(other.weights);
    jacobians.swap(other.jacobians);
}

JointFeatureEdgeOptimizer::JointFeatureEdgeOptimizer() {
    featureTerms.incrementMode = true;
    edgeTerms.incrementMode = true;
    inertia.resize(1, 6);
    candidateInertia.resize(1, 6);
}

void JointFeatureEdgeOptimizer::initialize(const CameraModel_<float>& camera, const TooN::SE3<float>& initialPose) {
    pose = withOrthonormalRows(initialPose);
    featureTerms.initialize(camera, pose);
    edgeTerms.initialize(camera, pose);
    inertiaTerm.initialize(camera, pose);
    initialised = true;
}

void JointFeatureEdgeOptimizer::setCurrentFrame(const std::vector<std::shared_ptr<SDTrackingPoint>>& featureList,
                                                const GradientMatchImage& image,
                                                const std::vector<std::shared_ptr<EdgeTrackingPoint>>& edgeList,
                                                const CameraModel_<float>& camera) {
    featureTerms.setCurrentFrame(featureList);
    edgeTerms.setCurrentFrame(image, edgeList);
    featureTerms.camera = camera;
    edgeTerms.camera = camera;
    resizeFeatureDataArrays(featureList.size());
    resizeEdgeDataArrays(edgeList.size());
}

void JointFeatureEdgeOptimizer::resizeFeatureDataArrays(std::size_t count) {
    features.resize(count, 2);
    candidateFeatures.resize(count, 2);
}

void JointFeatureEdgeOptimizer::resizeEdgeDataArrays(std::size_t count) {
    edges.resize(count, 3);
    candidateEdges.resize(count, 3);
}

void JointFeatureEdgeOptimizer::setupEquationSystem(const std::vector<TooN::Vector<6, float>>& jacobians,
                                                    const std::vector<float>& residuals, TooN::Vector<6, float>& g,
                                                    TooN::Matrix<6, 6, float>& H, const std::vector<float>& weights) {
    normalequations::accumulate(jacobians, residuals, weights, 1.0f, g, H);
}

TooN::Vector<6, float> JointFeatureEdgeOptimizer::solveEquationSystem(const TooN::Matrix<6, 6, float>& H,
                                                                      const TooN::Vector<6, float>& g, float radius) {
    return normalequations::solveDamped(H, g, 1.0f / radius);
}

void JointFeatureEdgeOptimizer::scaleJacobians(const std::vector<std::vector<TooN::Vector<6, float>>*>& jacobianLists,
                                               const std::vector<const std::vector<float>*>& weightLists,
                                               TooN::Vector<6, float>& scale, bool compute) {
    if (compute) {
        TooN::Vector<6, double> sums = TooN::Zeros;
        for (std::size_t list = 0; list < jacobianLists.size() && list < weightLists.size(); ++list) {
            const auto& rows = *jacobianLists[list];
            const auto& weights = *weightLists[list];
            for (std::size_t i = 0; i < rows.size() && i < weights.size(); ++i)
                for (int k = 0; k < 6; ++k) sums[k] += static_cast<double>(weights[i]) * rows[i][k] * rows[i][k];
        }
        for (int k = 0; k < 6; ++k) scale[k] = static_cast<float>(1.0 / (1.0 + std::sqrt(sums[k])));
    }
    for (auto* rows : jacobianLists)
        for (auto& row : *rows)
            for (int k = 0; k < 6; ++k) row[k] *= scale[k];
}

void JointFeatureEdgeOptimizer::calcSigmas(float& featureSigma, float& edgeSigma,
                                           const std::vector<float>& featureSquaredErrors,
                                           const std::vector<float>& edgeSquaredErrors,
                                           const OptimizerOptions& options) const {
    if (options.annealedSigma) {
        // No schedule length: the end values at once.
        const float progress = options.annealingSteps > 0
                                   ? std::min(static_cast<float>(acceptedSteps) / static_cast<float>(options.annealingSteps), 1.0f)
                                   : 1.0f;
        featureSigma = std::max(options.featureSigmaStart - (options.featureSigmaStart - options.featureSigmaEnd) * progress,
                                options.featureSigmaEnd);
        edgeSigma = std::max(options.edgeSigmaStart - (options.edgeSigmaStart - options.edgeSigmaEnd) * progress,
                             options.edgeSigmaEnd);
        return;
    }
    const std::size_t nF = featureSquaredErrors.size(), nE = edgeSquaredErrors.size();
    if (nF >= kMinimumForEstimatedSigmas && nE >= kMinimumForEstimatedSigmas) {
        edgeSigma = edgeTerms.calculateSigma(options.edgeEstimator, options.edgeSigmaParameter, edgeSquaredErrors);
        featureSigma =
            featureTerms.calculateSigma(options.featureEstimator, options.featureSigmaParameter, featureSquaredErrors);
        featureSigma = edgeSigma = std::min(featureSigma, edgeSigma);
    } else if (nE >= nF) {
        featureSigma = edgeSigma =
            edgeTerms.calculateSigma(options.edgeEstimator, options.edgeSigmaParameter, edgeSquaredErrors);
    } else {
        featureSigma = edgeSigma =
            featureTerms.calculateSigma(options.featureEstimator, options.featureSigmaParameter, featureSquaredErrors);
    }
}

void JointFeatureEdgeOptimizer::evaluate(TermArrays& featureArrays, TermArrays& edgeArrays,
                                         TermArrays* inertiaArrays) const {
    featureTerms.evaluateResidualsAndJacobians(featureArrays.residuals, featureArrays.jacobians,
                                               featureArrays.squaredErrors);
    edgeTerms.evaluateResidualsAndJacobians(edgeArrays.residuals, edgeArrays.jacobians, edgeArrays.squaredErrors);
    if (inertiaArrays)
        inertiaTerm.evaluateResidualsAndJacobians(inertiaArrays->residuals, inertiaArrays->jacobians,
                                                  inertiaArrays->squaredErrors);
}

JointFeatureEdgeOptimizer::Costs JointFeatureEdgeOptimizer::costsAndWeights(TermArrays& featureArrays,
                                                                             TermArrays& edgeArrays,
                                                                             TermArrays* inertiaArrays,
                                                                             const Sigmas& sigmas,
                                                                             const OptimizerOptions& options) const {
    Costs costs;
    costs.feature = featureTerms.calculateCostAndWeight(options.featureEstimator, featureArrays.residuals,
                                                        sigmas.feature * sigmas.feature, featureArrays.weights);
    costs.edge = edgeTerms.calculateCostAndWeight(options.edgeEstimator, edgeArrays.residuals,
                                                  sigmas.edge * sigmas.edge, edgeArrays.weights);
    if (inertiaArrays)
        costs.inertia = inertiaTerm.calculateCostAndWeight(EstimatorTukey, inertiaArrays->residuals,
                                                           kInertiaSigmaSquared, inertiaArrays->weights);
    return costs;
}

bool JointFeatureEdgeOptimizer::optimize(TooN::SE3<float>& poseArgument, OptimizerOptions& options) {
    if (!initialised) return false;

    // Set-up: fresh bookkeeping, the terms at the start pose, the first evaluation.
    trustRegion.resetState();
    iterations = acceptedSteps = termCount = inlierCount = 0;
    initialCost = currentCost = 0.0f;
    initialFeatureSigma = currentFeatureSigma = initialEdgeSigma = currentEdgeSigma = 0.0f;
    averageEdgeInlierCost = 0.0f;
    if (options.startFromGivenPose) pose = withOrthonormalRows(poseArgument);

    FeaturePointTerms::StateOptions featureState;
    featureState.fineLevelsOnly = options.featuresFineLevelsOnly;
    featureState.rebuild = true;
    EdgeTerms::StateOptions edgeState;
    edgeState.rematch = acceptedSteps <= options.rematchSteps;
    edgeState.level = options.edgeMatchingLevel;
    edgeState.subPixel = options.subPixelEdges;
    edgeState.searchDistance = options.searchDistance;
    edgeState.orientationWeight = options.orientationWeight;
    edgeState.tangentTolerance = options.tangentTolerance;
    edgeState.totalWeight = options.edgeTermWeight;
    PoseInertiaTerm::StateOptions inertiaState;
    inertiaState.weight = kInertiaWeightPerConfidence * inertiaTerm.historyConfidence;
    const bool useInertia = options.useInertia && inertiaTerm.historyConfidence > 0.0f;
    TermArrays* inertiaCurrent = useInertia ? &inertia : nullptr;
    TermArrays* inertiaCandidate = useInertia ? &candidateInertia : nullptr;

    featureTerms.updateState(pose, &featureState);
    edgeTerms.updateState(pose, &edgeState);
    if (useInertia) inertiaTerm.updateState(pose, &inertiaState);
    featureState.rebuild = false;
    resizeFeatureDataArrays(featureTerms.activePoints.size());
    resizeEdgeDataArrays(edgeTerms.activePoints.size());
    evaluate(features, edges, inertiaCurrent);

    if (features.squaredErrors.size() + edges.squaredErrors.size() < static_cast<std::size_t>(std::max(options.minimumCount, 0)))
        return false;

    Sigmas sigmas{};
    calcSigmas(sigmas.feature, sigmas.edge, features.squaredErrors, edges.squaredErrors, options);
    initialFeatureSigma = currentFeatureSigma = sigmas.feature;
    initialEdgeSigma = currentEdgeSigma = sigmas.edge;
    const float startCost = costsAndWeights(features, edges, inertiaCurrent, sigmas, options).total();
    initialCost = currentCost = startCost;
    trustRegion.currentCost = trustRegion.referenceCost = trustRegion.minimumCost = trustRegion.candidateCost = startCost;
    float previousCost = startCost;

    jacobianScale_ = TooN::Ones;
    const auto currentJacobians = [&] {
        std::vector<std::vector<TooN::Vector<6, float>>*> lists{&features.jacobians, &edges.jacobians};
        if (useInertia) lists.push_back(&inertia.jacobians);
        return lists;
    };
    const auto candidateJacobians = [&] {
        std::vector<std::vector<TooN::Vector<6, float>>*> lists{&candidateFeatures.jacobians, &candidateEdges.jacobians};
        if (useInertia) lists.push_back(&candidateInertia.jacobians);
        return lists;
    };
    if (options.scaleJacobians) {
        std::vector<const std::vector<float>*> weights{&features.weights, &edges.weights};
        if (useInertia) weights.push_back(&inertia.weights);
        scaleJacobians(currentJacobians(), weights, jacobianScale_, true);
    }
    if (options.debug) {
        using norvaso::common_code::Logger;
        Logger::setParams(Logger::getParams() | Logger::kDecorated);
    }

    float radius = options.initialRadius;
    TooN::SE3<float> lastAccepted = pose;
    TooN::Vector<6, float> lastAcceptedParameters;
    lastAcceptedParameters.slice<0, 3>() = lastAccepted.get_translation();
    lastAcceptedParameters.slice<3, 3>() = posederivatives::rotationVector(lastAccepted.get_rotation());
    int consecutiveRejections = 0;

    while (iterations < options.maximumIterations) {
        // The damped step from the current linearisation.
        TooN::Matrix<6, 6, float> H = TooN::Zeros;
        TooN::Vector<6, float> g = TooN::Zeros;
        setupEquationSystem(features.jacobians, features.residuals, g, H, features.weights);
        setupEquationSystem(edges.jacobians, edges.residuals, g, H, edges.weights);
        if (useInertia) setupEquationSystem(inertia.jacobians, inertia.residuals, g, H, inertia.weights);
        const TooN::Vector<6, float> delta = solveEquationSystem(H, g, radius);
        if (hasNaN(delta)) break;

        // Predicted decrease with the undamped H (its lower triangle filled from the upper).
        double modelChange = 0.0;
        for (int r = 0; r < 6; ++r) {
            double hDelta = 0.0;
            for (int c = 0; c < 6; ++c) hDelta += static_cast<double>(r <= c ? H(r, c) : H(c, r)) * delta[c];
            modelChange += static_cast<double>(delta[r]) * (g[r] - 0.5 * hDelta);
        }
        if (!(modelChange > 0.0)) {
            if (++trustRegion.invalidSteps >= trustRegion.maxConsecutiveInvalidSteps) break;
            radius /= trustRegion.decreaseFactor;
            trustRegion.decreaseFactor *= 2.0f;
            if (++iterations >= options.maximumIterations) break;
            continue;
        }
        const float mu = static_cast<float>(modelChange);

        // The candidate: step applied, terms moved there, evaluated at the current sigmas.
        TooN::Vector<6, float> step = delta;
        for (int k = 0; k < 6; ++k) step[k] *= jacobianScale_[k];
        const TooN::SE3<float> candidate = posederivatives::applyIncrement(pose, step);
        featureTerms.updateState(candidate, &featureState);
        edgeTerms.updateState(candidate, &edgeState);
        if (useInertia) inertiaTerm.updateState(candidate, &inertiaState);
        candidateEdges.resize(edgeTerms.activePoints.size(), 3);
        candidateFeatures.resize(featureTerms.activePoints.size(), 2);
        evaluate(candidateFeatures, candidateEdges, inertiaCandidate);
        const Costs candidateCosts = costsAndWeights(candidateFeatures, candidateEdges, inertiaCandidate, sigmas, options);
        const float candidateCost = candidateCosts.total();

        trustRegion.invalidSteps = 0;
        const bool accepted = trustRegion.decideStep(candidateCost, mu, radius);
        const bool annealing = options.annealedSigma && iterations <= options.annealingSteps;
        const float costChange = previousCost - candidateCost;
        bool stop = false;

        if (accepted) {
            pose = lastAccepted = candidate;
            lastAcceptedParameters.slice<0, 3>() = candidate.get_translation();
            lastAcceptedParameters.slice<3, 3>() = posederivatives::rotationVector(candidate.get_rotation());
            ++acceptedSteps;
            currentCost = candidateCost;
            currentFeatureSigma = sigmas.feature;
            currentEdgeSigma = sigmas.edge;
            // Residuals and squared errors move over now; rows and weights below, unless the loop ends.
            features.residuals.swap(candidateFeatures.residuals);
            features.squaredErrors.swap(candidateFeatures.squaredErrors);
            edges.residuals.swap(candidateEdges.residuals);
            edges.squaredErrors.swap(candidateEdges.squaredErrors);
            inertia.residuals.swap(candidateInertia.residuals);
            inertia.squaredErrors.swap(candidateInertia.squaredErrors);

            const double relativeDecrease =
                (static_cast<double>(previousCost) - candidateCost) / static_cast<double>(previousCost);
            if (std::fabs(relativeDecrease) < kRelativeDecreaseToStop && !annealing) {
                previousCost = candidateCost;
                stop = true;
            } else {
                if (options.scaleJacobians) {
                    std::vector<const std::vector<float>*> none;
                    scaleJacobians(candidateJacobians(), none, jacobianScale_, false);
                }
                features.jacobians.swap(candidateFeatures.jacobians);
                edges.jacobians.swap(candidateEdges.jacobians);
                inertia.jacobians.swap(candidateInertia.jacobians);
                Sigmas next{};
                calcSigmas(next.feature, next.edge, features.squaredErrors, edges.squaredErrors, options);
                edgeState.rematch = acceptedSteps < options.rematchSteps;
                inertia.weights.swap(candidateInertia.weights);
                // Weights at unchanged sigmas came with the candidate; others are made again.
                Costs costs = candidateCosts;
                if (next.feature == sigmas.feature)
                    features.weights.swap(candidateFeatures.weights);
                else
                    costs.feature = featureTerms.calculateCostAndWeight(options.featureEstimator, features.residuals,
                                                                      next.feature * next.feature, features.weights);
                if (next.edge == sigmas.edge)
                    edges.weights.swap(candidateEdges.weights);
                else
                    costs.edge = edgeTerms.calculateCostAndWeight(options.edgeEstimator, edges.residuals,
                                                                next.edge * next.edge, edges.weights);
                previousCost = costs.total();
                // Costs at other sigmas do not compare: the next candidate, evaluated at the new
                // ones, is measured against the current pose at the new ones too.
                if (next.feature != sigmas.feature || next.edge != sigmas.edge)
                    trustRegion.currentCost = trustRegion.referenceCost = trustRegion.minimumCost =
                        trustRegion.candidateCost = previousCost;
                sigmas = next;
                consecutiveRejections = 0;
            }
        } else {
            edgeState.rematch = false;
            pose = lastAccepted;
            if (++consecutiveRejections >= options.maximumRejectedSteps) stop = true;
        }

        // Convergence, unless the scales are still being annealed.
        if (!stop && !annealing) {
            const float stepNorm = std::sqrt(step * step);
            const float parameterNorm = std::sqrt(lastAcceptedParameters * lastAcceptedParameters);
            stop = radius <= trustRegion.minRadius || std::fabs(costChange) < trustRegion.absoluteCostTolerance ||
                   stepNorm < trustRegion.stepNormTolerance ||
                   stepNorm <= trustRegion.parameterTolerance * (parameterNorm + trustRegion.parameterTolerance) ||
                   std::fabs(costChange) <= trustRegion.relativeCostTolerance * currentCost;
        }
        ++iterations;
        if (stop) break;
    }

    // The result.
    if (options.validate) {
        if (options.featuresFineLevelsOnly) {
            FeaturePointTerms::StateOptions allLevels;
            allLevels.rebuild = true;
            featureTerms.updateState(lastAccepted, &allLevels);
            resizeFeatureDataArrays(featureTerms.activePoints.size());
            featureTerms.evaluateResidualsAndJacobians(features.residuals, features.jacobians, features.squaredErrors);
        }
        if (!checkValid(options, lastAccepted)) return false;
        poseArgument = withOrthonormalRows(lastAccepted);
        return true;
    }
    if (!(currentCost < initialCost)) return false;
    poseArgument = withOrthonormalRows(lastAccepted);
    return true;
}

bool JointFeatureEdgeOptimizer::checkValid(const OptimizerOptions& options, const TooN::SE3<float>& candidate) {
    featureTerms.recalculateInliersAndCost(features.squaredErrors, options.featureSigmaEnd);
    edgeTerms.recalculateInliersAndCost(edges.residuals, options.edgeSigmaEnd, options.orientationWeight,
                                        kMaxEdgeAngleDegrees);
    inlierCount = featureTerms.inlierCount + edgeTerms.inlierCount;
    termCount = static_cast<std::int32_t>(edgeTerms.activePoints.size() + featureTerms.activePoints.size());
    bool valid = inlierCount >= options.minimumCount;

    const std::size_t edgePoints = edgeTerms.allPoints.size();
    if (edgePoints >= 9) {
        const int edgeInliers = edgeTerms.inlierCount;
        // No inlier has no average cost, and no edge support either.
        averageEdgeInlierCost = edgeInliers > 0 ? edgeTerms.inlierCost / static_cast<float>(edgeInliers) : 0.0f;
        valid = valid && edgeInliers > 0 &&
                static_cast<float>(edgeInliers) / static_cast<float>(edgePoints) > options.minimumEdgeInlierRatio &&
                averageEdgeInlierCost < options.edgeSigmaEnd * options.edgeSigmaEnd * options.inlierCostFactor;
        if (options.gridCheck) {
            const std::vector<float> grid = edgeTerms.calcInlier2AttGrid(40, 5);
            int tried = 0, weak = 0;
            for (const float cell : grid) {
                if (cell == -1.0f) continue;
                ++tried;
                if (cell <= options.minimumEdgeInlierRatio) ++weak;
            }
            valid = valid && tried > 0 && static_cast<float>(weak) / static_cast<float>(tried) <= 0.2f;
        }
    }
    if (options.maximumDistance > 0.0f) {
        const TooN::Vector<6, float> logarithm = candidate.ln();
        const TooN::Vector<3, float> translation = logarithm.slice<0, 3>();
        valid = valid && std::sqrt(translation * translation) <= options.maximumDistance;
    }
    return valid;
}

void JointFeatureEdgeOptimizer::setLastFramePose(const TooN::SE3<float>& lastPose) {
    inertiaTerm.addPoseToHistory(withOrthonormalRows(lastPose));
}

}  // namespace ostrel
