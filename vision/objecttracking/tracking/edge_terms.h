#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "vision/compute/camera/camera_model.h"
#include "vision/imagetracking/demeter_interface.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/gradient_match_image.h"

namespace ostrel {

// The model-edge half of a joint pose optimisation: one three-component residual per model edge
// point matched to an image edge. With u the point's projection, n the image edge's tangent at
// the match (the matched gradient turned by 90 degrees), D = u - pixFound and h = tau / (sx + sy)
// (tau the tangent tolerance in matching-level pixels, (sx, sy) the matching level's size ratio to
// level 0):
//   r1, r2 = (sx, sy) * (clamp(D . n, -h, h) n - D)   the offset to the edge, free to slide by h
//   r3 = wo (|c^ . n| - 1)                             the angle between the projected model edge
//                                                      c^ and the image edge
// Jacobian rows are derivatives of the prediction (residual = observation - prediction) for the
// increment of posederivatives (or, with incrementMode false, for a right-multiplied rotation at
// the stored rotation vector); lens distortion enters the residuals, not the rows.
//
// A point behind the camera (depth <= 0) gets residuals 100000 and zero rows; a model edge that
// projects to zero length gives r3 = 0 and a zero third row.
//
// One term belongs to one optimiser and is used on its thread. The match image set by
// setCurrentFrame is not owned and must outlive every later updateState and preprocessData.
class EdgeTerms : public DemeterInterface {
public:
    // The term's record for updateState.
    struct StateOptions : DemeterInterface::StateOptions {
        bool rematch = false;           // project the points at the new pose and match them again
        std::int32_t level = 0;         // level of the match image searched
        float searchDistance = 0.0f;    // d: ring radius of the search; the match cost limit is 2 d^2
        float orientationWeight = 0.0f; // wo
        float tangentTolerance = 0.0f;  // tau
        float totalWeight = 0.0f;       // W: shared by the active points; 0 gives each point 1
        // Level 0 only: each match moved from its pixel to the peak of the gradient magnitude
        // across the edge (refineMatchesToSubPixel).
        bool subPixel = false;
    };

    // Copies the camera and the pose (rotation re-orthonormalised).
    void initialize(const CameraModel_<float>& camera, const TooN::SE3<float>& pose);
    // The frame's match image (not owned) and every model edge point handed in for it; the active
    // points stay until the next matching.
    void setCurrentFrame(const GradientMatchImage& image, const std::vector<std::shared_ptr<EdgeTrackingPoint>>& points);

    // Three residuals, three rows and one squared error per active point, in active order; the
    // lists are grown when they are shorter. Always true.
    bool evaluateResidualsAndJacobians(std::vector<float>& residuals, std::vector<TooN::Vector<6, float>>& jacobians,
                                       std::vector<float>& squaredErrors) const override;
    bool evaluateResidualsAndJacobians(const std::vector<std::shared_ptr<EdgeTrackingPoint>>& points,
                                       std::vector<TooN::Vector<6, float>>& jacobians, std::vector<float>& residuals,
                                       std::vector<float>& squaredErrors, float orientationWeight,
                                       float tangentTolerance, bool incrementMode) const;
    // The robust scale of the squared errors (1 for none).
    float calculateSigma(EstimatorType type, float parameter, const std::vector<float>& squaredErrors) const override;
    // Per active point with e the sum of its three squared residuals: every component's weight is
    // pointWeight * psi(e) and the cost is half the sum of pointWeight * rho(e) (robustLoss with
    // the squared scale). Empty residuals: cost 0 and no weights.
    float calculateCostAndWeight(EstimatorType type, const std::vector<float>& residuals, float sigmaSquared,
                                 std::vector<float>& weights) const override;
    float calculateCostAndWeight(const std::vector<std::shared_ptr<EdgeTrackingPoint>>& points, EstimatorType type,
                                 const std::vector<float>& residuals, float sigmaSquared,
                                 std::vector<float>& weights) const;
    // Takes the pose and, from an EdgeTerms record, wo and tau; with its re-match flag projects
    // every point at the pose, matches them (radius d, cost limit 2 d^2, wo, level) and makes the
    // found ones active. Then sets the point weight from W.
    void updateState(const TooN::SE3<float>& pose, const DemeterInterface::StateOptions* options) override;

    // Marks each active point an inlier when r1^2 + r2^2 <= maxDistance^2 and the angle between
    // its projected model edge and the image edge is at most maxAngleDegrees (r3 / wo >=
    // cos(maxAngle) - 1, with wo the orientation weight the residuals were made with; wo = 0
    // measures no angle and passes). Stores the inlier count and their summed r1^2 + r2^2.
    void recalculateInliersAndCost(const std::vector<float>& residuals, float maxDistance, float orientationWeight,
                                   float maxAngleDegrees);
    // How evenly the inliers cover the object: over all points' projections, a grid of cells at
    // least minCellSize pixels wide and about cellsPerSide cells along the longer side of their
    // bounding box; per cell (row-major) inliers / attempts, or -1 below 8 attempts. Empty when
    // the box has no width or height, or cellsPerSide < 1. Positions that are not finite count
    // nowhere.
    std::vector<float> calcInlier2AttGrid(int minCellSize, int cellsPerSide) const;
    // Moves each found point's pixFound from the centre of its level-0 edge pixel to the peak of
    // the gradient magnitude along the matched gradient: the vertex of the parabola through the
    // magnitudes one pixel before, at and one pixel after it (bilinear), at most half a pixel
    // away. A pixel edge lies anywhere within its pixel, and the suppression keeps one of the two
    // pixels a step between them lights equally, always the same one: at small scale the whole
    // outline then sits up to half a pixel inside or outside the object, which is a change of
    // depth. Points near the border, without a peak (the magnitudes do not bend down) or with an
    // empty gradient, keep their pixel. Nothing happens without a level 0 that has magnitudes.
    void refineMatchesToSubPixel() const;
    // The joint template-edge optimiser's entry: stores the settings and, unless skipMatching,
    // matches the points as they are projected and makes the found ones active; sets the point
    // weight from W.
    void preprocessData(float searchDistance, float orientationWeight, float tangentTolerance, float totalWeight,
                        bool skipMatching, int level);

    const GradientMatchImage* gradientMatchImage = nullptr;
    std::vector<std::shared_ptr<EdgeTrackingPoint>> allPoints;
    std::vector<std::shared_ptr<EdgeTrackingPoint>> activePoints;
    CameraModel_<float> camera;
    TooN::SE3<float> pose;
    TooN::Vector<3, float> translation = TooN::Zeros;
    TooN::Vector<3, float> rotationVector = TooN::Zeros;
    float orientationWeight = 0.0f;
    float tangentTolerance = 0.0f;
    // Set by preprocessData only; updateState matches with its record's distance.
    float searchDistance = 0.0f;
    float maxMatchCost = 0.0f;
    bool incrementMode = true;
    TooN::Vector<2, float> levelScale = TooN::makeVector(1.0f, 1.0f);
    float inlierCost = 0.0f;
    std::int32_t inlierCount = 0;
    float pointWeight = 1.0f;

private:
    // Matches every point (radius d, cost limit 2 d^2) and makes the found ones active; with
    // subPixel on level 0, refines them (refineMatchesToSubPixel).
    void matchAndActivate(int level, float distance, bool subPixel = false);
    void setPointWeight(float totalWeight);
};

}  // namespace ostrel
