#pragma once

// The bundle-adjustment pose estimator: the camera pose as one pseudo-SE3 parameter block of
// the least-squares framework, one reprojection residual block per found point under the
// configured robust loss with the threshold 1.2 x sigma, a point with lossScale set at half the
// weight. Without adaptive sigma the Levenberg-Marquardt minimiser runs the configured
// iterations with that fixed loss. With it, the iteratively reweighted minimiser gives half of
// the iterations to re-estimating the loss scale from the residuals at every step (a
// median-based sigma times the configured one) and the rest to Levenberg-Marquardt with the
// fixed threshold.

#include "vision/slam/estimator_interface.h"

namespace ostrel {

class BundleBaal final : public EstimatorInterface {
public:
    // The result's final cost is the minimiser's (FLT_MAX start value replaced by 0 when no point
    // was found); the pose keeps its value when the minimiser gives no finite one.
    bool estimatePose(const CameraModel_<float>& camera, std::vector<EstimatorPoint*>& points,
                      TooN::SE3<float>& pose, PoseResult& result) override;
};

}  // namespace ostrel
