#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "vision/base/layer.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/map/container/map.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/gradient_match_image.h"
#include "vision/objecttracking/tracking/damped_step_control.h"
#include "vision/objecttracking/tracking/edge_terms.h"
#include "vision/objecttracking/tracking/template_generic.h"
#include "vision/objecttracking/tracking/template_generic_optimizer.h"
#include "vision/optimization/robust_loss.h"

namespace ostrel {

// The joint template-edge tracker's pose optimiser: the loop of TemplateGenericOptimizer on the
// photometric template term (weighted by 1 / N, N its residual count, and with its scale not
// capped) together with the model-edge term, both evaluated at every trial pose. The edges are
// matched at the start pose and again after every accepted step. The predicted decrease is
// d^T (b - H d / 2); the damping grows after a rejection without a clamp.
//
// The costs compared (gain ratio, acceptance, the 0.005 convergence test) are the roots of the
// objective the steps are solved for: the template cost weighted by 1 / N, as in the normal
// equations, plus the edge cost. Compared on the unweighted sum, which the template's thousands
// of residuals dominate, a step towards the edges' agreement raised the template's share and
// was rejected, the damping grew until the pose stayed near its start, and the tracker followed
// its motion model's prediction (1.8 % of the cube's size off on its sequence, below 1 % when
// judged on the objective). `initialCost` and `rmse` report the unweighted root, the
// statistics' cost. It prints "initial cost: <value>" once per call and, per accepted step,
//   "current iteration inlier: <i>  rsme: <rmse>  update vector norm: <|d|>  sigma: <sigma>  gain ratio: <g>"
// (sigma: the edge scale of the start).
//
// Results as TemplateGenericOptimizer's; only the template term's residual count and scale can
// end a call early.
//
// Threads: one tracker's thread with the off-screen GPU layer's context current. The match image
// and edge points of setCurrentFrame are shared with the caller, which keeps them unchanged
// during optimize; the map must outlive the optimiser.
class JointTemplateEdgeOptimizer {
public:
    struct OptimizerOptions {
        EstimatorType templateEstimator = EstimatorNone;
        float templateSigmaFactor = 1.4826f;
        EstimatorType edgeEstimator = EstimatorTukey;
        float edgeSigmaFactor = 1.4826f;
        float edgeOrientationWeight = 5000.0f;
        float edgeSearchDistance = 30.0f;
        float edgeTangentTolerance = 20.0f;
        std::int32_t maxIterations = 10;
        // Damping factor from the gain ratio (else halve).
        bool adaptiveDamping = true;
        // Accept by gain ratio (else by cost decrease).
        bool gainRatioAcceptance = true;
        // Scale the columns of the edge rows.
        bool jacobianScaling = false;
        bool usePoseArgument = true;
    };

    static constexpr std::size_t kMinimumResiduals = 10;
    static constexpr float kCostTolerance = 0.005f;
    static constexpr float kStepTolerance = 1e-6f;
    // From this iteration on the trial edge scale is fixed at this many times its factor.
    static constexpr std::int32_t kFixedEdgeSigmaFrom = 5;
    static constexpr float kFixedEdgeSigmaFactor = 3.0f;

    explicit JointTemplateEdgeOptimizer(Map& map);
    virtual ~JointTemplateEdgeOptimizer();
    JointTemplateEdgeOptimizer(const JointTemplateEdgeOptimizer&) = delete;
    JointTemplateEdgeOptimizer& operator=(const JointTemplateEdgeOptimizer&) = delete;

    // Keeps the pose (rotation re-orthonormalised), initialises the template term, then the edge
    // term, and allows optimize.
    void initialize(const CameraModel_<float>& camera, const TooN::SE3<float>& pose);
    void setCurrentFrame(const BaseLayer<unsigned char>& image, const std::pair<Layer<short>, Layer<short>>& gradients,
                         const GradientMatchImage& matchImage,
                         const std::vector<std::shared_ptr<EdgeTrackingPoint>>& edgePoints,
                         const CameraModel_<float>& camera);
    // Adds factor w J J^T (upper triangle) and factor w r J into H and b (not cleared); returns H.
    static TooN::Matrix<6, 6, float> setupEquationSystem(const std::vector<TooN::Vector<6, float>>& jacobians,
                                                         const std::vector<float>& residuals, TooN::Vector<6, float>& b,
                                                         TooN::Matrix<6, 6, float>& H, const std::vector<float>& weights,
                                                         float factor);
    static TooN::Vector<6, float> solveEquationSystem(const TooN::Matrix<6, 6, float>& H, const TooN::Vector<6, float>& b,
                                                      float lambda);
    void scaleJacobians(std::vector<TooN::Vector<6, float>>& jacobians, TooN::Vector<6, float>& scale) const;
    bool optimize(TooN::SE3<float>& pose, OptimizerOptions& options);

    TemplateGeneric& templateTerm() { return templateTerm_; }
    EdgeTerms& edgeTerm() { return edgeTerm_; }
    // The damping lambda the next step would use.
    float damping() const { return step_.damping; }

    TooN::SE3<float> pose;
    bool initialised = false;
    std::int32_t iteration = 0;
    std::int32_t acceptedSteps = 0;
    std::int32_t termCount = 0;
    float initialCost = 0.0f, rmse = 0.0f;
    float initialSigma = 0.0f, sigma = 0.0f;

private:
    struct Evaluation {
        TermEvaluation templateValues, edgeValues;
        void swap(Evaluation& other) noexcept {
            templateValues.swap(other.templateValues);
            edgeValues.swap(other.edgeValues);
        }
    };
    void resetStatistics();
    // Both terms' poses, and the points projected there (start: full render).
    void placeTerms(const TooN::SE3<float>& pose, bool start);
    void evaluate(Evaluation& evaluation, bool scaleEdges, TooN::Vector<6, float>& scale);
    // Roots of both terms' costs at the two scales: `total` the plain sum, `objective` with the
    // template cost weighted by 1 / N. Fills the weights.
    struct RootCosts {
        float total, objective;
    };
    RootCosts rootCosts(Evaluation& evaluation, const OptimizerOptions& options, float templateSigma, float edgeSigma);

    TemplateGeneric templateTerm_;
    EdgeTerms edgeTerm_;
    DampedStepControl step_;
    Evaluation current_, trial_;
};

}  // namespace ostrel
