#pragma once

// Plane homographies fitted to point correspondences: the exact one of four pairs, the
// least-squares direct linear one of many, and a Gauss-Newton step on the weighted transfer error.
// Callers pass points already brought to a well-scaled frame (PointNormalization): centred, mean
// distance sqrt(2), which keeps the linear systems conditioned.

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <vector>

namespace ostrel {

// The similarity that centres a point set and scales its mean distance from the centre to sqrt(2).
struct PointNormalization {
    double scale = 1.0;
    Eigen::Vector2d centre = Eigen::Vector2d::Zero();

    static PointNormalization of(const std::vector<Eigen::Vector2d>& points);
    Eigen::Vector2d apply(const Eigen::Vector2d& p) const { return scale * (p - centre); }
    Eigen::Matrix3d matrix() const;
};

// Frame point of a reference point under H; NaN when H sends it to infinity.
inline Eigen::Vector2d transfer(const Eigen::Matrix3d& H, const Eigen::Vector2d& p) {
    const Eigen::Vector3d q = H * p.homogeneous();
    return q.hnormalized();
}

// The homography of four pairs, with H(2, 2) = 1. False when three of the points of either side are
// (nearly) collinear or the system has no solution.
bool homographyFromFour(const Eigen::Vector2d* reference, const Eigen::Vector2d* frame, Eigen::Matrix3d& H);

// The direct linear least-squares homography of the listed pairs (four or more), scaled to a unit
// norm. False with fewer than four pairs or a result that is not finite.
bool fitHomography(const std::vector<Eigen::Vector2d>& reference, const std::vector<Eigen::Vector2d>& frame,
                   const std::vector<int>& pairs, Eigen::Matrix3d& H);

// One Gauss-Newton step on sum(factor_i * |transfer(H, r_i) - f_i|^2) over the listed pairs, kept
// only when it lowers the sum (else the step is halved up to four times). Returns the sum of H
// afterwards.
double refineHomography(const std::vector<Eigen::Vector2d>& reference, const std::vector<Eigen::Vector2d>& frame,
                        const std::vector<double>& factors, const std::vector<int>& pairs, Eigen::Matrix3d& H);

}  // namespace ostrel
