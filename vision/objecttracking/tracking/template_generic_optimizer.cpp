#include "vision/objecttracking/tracking/template_generic_optimizer.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "vision/objecttracking/tracking/normal_equations.h"
#include "vision/objecttracking/tracking/pose_derivatives.h"

namespace ostrel {

namespace {

using normalequations::hasNaN;

// delta^T (b - H delta), H given by its upper triangle.
float modelDecrease(const TooN::Matrix<6, 6, float>& H, const TooN::Vector<6, float>& b,
                    const TooN::Vector<6, float>& delta) {
    return delta * (b - normalequations::symmetric(H) * delta);
}

// The trials step the accepted points' tracking counts in the term's copy: whatever way optimize
// returns, the points hold them afterwards.
class CountsStoredOnReturn {
public:
    explicit CountsStoredOnReturn(TemplateGeneric& term) : term_(term) {}
    ~CountsStoredOnReturn() { term_.storeAcceptedCounts(); }
    CountsStoredOnReturn(const CountsStoredOnReturn&) = delete;
    CountsStoredOnReturn& operator=(const CountsStoredOnReturn&) = delete;

private:
    TemplateGeneric& term_;
};

}  // namespace

void TermEvaluation::clear() {
    residuals.clear();
    squaredErrors.clear();
    weights.clear();
    jacobians.clear();
}

void TermEvaluation::swap(TermEvaluation& other) noexcept {
    residuals.swap(other.residuals);
    squaredErrors.swap(other.squaredErrors);
    weights.swap(other.weights);
    jacobians.swap(other.jacobians);
}

TemplateGenericOptimizer::TemplateGenericOptimizer(Map& map) : term_(map) {}

TemplateGenericOptimizer::~TemplateGenericOptimizer() = default;

void TemplateGenericOptimizer::initialize(const CameraModel_<float>& camera, const TooN::SE3<float>& startPose) {
    pose = posederivatives::withOrthonormalRows(startPose);
    term_.initialize(camera, pose);
    initialised = true;
}

void TemplateGenericOptimizer::setCurrentFrame(const BaseLayer<unsigned char>& image,
                                               const std::pair<Layer<short>, Layer<short>>& gradients,
                                               const CameraModel_<float>& camera) {
    term_.setCurrentFrame(image, gradients);
    term_.camera = camera;
}

TooN::Matrix<6, 6, float> TemplateGenericOptimizer::setupEquationSystem(
    const std::vector<TooN::Vector<6, float>>& jacobians, const std::vector<float>& residuals,
    TooN::Vector<6, float>& b, const std::vector<float>& weights) {
    TooN::Matrix<6, 6, float> H = TooN::Zeros;
    b = TooN::Zeros;
    normalequations::accumulate(jacobians, residuals, weights, 1.0f, b, H);
    return H;
}

TooN::Vector<6, float> TemplateGenericOptimizer::solveEquationSystem(const TooN::Matrix<6, 6, float>& H,
                                                                     const TooN::Vector<6, float>& b, float lambda) {
    return normalequations::solveDamped(H, b, lambda);
}

void TemplateGenericOptimizer::scaleJacobians(std::vector<TooN::Vector<6, float>>& jacobians,
                                               TooN::Vector<6, float>& scale) const {
    normalequations::scaleColumns(jacobians, scale, iteration == 0);
}

void TemplateGenericOptimizer::resetStatistics() {
    iteration = acceptedSteps = candidateCount = acceptedPointCount = 0;
    initialRmse = rmse = initialSigma = sigma = 0.0f;
}

bool TemplateGenericOptimizer::optimize(TooN::SE3<float>& poseArgument, OptimizerOptions& options) {
    if (!initialised) return false;
    const CountsStoredOnReturn stored(term_);
    resetStatistics();
    if (options.usePoseArgument) pose = posederivatives::withOrthonormalRows(poseArgument);

    // The start: points rendered and selected at the kept pose, evaluated.
    placeTerm(pose, true);
    TooN::Vector<6, float> scale = TooN::Ones;
    evaluateTerm(current_);
    if (options.jacobianScaling) scaleJacobians(current_.jacobians, scale);
    if (current_.squaredErrors.size() < kMinimumResiduals) return false;
    const float startSigma = std::min(termSigma(options.estimator, options.sigmaFactor, current_.squaredErrors), kMaxSigma);
    initialSigma = startSigma;
    if (startSigma == 0.0f) return true;
    rmse = initialRmse = std::sqrt(termCost(options.estimator, current_, startSigma * startSigma));
    iteration = 0;

    TooN::SE3<float> lastAccepted = pose;
    step_.start(rmse);
    while (iteration < options.maxIterations) {
        // The damped step from the current linearisation.
        TooN::Vector<6, float> b;
        const TooN::Matrix<6, 6, float> H = setupEquationSystem(current_.jacobians, current_.residuals, b, current_.weights);
        const TooN::Vector<6, float> unscaled = solveEquationSystem(H, b, step_.damping);
        // Nothing can be rendered at a pose that is not a number.
        if (hasNaN(unscaled)) return false;
        TooN::Vector<6, float> delta = unscaled;
        if (options.jacobianScaling)
            for (int k = 0; k < 6; ++k) delta[k] *= scale[k];

        // The trial: points re-projected there (selection and brightness fit of the start kept).
        const TooN::SE3<float> trialPose = TooN::SE3<float>::exp(delta) * pose;
        pose = trialPose;
        placeTerm(trialPose, false);
        evaluateTerm(trial_);
        if (options.jacobianScaling) scaleJacobians(trial_.jacobians, scale);
        if (trial_.squaredErrors.size() < kMinimumResiduals) return false;
        const float trialSigma = std::min(termSigma(options.estimator, options.sigmaFactor, trial_.squaredErrors), kMaxSigma);
        sigma = trialSigma;
        if (trialSigma == 0.0f) return true;
        const float trialRmse = std::sqrt(termCost(options.estimator, trial_, trialSigma * trialSigma));

        // Accept or reject on the root costs.
        const float predicted = modelDecrease(H, b, unscaled);
        const float gain = step_.gainRatio(trialRmse, predicted);
        const float previousRmse = rmse;
        const float stepNorm = std::sqrt(delta * delta);
        if (step_.acceptable(trialRmse, predicted, gain, options.gainRatioMode)) {
            const float factor = DampedStepControl::dampingFactor(gain, options.gainRatioMode);
            step_.recordAccepted(trialRmse, predicted);
            lastAccepted = trialPose;
            ++acceptedSteps;
            rmse = trialRmse;
            acceptTermPose(trialPose);
            current_.swap(trial_);
            step_.shrinkDamping(factor);
            std::cout << "current iteration: " << iteration << "  rsme: " << rmse << "  update vector norm: " << stepNorm
                      << "  sigma: " << step_.damping << "  gain ratio: " << gain << '\n';
        } else {
            step_.growDamping(true);
            pose = lastAccepted;
        }
        if (std::fabs(previousRmse - trialRmse) < kCostTolerance || stepNorm < kStepTolerance) break;
        ++iteration;
    }

    if (acceptedSteps == 0 && iteration == options.maxIterations) return false;
    pose = lastAccepted;
    poseArgument = posederivatives::withOrthonormalRows(pose);
    candidateCount = termCandidateCount();
    acceptedPointCount = termAcceptedCount();
    return true;
}

void TemplateGenericOptimizer::placeTerm(const TooN::SE3<float>& at, bool start) {
    term_.renderer().projectPoints(posederivatives::withOrthonormalRows(at), start);
    term_.pose = at;
    if (!start) return;
    term_.preprocessData();
    // The trials read the accepted points' projections from the renderer's read-back; the next
    // start's full render writes the visible points.
    term_.renderer().followPoints({});
}

void TemplateGenericOptimizer::evaluateTerm(TermEvaluation& evaluation) {
    evaluation.clear();
    term_.evaluateAcceptedSamples(evaluation.residuals, evaluation.jacobians, evaluation.squaredErrors);
}

float TemplateGenericOptimizer::termSigma(EstimatorType type, float factor, const std::vector<float>& squaredErrors) {
    return term_.calculateSigma(type, factor, squaredErrors);
}

float TemplateGenericOptimizer::termCost(EstimatorType type, TermEvaluation& evaluation, float sigmaSquared) {
    evaluation.weights.clear();
    return term_.calculateAcceptedCostAndWeight(type, evaluation.residuals, sigmaSquared, evaluation.weights);
}

void TemplateGenericOptimizer::acceptTermPose(const TooN::SE3<float>& at) { term_.updateState(at, nullptr); }

std::int32_t TemplateGenericOptimizer::termCandidateCount() const { return term_.candidateCount(); }

std::int32_t TemplateGenericOptimizer::termAcceptedCount() const {
    return static_cast<std::int32_t>(term_.acceptedPoints().size());
}

}  // namespace ostrel
