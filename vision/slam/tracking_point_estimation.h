#pragma once

// Binds the pose estimators to a tracker's tracking points: one EstimatorPoint per found point
// (its world position, where it was found, the scale factors of the frame's level at its
// sceneLevel, its lossScale), one estimate, and each point's isInlier written back. The one way
// every map and image tracker runs an estimator on its points.
//
// The scratch is kept from call to call, so an object serves one tracker's thread; a steady
// tracker estimates without allocating once the scratch has grown to its point count.

#include <TooN/se3.h>

#include <vector>

#include "vision/map/key_frame.h"
#include "vision/map/tracking_point.h"
#include "vision/slam/estimator_interface.h"
#include "vision/slam/pose_result.h"

namespace ostrel {

class TrackingPointEstimation {
public:
    // Runs `estimator` on the found points of `points` seen in `frame` (its camera model and
    // levels; a sceneLevel outside them takes the nearest level) and refines `pose` in place.
    // Points not found keep their flags. The result's inlier handles are dropped: they would
    // point into the scratch. Without a found point the estimator is not run: the result says
    // 0 inliers and the pose stays.
    PoseResult estimate(EstimatorInterface& estimator, const KeyFrame& frame,
                        const std::vector<TrackingPoint*>& points, TooN::SE3<float>& pose);

private:
    std::vector<EstimatorPoint> estimatorPoints_;
    std::vector<EstimatorPoint*> estimatorPointers_;
    std::vector<TrackingPoint*> found_;
};

}  // namespace ostrel
