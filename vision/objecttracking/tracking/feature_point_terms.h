#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "vision/compute/camera/camera_model.h"
#include "vision/imagetracking/demeter_interface.h"
#include "vision/map/sd_tracking_point.h"

namespace ostrel {

// The feature-point half of a joint pose optimisation: one two-component reprojection residual
// per tracked map point, r = f (pixFound - projection of worldPos) with f = 2^-sceneLevel, so a
// point tracked on a coarse level counts as its level's pixel (residual / 2^L, weight 4^-L).
// Jacobian rows as EdgeTerms makes them (derivatives of the prediction, pinhole part only),
// scaled by f. A point behind the camera gets residuals 100000 and zero rows.
//
// One term belongs to one optimiser and is used on its thread.
class FeaturePointTerms : public DemeterInterface {
public:
    // The term's record for updateState.
    struct StateOptions : DemeterInterface::StateOptions {
        bool fineLevelsOnly = false;  // the active list keeps points of levels 0 and 1 only
        bool rebuild = false;         // make the active list again from the found points
    };

    // Copies the camera and the pose (rotation re-orthonormalised).
    void initialize(const CameraModel_<float>& camera, const TooN::SE3<float>& pose);
    void setCurrentFrame(const std::vector<std::shared_ptr<SDTrackingPoint>>& points);

    // Two residuals, two rows and one squared error per active point, in active order; the lists
    // are grown when they are shorter. Always true.
    bool evaluateResidualsAndJacobians(std::vector<float>& residuals, std::vector<TooN::Vector<6, float>>& jacobians,
                                       std::vector<float>& squaredErrors) const override;
    bool evaluateResidualsAndJacobians(const std::vector<std::shared_ptr<SDTrackingPoint>>& points,
                                       std::vector<TooN::Vector<6, float>>& jacobians, std::vector<float>& residuals,
                                       std::vector<float>& squaredErrors, bool incrementMode) const;
    // The robust scale of the squared errors (1 for none).
    float calculateSigma(EstimatorType type, float parameter, const std::vector<float>& squaredErrors) const override;
    // As EdgeTerms, with each point's own factor 4^-sceneLevel in place of a point weight.
    float calculateCostAndWeight(EstimatorType type, const std::vector<float>& residuals, float sigmaSquared,
                                 std::vector<float>& weights) const override;
    float calculateCostAndWeight(const std::vector<std::shared_ptr<SDTrackingPoint>>& points, EstimatorType type,
                                 const std::vector<float>& residuals, float sigmaSquared,
                                 std::vector<float>& weights) const;
    // Takes the pose; with a FeaturePointTerms record whose rebuild flag is set, the active list
    // becomes the found points (of levels 0 and 1 only with fineLevelsOnly), in list order.
    void updateState(const TooN::SE3<float>& pose, const DemeterInterface::StateOptions* options) override;

    // Marks each active point an inlier when its squared error is below threshold^2 (strict);
    // stores the inlier count and their summed squared errors.
    void recalculateInliersAndCost(const std::vector<float>& squaredErrors, float threshold);

    std::vector<std::shared_ptr<SDTrackingPoint>> allPoints;
    std::vector<std::shared_ptr<SDTrackingPoint>> activePoints;
    CameraModel_<float> camera;
    TooN::SE3<float> pose;
    TooN::Vector<3, float> translation = TooN::Zeros;
    TooN::Vector<3, float> rotationVector = TooN::Zeros;
    bool incrementMode = true;
    float inlierCost = 0.0f;
    std::int32_t inlierCount = 0;
};

}  // namespace ostrel
