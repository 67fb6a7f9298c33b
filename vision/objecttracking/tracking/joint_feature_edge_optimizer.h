#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "vision/compute/camera/camera_model.h"
#include "vision/imagetracking/pose_inertia_term.h"
#include "vision/objecttracking/gradient_match_image.h"
#include "vision/objecttracking/tracking/edge_terms.h"
#include "vision/objecttracking/tracking/feature_point_terms.h"
#include "vision/optimization/lm_functions.h"
#include "vision/optimization/robust_loss.h"

namespace ostrel {

// The camera-from-object pose of one frame from tracked feature points and matched model edges
// together (and, optionally, a pull towards the recent poses): robust non-linear least squares,
// minimised by a trust-region Levenberg-Marquardt loop on the 6x6 normal equations with
// iteratively reweighted losses. The robust scales are estimated from the residuals or annealed
// from a start to an end value; edges are matched again at each new pose during the first
// accepted steps; the result may be validated (inlier counts and ratios, how evenly the edge
// inliers cover the object, distance).
//
// Steps are increments (dt, dw) on the left (posederivatives); every term's rows are
// derivatives of its prediction, so a step solves (H + damping) d = g with H = sum w J J^T and
// g = sum w J r. A step is taken when its gain ratio (actual over predicted decrease, against
// the current or the non-monotonic reference cost) exceeds 0.001; the radius then grows by
// 1 / max(1 - (2q - 1)^3, 1/3), and after a rejected or invalid step it shrinks by a factor that
// starts at 2 and doubles each time.
//
// One optimiser belongs to one tracker and is used on its thread. The point lists and match
// image of setCurrentFrame are shared with the caller, which must not change them during a call.
class JointFeatureEdgeOptimizer {
public:
    struct OptimizerOptions {
        EstimatorType featureEstimator = EstimatorTukey;
        float featureSigmaParameter = 1.0f;
        float featureSigmaStart = 10.0f;
        float featureSigmaEnd = 2.0f;   // also the feature inlier threshold of validation
        bool featuresFineLevelsOnly = false;
        EstimatorType edgeEstimator = EstimatorTukey;
        float edgeSigmaParameter = 1.0f;
        float edgeSigmaStart = 10.0f;
        float edgeSigmaEnd = 2.0f;      // also the edge inlier distance of validation
        float orientationWeight = 10.0f;
        float searchDistance = 10.0f;
        float tangentTolerance = 2.0f;
        float edgeTermWeight = 0.0f;
        std::int32_t edgeMatchingLevel = 0;
        // Matches on level 0 moved to the edge's sub-pixel position (EdgeTerms).
        bool subPixelEdges = false;
        // Edges are matched again at each candidate while fewer steps than this were accepted.
        std::int32_t rematchSteps = 0;
        std::int32_t maximumIterations = 20;
        std::int32_t annealingSteps = 6;
        bool scaleJacobians = false;
        bool startFromGivenPose = true;
        bool annealedSigma = false;
        bool validate = false;
        bool useInertia = false;
        float initialRadius = 1e4f;
        // The loop ends after this many rejected steps in a row (0: at the first).
        std::int32_t maximumRejectedSteps = 5;
        std::int32_t minimumCount = 6;
        float minimumEdgeInlierRatio = 0.3f;
        float inlierCostFactor = 1.0f;
        bool gridCheck = false;
        float maximumDistance = -1.0f;  // <= 0: no distance test
        bool debug = false;
    };

    // Current and candidate residuals, squared errors, weights and Jacobian rows of one term.
    struct TermArrays {
        std::vector<float> residuals, squaredErrors, weights;
        std::vector<TooN::Vector<6, float>> jacobians;
        void resize(std::size_t points, std::size_t components);
        void swap(TermArrays& other) noexcept;
    };

    JointFeatureEdgeOptimizer();
    virtual ~JointFeatureEdgeOptimizer() = default;

    // Copies the pose (rotation re-orthonormalised), sets up the three terms with the camera and
    // the pose, and allows optimize.
    void initialize(const CameraModel_<float>& camera, const TooN::SE3<float>& pose);
    // The frame's tracked features, match image and model edge points; the camera goes to all
    // three terms.
    void setCurrentFrame(const std::vector<std::shared_ptr<SDTrackingPoint>>& features, const GradientMatchImage& image,
                         const std::vector<std::shared_ptr<EdgeTrackingPoint>>& edges,
                         const CameraModel_<float>& camera);
    void resizeFeatureDataArrays(std::size_t count);
    void resizeEdgeDataArrays(std::size_t count);

