#include "vision/slam/tracking_point_estimation.h"

#include <algorithm>

namespace ostrel {

PoseResult TrackingPointEstimation::estimate(EstimatorInterface& estimator, const KeyFrame& frame,
                                             const std::vector<TrackingPoint*>& points, TooN::SE3<float>& pose) {
    estimatorPoints_.clear();
    found_.clear();
    const int levels = static_cast<int>(frame->levels.size());
    for (TrackingPoint* p : points) {
        if (p == nullptr || !p->found) continue;
        EstimatorPoint e;
        e.worldPos = p->worldPos;
        e.pixFound = p->pixFound;
        e.found = true;
        e.lossScale = p->lossScale;
        if (levels > 0) e.scaleFactors = frame.getLevel(std::clamp(p->sceneLevel, 0, levels - 1)).getScaleFactors();
        estimatorPoints_.push_back(e);
        found_.push_back(p);
    }
    PoseResult result;
    if (found_.empty()) return result;
    estimatorPointers_.clear();
    for (EstimatorPoint& e : estimatorPoints_) estimatorPointers_.push_back(&e);
    estimator.estimatePose(frame->cameraModel, estimatorPointers_, pose, result);
    for (std::size_t i = 0; i < found_.size(); ++i) found_[i]->isInlier = estimatorPoints_[i].isInlier;
    result.inlierPoints.clear();
    return result;
}

}  // namespace ostrel
