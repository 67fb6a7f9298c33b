#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "vision/base/layer.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/map/container/map.h"
#include "vision/objecttracking/tracking/damped_step_control.h"
#include "vision/objecttracking/tracking/template_generic.h"
#include "vision/optimization/robust_loss.h"

namespace ostrel {

// Residuals, rows, squared residuals and weights of one evaluation of a term.
struct TermEvaluation {
    std::vector<float> residuals, squaredErrors, weights;
    std::vector<TooN::Vector<6, float>> jacobians;
    void clear();
    void swap(TermEvaluation& other) noexcept;
};

// The template model tracker's pose optimiser: a damped Gauss-Newton (Levenberg-Marquardt) loop
// on the photometric template term alone. Per call the term's points are rendered at the start
// pose (full render, point selection, brightness fit), then every trial pose only re-projects
// them. Steps are compared on the root of the robust cost (rmse), accepted by gain ratio or by
// cost decrease (DampedStepControl, damping clamped to [1e-10, 1e5]); each accepted step prints
// one line on standard output:
//   "current iteration: <i>  rsme: <rmse>  update vector norm: <|d|>  sigma: <new damping>  gain ratio: <g>"
//
// optimize returns false when not initialised, with fewer than 10 residuals at the start or at a
// trial, on an update that is not a number, and when maxIterations ran out without an accepted
// step; true with `pose` untouched when a robust scale is 0; true with the last accepted pose
// (the start pose when the loop converged before any step was accepted) otherwise.
//
// The renderer writes only the projections the optimiser reads from the points (the visible
// points' at the start; the trials read the selected points' from the renderer's read-back):
// the other points' pixProjected lag until the renderer's settleProjections().
//
// Threads: one tracker's thread, with the off-screen GPU layer's context current (the term's
// renderer draws). The map must outlive the optimiser.
class TemplateGenericOptimizer {
public:
    struct OptimizerOptions {
        EstimatorType estimator = EstimatorNone;
        float sigmaFactor = 1.4826f;
        std::int32_t maxIterations = 10;
        // Accept by gain ratio and set the damping from it (else accept by cost decrease and
        // halve the damping).
        bool gainRatioMode = true;
        // Start from the pose passed to optimize (else from the kept pose).
        bool usePoseArgument = true;
        bool jacobianScaling = true;
    };

    static constexpr std::size_t kMinimumResiduals = 10;
    static constexpr float kMaxSigma = 255.0f;
    static constexpr float kCostTolerance = 1e-4f;
    static constexpr float kStepTolerance = 1e-6f;

    explicit TemplateGenericOptimizer(Map& map);
    virtual ~TemplateGenericOptimizer();
    TemplateGenericOptimizer(const TemplateGenericOptimizer&) = delete;
    TemplateGenericOptimizer& operator=(const TemplateGenericOptimizer&) = delete;

    // Keeps the pose (rotation re-orthonormalised), samples the term's points and allows optimize.
    void initialize(const CameraModel_<float>& camera, const TooN::SE3<float>& pose);
    // The frame's level-0 image and gradient pair go to the term, the camera to the term. (The
    // renderer keeps the camera of initialize: its targets are sized by it.)
    void setCurrentFrame(const BaseLayer<unsigned char>& image, const std::pair<Layer<short>, Layer<short>>& gradients,
                         const CameraModel_<float>& camera);
    // H (upper triangle) and b (cleared first) of the rows with non-zero weight.
    static TooN::Matrix<6, 6, float> setupEquationSystem(const std::vector<TooN::Vector<6, float>>& jacobians,
                                                         const std::vector<float>& residuals, TooN::Vector<6, float>& b,
                                                         const std::vector<float>& weights);
    // (H + lambda diag(clamp(H_ii, 1e-6, 1e16))) d = b by Cholesky.
    static TooN::Vector<6, float> solveEquationSystem(const TooN::Matrix<6, 6, float>& H, const TooN::Vector<6, float>& b,
                                                      float lambda);
    // While `iteration` is 0, scale_k = 1 / (1 + sqrt(sum J_k^2)); then every row times scale.
    void scaleJacobians(std::vector<TooN::Vector<6, float>>& jacobians, TooN::Vector<6, float>& scale) const;
    // Refines `pose` in place (see the class comment for the result).
    bool optimize(TooN::SE3<float>& pose, OptimizerOptions& options);

    TemplateGeneric& templateTerm() { return term_; }
    // The damping lambda the next step would use.
    float damping() const { return step_.damping; }

    TooN::SE3<float> pose;
    bool initialised = false;
    std::int32_t iteration = 0;
    std::int32_t acceptedSteps = 0;
    std::int32_t candidateCount = 0;
    std::int32_t acceptedPointCount = 0;
    float initialRmse = 0.0f, rmse = 0.0f;
    float initialSigma = 0.0f, sigma = 0.0f;

protected:
    // The steps that reach the term, virtual so that a test can script the term. placeTerm
    // projects the points at `pose` (start: full render, then point selection) and sets the
    // term's pose; evaluateTerm fills residuals, rows and squared residuals of the selected points.
    virtual void placeTerm(const TooN::SE3<float>& pose, bool start);
    virtual void evaluateTerm(TermEvaluation& evaluation);
    virtual float termSigma(EstimatorType type, float factor, const std::vector<float>& squaredErrors);
    virtual float termCost(EstimatorType type, TermEvaluation& evaluation, float sigmaSquared);
    virtual void acceptTermPose(const TooN::SE3<float>& pose);
    virtual std::int32_t termCandidateCount() const;
    virtual std::int32_t termAcceptedCount() const;

private:
    void resetStatistics();

    TemplateGeneric term_;
    DampedStepControl step_;
    TermEvaluation current_, trial_;
};

}  // namespace ostrel
