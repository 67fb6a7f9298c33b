#pragma once

// The two-view solve of the descriptor initialiser: a homography or an essential matrix between
// the normalised coordinates of corresponding points, their scores, their decomposition into a
// relative pose and the triangulation of the correspondences under that pose.
//
// Conventions: the first camera is the world frame; a pose (R, t) takes a first-camera point X
// to the second camera's R X + t; H and E act on normalised, undistorted coordinates (x2 ~ H x1,
// x2^T E x1 = 0). Errors are measured in pixels as normalised distances times `focal`, and
// divided by the correspondence's sigma (its pyramid level + 1): a correspondence's chi^2 is
// (error / sigma)^2. Everything is deterministic: the essential matrix's RANSAC draws from its
// own generator with a fixed seed.

#include <Eigen/Core>

#include <cstdint>
#include <vector>

namespace ostrel {

struct TwoViewMatch {
    Eigen::Vector2d first;    // normalised
    Eigen::Vector2d current;  // normalised
    double sigma = 1.0;       // pixel noise, level + 1
};

// A model with its inliers and score: the sum, over both images and over the inliers, of
// (kScoreChi2 - chi^2) for each transfer error below the model's chi^2 bound.
struct TwoViewHypothesis {
    Eigen::Matrix3d model = Eigen::Matrix3d::Zero();
    std::vector<char> inliers;
    int inlierCount = 0;
    double score = 0.0;
    bool valid = false;
};

// A relative pose with the correspondences it triangulates.
struct TwoViewReconstruction {
    Eigen::Matrix3d R = Eigen::Matrix3d::Identity();
    Eigen::Vector3d t = Eigen::Vector3d::Zero();  // unit length
    // Per correspondence: triangulated within the bounds (then `points` holds it).
    std::vector<char> triangulated;
    std::vector<Eigen::Vector3d> points;
    int triangulatedCount = 0;
    double medianParallaxDegrees = 0.0;
};

struct TwoViewSettings {
    double focal = 500.0;  // pixels per normalised unit
    // chi^2 bounds of a homography's (2 degrees of freedom) and an essential matrix's (1) transfer
    // error, the score's constant, and the bound of a triangulated point's reprojection.
    double homographyChi2 = 5.991;
    double essentialChi2 = 3.841;
    double scoreChi2 = 5.991;
    double reprojectionChi2 = 4.0;
    int ransacIterations = 200;
    std::uint32_t seed = 5489u;
    int minTriangulated = 40;
    double minParallaxDegrees = 1.0;
    // A reconstruction is refused when a second candidate pose, one with a median parallax of at
    // least minParallaxDegrees, triangulates more than this share of the best one's points.
    double ambiguityRatio = 0.75;
};

// Scores the homography `H` (normalised coordinates).
TwoViewHypothesis scoreHomography(const Eigen::Matrix3d& H, const std::vector<TwoViewMatch>& matches,
                                  const TwoViewSettings& settings);
// Scores the essential matrix `E`.
TwoViewHypothesis scoreEssential(const Eigen::Matrix3d& E, const std::vector<TwoViewMatch>& matches,
                                 const TwoViewSettings& settings);
// RANSAC over eight-point essential matrices, the best re-estimated on its inliers: at most
// settings.ransacIterations samples, fewer once the best hypothesis's inlier share makes an
// all-inlier sample 99.9 % certain. Not valid with fewer than eight matches.
TwoViewHypothesis findEssential(const std::vector<TwoViewMatch>& matches, const TwoViewSettings& settings);
// The linear eight-point essential matrix of `matches` where `use` (empty: all) is set, projected
// to singular values (1, 1, 0); false with fewer than eight.
bool essentialFromPoints(const std::vector<TwoViewMatch>& matches, const std::vector<char>& use, Eigen::Matrix3d& E);

// The candidate poses of a hypothesis: eight of a homography (Faugeras' decomposition), four of
// an essential matrix. Empty for a degenerate homography (two equal singular values).
std::vector<std::pair<Eigen::Matrix3d, Eigen::Vector3d>> homographyPoses(const Eigen::Matrix3d& H);
std::vector<std::pair<Eigen::Matrix3d, Eigen::Vector3d>> essentialPoses(const Eigen::Matrix3d& E);

// Triangulates the inliers of `inliers` under (R, t): kept when in front of both cameras (or
// seen with almost no parallax) and reprojecting within the bound in both images.
TwoViewReconstruction triangulateUnder(const Eigen::Matrix3d& R, const Eigen::Vector3d& t,
                                       const std::vector<TwoViewMatch>& matches, const std::vector<char>& inliers,
                                       const TwoViewSettings& settings);

// The candidate that triangulates the most inliers, when it is unambiguous (see ambiguityRatio:
// a plane's homography has two decompositions that both put the points in front of the cameras,
// and with exact correspondences the twin of a sideways motion triangulates most of them too, but
// along the plane's normal, with little parallax; it is no alternative reconstruction, while a
// twin that shows the parallax is), triangulates at
// least settings.minTriangulated points and shows a median parallax of at least
// settings.minParallaxDegrees; false otherwise. `bestParallaxDegrees`, when given, receives the
// median parallax of the candidate that triangulates the most, whatever the outcome (0 without
// candidates).
bool reconstruct(const std::vector<std::pair<Eigen::Matrix3d, Eigen::Vector3d>>& candidates,
                 const std::vector<TwoViewMatch>& matches, const std::vector<char>& inliers,
                 const TwoViewSettings& settings, TwoViewReconstruction& out, double* bestParallaxDegrees = nullptr);

// How far the triangulated points stand off their best-fitting plane: the square root of the ratio
// of the smallest to the middle eigenvalue of their covariance (0 for points on one plane; 1
// for no preferred plane). 0 with fewer than three points.
double planeThickness(const TwoViewReconstruction& reconstruction);

// Two-view bundle adjustment of a reconstruction: Levenberg-Marquardt steps on the reprojection
// errors of the correspondences of `inliers` in both images (Huber loss at the reprojection
// bound), over the second camera's rotation, its translation's direction (the scale stays:
// |t| = 1) and the points in inverse depth along their first view's ray, the points eliminated
// by their Schur complement. Every inlier takes part, those without a triangulation from
// infinity: points without parallax pin the rotation. Afterwards a correspondence is
// triangulated when its point lies in front of both cameras, with parallax, within the
// reprojection bound; the median parallax is updated.
void adjustTwoView(TwoViewReconstruction& reconstruction, const std::vector<TwoViewMatch>& matches,
                   const std::vector<char>& inliers, const TwoViewSettings& settings, int iterations);

// The adjustment with its inliers chosen again: adjusts on `inliers`, then takes the
// correspondences whose transfer errors under the adjusted pose's essential matrix pass its
// bound, triangulates them and adjusts again, until the inliers no longer change or `rounds`
// adjustments ran. The essential matrix of a few correspondences leaves a sideways motion's
// rotation loose, and its inliers can be a self-consistent subset that the adjustment alone
// never leaves. `inliers` ends as the last inlier set. False when the inliers had not settled
// (the reconstruction is still the last adjusted one) or fell below settings.minTriangulated.
bool refineTwoView(TwoViewReconstruction& reconstruction, const std::vector<TwoViewMatch>& matches,
                   std::vector<char>& inliers, const TwoViewSettings& settings, int iterations, int rounds);

}  // namespace ostrel
