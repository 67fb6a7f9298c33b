#pragma once

// Camera pose from 3D-2D correspondences by the efficient perspective-n-point method
// (EpnpSolver: four control points for spread sets, three for planar ones, both for thin ones),
// over all correspondences or robustly by an a-contrario random-sample search.
//
// A solve needs at least five correspondences (EpnpSolver says why four are refused) whose scene
// points are not collinear.
//
// The robust search (iterateWithACRansac) draws samples of five correspondences, solves each, and
// scores every hypothesis a-contrario (AContrarioScore): its residuals are the squared
// reprojection errors over each point's threshold (pnp_ransac_settings.h), only points within
// their threshold count, the chance of a stray point is pi * threshold / area with the area of
// the image points' bounding box, and a hypothesis needs the minimum inlier count to count at
// all. The hypothesis of least NFA wins; its inliers are solved again and polished, and the pose
// polished on the inliers it then has, until the inlier set settles (at most four rounds). When every point must be an inlier (the minimum count equals the
// number of correspondences) the one hypothesis is the solve from all of them. The configured
// iteration count bounds the search; unless the count is fixed it also stops once the share of points within their
// threshold under the best hypothesis makes a better five-point sample unlikely at the configured
// confidence. Samples come from a generator seeded the same way on every call, so a call's
// result depends only on its input.

#include <Eigen/Core>
#include <cstdint>
#include <vector>

#include "vision/slam/epnp_solver.h"
#include "vision/slam/pnp_ransac_settings.h"

namespace ostrel {

class efficientPnP {
public:
    // K: intrinsic matrix (focal lengths, principal point; skew ignored). One weight per
    // correspondence, used only by per-point thresholds. Lists of different lengths keep the
    // common prefix. The robust search starts with the settings of
    // set_ransac_parameters(0.99, 8, 300, 8, 0.02, 5.991, false, false).
    efficientPnP(const Eigen::Matrix3f& K, const std::vector<Eigen::Vector3f>& points3D,
                 const std::vector<Eigen::Vector2f>& points2D, const std::vector<float>& weights);
    ~efficientPnP();

    // The robust search's settings for this solver's correspondences, by the formula of
    // pnp_ransac_settings.h. sampleSize is the sample a caller plans its minimum for: it raises
    // the minimum inlier count like minInliers; the search itself samples five.
    void set_ransac_parameters(float confidence, std::int32_t minInliers, std::int32_t maxIterations,
                               std::int32_t sampleSize, float minInlierRatio, float threshold,
                               bool fixedIterations, bool perPointThreshold);
    const PnpRansacSettings& ransacParameters() const { return ransac_; }

    // Solves with every correspondence. pose maps scene points into the camera frame of K:
    // rotation block, translation column, last row (0, 0, 0, 1). Returns the mean reprojection
    // error in pixels. A refused solve writes NaN into the rotation and translation and returns
    // NaN.
    float compute_pose(Eigen::Matrix4d& pose);

    // The robust search. Returns the camera-from-world pose with the rotation stored transposed:
    // read as column-major storage, positions 0-2, 4-6 and 8-10 hold the rotation's rows, 12-14
    // the translation, 3, 7 and 11 zero and 15 one. inliers gets one flag per correspondence,
    // inlierCount their number and error the largest inlier's reprojection error in pixels (the
    // threshold the search chose). Returns the identity, with no inlier and error -1, when there
    // are fewer correspondences than the minimum inlier count or than five, when no hypothesis
    // reaches the minimum inlier count, or when a sampled search's winner has fewer than 15
    // inliers that do not pin it down: solved again without any one of them, it turns by 10
    // degrees or more (a chance alignment among many outliers, not a pose).
    Eigen::Matrix4d iterateWithACRansac(std::vector<bool>& inliers, int& inlierCount, float& error);

private:
    std::vector<Eigen::Vector3d> points3D_;
    std::vector<Eigen::Vector2d> points2D_;
    std::vector<float> weights_;
    PnpRansacSettings ransac_;
    EpnpSolver solver_;
};

}  // namespace ostrel
