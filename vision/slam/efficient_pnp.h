#pragma once

// Camera pose from 3D-2D correspondences by the efficient perspective-n-point method: the
// scene points are written as weights of four control points, whose camera-frame positions
// span the null space of a 2n x 12 system built from the observations; the right combination
// of the null-space vectors keeps the control points' mutual distances, and a rigid alignment
// of the scene points with their camera-frame positions gives the pose.
//
// The solve needs at least four correspondences whose scene points span three dimensions
// (planar and collinear sets are not handled); otherwise the pose and the error are NaN.

#include <Eigen/Core>
#include <array>
#include <cstdint>
#include <vector>

namespace ostrel {

class efficientPnP {
public:
    // The random-sampling settings the solver keeps; the solve over all correspondences reads
    // none of them.
    struct RansacParameters {
        float confidence = 0.99f;
        std::int32_t minIterations = 0;
        std::int32_t maxIterations = 300;
        std::int32_t minInliers = 4;
        float inlierRatio = 0.4f;
        float threshold = 5.991f;  // squared error bound, in units of the per-point sigma
        std::array<bool, 2> switches{};
    };

    // K: intrinsic matrix (focal lengths, principal point; skew ignored). One sigma per
    // correspondence, kept for the sampling thresholds. Lists of different lengths keep the
    // common prefix.
    efficientPnP(const Eigen::Matrix3f& K, const std::vector<Eigen::Vector3f>& points3D,
                 const std::vector<Eigen::Vector2f>& points2D, const std::vector<float>& sigmas);
    ~efficientPnP();

    void set_ransac_parameters(float confidence, std::int32_t minIterations,
                               std::int32_t maxIterations, std::int32_t minInliers,
                               float inlierRatio, float threshold, bool firstSwitch,
                               bool secondSwitch);
    const RansacParameters& ransacParameters() const { return ransac_; }

    // Solves with every correspondence. pose maps scene points into the camera frame of K:
    // rotation block, translation column, last row (0, 0, 0, 1). Returns the mean
    // reprojection error in pixels.
    float compute_pose(Eigen::Matrix4d& pose);

private:
    double fu_, fv_, uc_, vc_;
    std::vector<Eigen::Vector3d> points3D_;
    std::vector<Eigen::Vector2d> points2D_;
    std::vector<float> sigmas_;
    RansacParameters ransac_;
};

}  // namespace ostrel
