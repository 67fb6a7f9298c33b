#pragma once

// Robust refinement of a camera pose from tracking points: each found point's world position
// should project onto the pixel where it was found. The settings are those every estimator
// shares; how a pose is refined is each implementation's own.
//
// The robust loss (EstimatorType) of a point with squared residual norm s uses the threshold
// t = 1.2 x sigma, i.e. the loss constant c = t^2 of the least-squares framework's loss table.
// A point is an inlier when its squared reprojection error is below the squared outlier
// threshold. With the use of scale factors on, residuals and errors are measured in the pixels
// of each point's pyramid level (divided per axis by its scale factors).
//
// An estimator object runs one estimate at a time.

#include <TooN/se3.h>

#include <cstdint>
#include <vector>

#include "vision/compute/camera/camera_model.h"
#include "vision/optimization/robust_loss.h"
#include "vision/slam/estimator_point.h"
#include "vision/slam/pose_result.h"

namespace ostrel {

class EstimatorInterface {
public:
    virtual ~EstimatorInterface() = default;

    // Refines the camera-from-world `pose` in place from the found points of `points`, seen
    // through `camera`, sets every point's isInlier and fills `result`'s statistics, inlier
    // points, final cost and loss scale (not its pose). False, changing nothing, when `points` is
    // empty; otherwise true (with no found point the pose stays and the result says 0 inliers).
    virtual bool estimatePose(const CameraModel_<float>& camera, std::vector<EstimatorPoint*>& points,
                              TooN::SE3<float>& pose, PoseResult& result) = 0;

    // Judges `pose` against the found points: sets each point's isInlier (cleared for points not
    // found), and the result's inlier count, inlier ratio (inliers per found point), the three
    // mean squared errors and the inlier handles. A point that does not project, or whose error
    // is not a number, is an outlier that adds no error to the means. Null entries are skipped.
    // The handles share ownership with the caller's shared_ptr of each point (empty for a point
    // that no shared_ptr owns).
    void evaluateResult(const CameraModel_<float>& camera, std::vector<EstimatorPoint*>& points,
                        const TooN::SE3<float>& pose, PoseResult& result) const;

    void setIterations(int iterations) { iterations_ = iterations; }
    void setLossType(EstimatorType type) { lossType_ = type; }
    // The robust scale in pixels; below 1e-4 (and NaN) counts as 1e-4.
    void setLossSigma(double sigma) { lossSigma_ = sigma; }
    void setOutlierThresholdSquared(double threshold) { outlierThresholdSquared_ = threshold; }
    void setUseScaleFactors(bool use) { useScaleFactors_ = use; }
    // Re-estimate the loss scale from the residuals while refining. Only the bundle-adjustment
    // estimator honours it.
    void setUseAdaptiveSigma(bool use) { useAdaptiveSigma_ = use; }

    int iterations() const { return iterations_; }
    EstimatorType lossType() const { return lossType_; }
    double lossSigma() const { return lossSigma_; }
    double outlierThresholdSquared() const { return outlierThresholdSquared_; }
    bool useScaleFactors() const { return useScaleFactors_; }
    bool useAdaptiveSigma() const { return useAdaptiveSigma_; }

    // The sigma in force and the loss threshold t = 1.2 x sigma it gives.
    float effectiveSigma() const;
    float lossThreshold() const { return 1.2f * effectiveSigma(); }

private:
    int iterations_ = 10;
    EstimatorType lossType_ = EstimatorTukey;
    double lossSigma_ = 1.0;
    double outlierThresholdSquared_ = 5.991 * 5.991;
    bool useScaleFactors_ = false;
    bool useAdaptiveSigma_ = false;
};

}  // namespace ostrel
