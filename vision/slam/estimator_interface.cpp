#include "vision/slam/estimator_interface.h"

#include <cmath>

#include "vision/slam/pose_projection.h"

namespace ostrel {

namespace {
constexpr double kMinimumSigma = 1e-4;

float meanOrMax(double sum, std::int32_t count) {
    return count > 0 ? static_cast<float>(sum / count) : FLT_MAX;
}
}  // namespace

float EstimatorInterface::effectiveSigma() const {
    return static_cast<float>(lossSigma_ >= kMinimumSigma ? lossSigma_ : kMinimumSigma);
}

void EstimatorInterface::evaluateResult(const CameraModel_<float>& camera,
                                        std::vector<EstimatorPoint*>& points,
                                        const TooN::SE3<float>& pose, PoseResult& result) const {
    std::int32_t evaluated = 0, inliers = 0, withError = 0, outliersWithError = 0;
    double sumAll = 0.0, sumInliers = 0.0, sumOutliers = 0.0;
    result.inlierPoints.clear();
    for (EstimatorPoint* point : points) {
        if (point == nullptr) continue;
        point->isInlier = false;
        if (!point->found) continue;
        ++evaluated;
        TooN::Vector<2, float> r;
        const bool projected = reprojectionResidual(camera, *point, pose, useScaleFactors_, r, nullptr);
        const double squared = projected ? static_cast<double>(r * r) : 0.0;
        if (!projected || !std::isfinite(squared)) continue;
        ++withError;
        sumAll += squared;
        if (squared < outlierThresholdSquared_) {
            point->isInlier = true;
            ++inliers;
            sumInliers += squared;
            result.inlierPoints.push_back(point->weak_from_this().lock());
        } else {
            ++outliersWithError;
            sumOutliers += squared;
        }
    }
    result.inlierCount = inliers;
    result.inlierRatio = evaluated > 0 ? static_cast<double>(inliers) / evaluated : 0.0;
    result.meanSquaredErrorInliers = meanOrMax(sumInliers, inliers);
    result.meanSquaredErrorAll = meanOrMax(sumAll, withError);
    result.meanSquaredErrorOutliers = meanOrMax(sumOutliers, outliersWithError);
}

}  // namespace ostrel
