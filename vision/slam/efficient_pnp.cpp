#include "vision/slam/efficient_pnp.h"

#include <algorithm>

namespace ostrel {

efficientPnP::efficientPnP(const Eigen::Matrix3f& K, const std::vector<Eigen::Vector3f>& points3D,
                           const std::vector<Eigen::Vector2f>& points2D, const std::vector<float>& weights)
    : solver_(PinholeIntrinsics{K(0, 0), K(1, 1), K(0, 2), K(1, 2)}) {
    const std::size_t n = std::min(points3D.size(), points2D.size());
    points3D_.reserve(n);
    points2D_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        points3D_.push_back(points3D[i].cast<double>());
        points2D_.push_back(points2D[i].cast<double>());
    }
    weights_.assign(weights.begin(), weights.begin() + static_cast<std::ptrdiff_t>(std::min(n, weights.size())));
    set_ransac_parameters(0.99f, 8, 300, 8, 0.02f, 5.991f, false, false);
}

efficientPnP::~efficientPnP() = default;

void efficientPnP::set_ransac_parameters(float confidence, std::int32_t minInliers, std::int32_t maxIterations,
                                         std::int32_t sampleSize, float minInlierRatio, float threshold,
                                         bool fixedIterations, bool perPointThreshold) {
    ransac_ = makePnpRansacSettings(confidence, minInliers, maxIterations, sampleSize, minInlierRatio, threshold,
                                    fixedIterations, perPointThreshold, points3D_.size());
}

float efficientPnP::compute_pose(Eigen::Matrix4d& pose) {
    const PnpPose solved = solver_.solve(points3D_, points2D_, nullptr, true);
    pose.setIdentity();
    pose.topLeftCorner<3, 3>() = solved.rotation;
    pose.topRightCorner<3, 1>() = solved.translation;
    return static_cast<float>(solved.error);
}

}  // namespace ostrel
