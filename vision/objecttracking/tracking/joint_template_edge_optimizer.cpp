#include "vision/objecttracking/tracking/joint_template_edge_optimizer.h"

#include <cmath>
#include <iostream>

#include "vision/objecttracking/tracking/normal_equations.h"
#include "vision/objecttracking/tracking/pose_derivatives.h"

namespace ostrel {

namespace {

using normalequations::hasNaN;

// delta^T (b - H delta / 2) in double precision, H given by its upper triangle.
double predictedDecrease(const TooN::Matrix<6, 6, float>& H, const TooN::Vector<6, float>& b,
                     const TooN::Vector<6, float>& delta) {
    const TooN::Matrix<6, 6, float> full = normalequations::symmetric(H);
    double decrease = 0.0;
    for (int r = 0; r < 6; ++r) {
        double hDelta = 0.0;
        for (int c = 0; c < 6; ++c) hDelta += static_cast<double>(full(r, c)) * delta[c];
        decrease += static_cast<double>(delta[r]) * (static_cast<double>(b[r]) - 0.5 * hDelta);
    }
    return decrease;
}

// The record with which an accepted step matches the edges again.
EdgeTerms::StateOptions rematchOptions() {
    EdgeTerms::StateOptions options;
    options.rematch = true;
    options.level = 0;
    options.searchDistance = 30.0f;
    options.orientationWeight = 5000.0f;
    options.tangentTolerance = 10.0f;
    options.totalWeight = 1.0f;
    return options;
}

}  // namespace

JointTemplateEdgeOptimizer::JointTemplateEdgeOptimizer(Map& map) : templateTerm_(map) {
    edgeTerm_.incrementMode = true;
}

JointTemplateEdgeOptimizer::~JointTemplateEdgeOptimizer() = default;

void JointTemplateEdgeOptimizer::initialize(const CameraModel_<float>& camera, const TooN::SE3<float>& startPose) {
    pose = posederivatives::withOrthonormalRows(startPose);
    templateTerm_.initialize(camera, pose);
    edgeTerm_.initialize(camera, pose);
    initialised = true;
}

void JointTemplateEdgeOptimizer::setCurrentFrame(const BaseLayer<unsigned char>& image,
                                                 const std::pair<Layer<short>, Layer<short>>& gradients,
                                                 const GradientMatchImage& matchImage,
                                                 const std::vector<std::shared_ptr<EdgeTrackingPoint>>& edgePoints,
                                                 const CameraModel_<float>& camera) {
    templateTerm_.setCurrentFrame(image, gradients);
    edgeTerm_.setCurrentFrame(matchImage, edgePoints);
    templateTerm_.camera = camera;
    edgeTerm_.camera = camera;
}

TooN::Matrix<6, 6, float> JointTemplateEdgeOptimizer::setupEquationSystem(
    const std::vector<TooN::Vector<6, float>>& jacobians, const std::vector<float>& residuals,
    TooN::Vector<6, float>& b, TooN::Matrix<6, 6, float>& H, const std::vector<float>& weights, float factor) {
    normalequations::accumulate(jacobians, residuals, weights, factor, b, H);
    return H;
}

TooN::Vector<6, float> JointTemplateEdgeOptimizer::solveEquationSystem(const TooN::Matrix<6, 6, float>& H,
                                                                       const TooN::Vector<6, float>& b, float lambda) {
    return normalequations::solveDamped(H, b, lambda);
}

void JointTemplateEdgeOptimizer::scaleJacobians(std::vector<TooN::Vector<6, float>>& jacobians,
                                                 TooN::Vector<6, float>& scale) const {
    normalequations::scaleColumns(jacobians, scale, iteration == 0);
}

void JointTemplateEdgeOptimizer::resetStatistics() {
    iteration = acceptedSteps = termCount = 0;
    initialCost = rmse = initialSigma = sigma = 0.0f;
}

void JointTemplateEdgeOptimizer::placeTerms(const TooN::SE3<float>& at, bool start) {
    templateTerm_.renderer().projectPoints(posederivatives::withOrthonormalRows(at), start);
    templateTerm_.pose = at;
    edgeTerm_.pose = at;
    edgeTerm_.translation = at.get_translation();
    edgeTerm_.rotationVector = posederivatives::rotationVector(at.get_rotation());
}

void JointTemplateEdgeOptimizer::evaluate(Evaluation& evaluation, bool scaleEdges, TooN::Vector<6, float>& scale) {
    evaluation.templateValues.clear();
    evaluation.edgeValues.clear();
    templateTerm_.evaluateResidualsAndJacobians(evaluation.templateValues.residuals, evaluation.templateValues.jacobians,
                                                evaluation.templateValues.squaredErrors);
    edgeTerm_.evaluateResidualsAndJacobians(evaluation.edgeValues.residuals, evaluation.edgeValues.jacobians,
                                            evaluation.edgeValues.squaredErrors);
    if (scaleEdges) scaleJacobians(evaluation.edgeValues.jacobians, scale);
}

JointTemplateEdgeOptimizer::RootCosts JointTemplateEdgeOptimizer::rootCosts(Evaluation& evaluation,
                                                                            const OptimizerOptions& options,
                                                                            float templateSigma, float edgeSigma) {
    const float templateCost = templateTerm_.calculateCostAndWeight(
        options.templateEstimator, evaluation.templateValues.residuals, templateSigma * templateSigma,
        evaluation.templateValues.weights);
    const float edgeCost = edgeTerm_.calculateCostAndWeight(options.edgeEstimator, evaluation.edgeValues.residuals,
                                                            edgeSigma * edgeSigma, evaluation.edgeValues.weights);
    const float templateShare = 1.0f / static_cast<float>(evaluation.templateValues.residuals.size());
    return {std::sqrt(templateCost + edgeCost), std::sqrt(templateShare * templateCost + edgeCost)};
}

bool JointTemplateEdgeOptimizer::optimize(TooN::SE3<float>& poseArgument, OptimizerOptions& options) {
    if (!initialised) return false;
    resetStatistics();
    if (options.usePoseArgument) pose = posederivatives::withOrthonormalRows(poseArgument);

    // The start: template points rendered and selected, edges matched, both evaluated.
    placeTerms(pose, true);
    templateTerm_.preprocessData();
    edgeTerm_.preprocessData(options.edgeSearchDistance, options.edgeOrientationWeight, options.edgeTangentTolerance,
                             0.0f, false, 0);
    TooN::Vector<6, float> scale = TooN::Ones;
    evaluate(current_, options.jacobianScaling, scale);
    if (current_.templateValues.squaredErrors.size() < kMinimumResiduals) return false;
    const float templateSigma =
        templateTerm_.calculateSigma(options.templateEstimator, options.templateSigmaFactor,
                                     current_.templateValues.squaredErrors);
    initialSigma = templateSigma;
    if (templateSigma == 0.0f) return true;
    const float edgeSigma =
        edgeTerm_.calculateSigma(options.edgeEstimator, options.edgeSigmaFactor, current_.edgeValues.squaredErrors);
    const RootCosts start = rootCosts(current_, options, templateSigma, edgeSigma);
    initialCost = rmse = start.total;
    std::cout << "initial cost: " << initialCost << '\n';
    iteration = 0;

    TooN::SE3<float> lastAccepted = pose;
    step_.start(start.objective);
    const EdgeTerms::StateOptions rematch = rematchOptions();
    while (iteration < options.maxIterations) {
        // The step: the template term weighted by 1 / N, the edges by 1.
        TooN::Matrix<6, 6, float> H = TooN::Zeros;
        TooN::Vector<6, float> b = TooN::Zeros;
        const float templateShare = 1.0f / static_cast<float>(current_.templateValues.residuals.size());
        setupEquationSystem(current_.templateValues.jacobians, current_.templateValues.residuals, b, H,
                            current_.templateValues.weights, templateShare);
        setupEquationSystem(current_.edgeValues.jacobians, current_.edgeValues.residuals, b, H,
                            current_.edgeValues.weights, 1.0f);
        const TooN::Vector<6, float> unscaled = solveEquationSystem(H, b, step_.damping);
        if (hasNaN(unscaled)) return false;
        TooN::Vector<6, float> delta = unscaled;
        if (options.jacobianScaling)
            for (int k = 0; k < 6; ++k) delta[k] *= scale[k];

        // The trial, both terms there (edges keep their matches).
        const TooN::SE3<float> trialPose = TooN::SE3<float>::exp(delta) * pose;
        pose = trialPose;
        placeTerms(trialPose, false);
        evaluate(trial_, options.jacobianScaling, scale);
        if (trial_.templateValues.squaredErrors.size() < kMinimumResiduals) return false;
        const float trialTemplateSigma = templateTerm_.calculateSigma(
            options.templateEstimator, options.templateSigmaFactor, trial_.templateValues.squaredErrors);
        sigma = trialTemplateSigma;
        if (trialTemplateSigma == 0.0f) return true;
        const float trialEdgeSigma =
            iteration < kFixedEdgeSigmaFrom
                ? edgeTerm_.calculateSigma(options.edgeEstimator, options.edgeSigmaFactor, trial_.edgeValues.squaredErrors)
                : kFixedEdgeSigmaFactor * options.edgeSigmaFactor;
        const RootCosts trialCosts = rootCosts(trial_, options, trialTemplateSigma, trialEdgeSigma);
        sigma = edgeSigma;

        // Judged on the objective the step was solved for (see the header).
        const float predicted = static_cast<float>(predictedDecrease(H, b, unscaled));
        const float gain = step_.gainRatio(trialCosts.objective, predicted);
        const float previousObjective = step_.currentCost();
        const float stepNorm = std::sqrt(delta * delta);
        if (step_.acceptable(trialCosts.objective, predicted, gain, options.gainRatioAcceptance)) {
            const float factor = DampedStepControl::dampingFactor(gain, options.adaptiveDamping);
            step_.recordAccepted(trialCosts.objective, predicted);
            lastAccepted = trialPose;
            ++acceptedSteps;
            rmse = trialCosts.total;
            edgeTerm_.updateState(trialPose, &rematch);
            templateTerm_.updateState(trialPose, nullptr);
            current_.swap(trial_);
            std::cout << "current iteration inlier: " << iteration << "  rsme: " << rmse
                      << "  update vector norm: " << stepNorm << "  sigma: " << sigma << "  gain ratio: " << gain << '\n';
            step_.shrinkDamping(factor);
        } else {
            step_.growDamping(false);
            pose = lastAccepted;
        }
        if (std::fabs(previousObjective - trialCosts.objective) < kCostTolerance || stepNorm < kStepTolerance) break;
        ++iteration;
    }

    if (acceptedSteps == 0 && iteration == options.maxIterations) return false;
    pose = lastAccepted;
    poseArgument = posederivatives::withOrthonormalRows(pose);
    termCount = templateTerm_.candidateCount() + static_cast<std::int32_t>(edgeTerm_.activePoints.size());
    return true;
}

}  // namespace ostrel