    // Adds w J J^T (upper triangle) and w r J of every component with w != 0 into H and g.
    static void setupEquationSystem(const std::vector<TooN::Vector<6, float>>& jacobians,
                                    const std::vector<float>& residuals, TooN::Vector<6, float>& g,
                                    TooN::Matrix<6, 6, float>& H, const std::vector<float>& weights);
    // Solves (H + diag(clamp(H_ii, 1e-6, 1e16)) / radius) d = g by Cholesky, H given by its upper
    // triangle. NaN components when the system cannot be solved.
    static TooN::Vector<6, float> solveEquationSystem(const TooN::Matrix<6, 6, float>& H,
                                                      const TooN::Vector<6, float>& g, float radius);
    // With compute: scale_k = 1 / (1 + sqrt(sum w J_k^2)) over every listed row. Then every row
    // is multiplied component-wise by scale.
    static void scaleJacobians(const std::vector<std::vector<TooN::Vector<6, float>>*>& jacobianLists,
                               const std::vector<const std::vector<float>*>& weightLists,
                               TooN::Vector<6, float>& scale, bool compute);
    // Annealed: start - (start - end) * min(accepted / annealingSteps, 1), not below end.
    // Estimated: with at least 17 squared errors on both sides the smaller of the two terms'
    // scales, otherwise the scale of the side with more (edges on a tie), for both.
    void calcSigmas(float& featureSigma, float& edgeSigma, const std::vector<float>& featureSquaredErrors,
                    const std::vector<float>& edgeSquaredErrors, const OptimizerOptions& options) const;

    // Minimises from the optimiser's pose (or `pose`, with startFromGivenPose). True, with the
    // result in `pose`, when validation passes or (without validation) the cost decreased; false
    // with `pose` untouched otherwise, also when not initialised or fewer than minimumCount
    // points are active.
    bool optimize(TooN::SE3<float>& pose, OptimizerOptions& options);
    // Inliers of both terms at their end scales, then: at least minimumCount inliers; with 9 or
    // more edge points an edge inlier ratio above the minimum (strict), an average edge inlier
    // cost below edgeSigmaEnd^2 * inlierCostFactor (strict) and, with gridCheck, at most a fifth
    // of the grid cells with 8 or more attempts at or below the minimum ratio; with maximumDistance
    // > 0 the translation of log(pose) no longer than it.
    bool checkValid(const OptimizerOptions& options, const TooN::SE3<float>& pose);
    // The pose (rotation re-orthonormalised) joins the inertia term's history.
    void setLastFramePose(const TooN::SE3<float>& pose);

    TooN::SE3<float> pose;
    bool initialised = false;
    std::int32_t iterations = 0;
    std::int32_t acceptedSteps = 0;
    std::int32_t termCount = 0;
    std::int32_t inlierCount = 0;
    float initialCost = 0.0f, currentCost = 0.0f;
    float initialFeatureSigma = 0.0f, currentFeatureSigma = 0.0f;
    float initialEdgeSigma = 0.0f, currentEdgeSigma = 0.0f;
    float averageEdgeInlierCost = 0.0f;
    FeaturePointTerms featureTerms;
    PoseInertiaTerm inertiaTerm;
    EdgeTerms edgeTerms;
    LMFunctions<float> trustRegion;
    TermArrays features, candidateFeatures;
    TermArrays edges, candidateEdges;
    TermArrays inertia, candidateInertia;

private:
    struct Sigmas {
        float feature, edge;
    };
    struct Costs {
        float feature = 0.0f, edge = 0.0f, inertia = 0.0f;
        float total() const { return feature + edge + inertia; }
    };
    // Costs and weights of the three arrays (no inertia when null) at the sigmas.
    Costs costsAndWeights(TermArrays& featureArrays, TermArrays& edgeArrays, TermArrays* inertiaArrays,
                          const Sigmas& sigmas, const OptimizerOptions& options) const;
    void evaluate(TermArrays& featureArrays, TermArrays& edgeArrays, TermArrays* inertiaArrays) const;

    TooN::Vector<6, float> jacobianScale_ = TooN::Ones;
};

}  // namespace ostrel
