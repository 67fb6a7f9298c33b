#pragma once

// What the inliers of a planar target's homography say about where the target is, and the camera
// pose that agrees with them.
//
// A plane seen by any pinhole camera maps onto the frame by a homography, whatever the camera's
// field of view: the homography of the inliers is the evidence, and how well it pins the target's
// corners down is a question of the inliers alone (their scatter about it and where on the target
// they lie), not of the camera the frame is assumed to come from. A phone's field of view is seldom
// known to better than ten degrees; a pose fitted to the inliers through an assumed camera that
// is that far off cannot follow a steep perspective, so its residuals grow, inliers are lost and
// its own corner certainty says little. The pose handed on is the one whose picture of the target
// comes nearest the homography's at its farthest corner, and it is handed on only when it lies
// near it.

#include <Eigen/Core>
#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace ostrel {

// Noise of a feature's position that no set of inliers is assumed to beat, in frame pixels: the
// inliers' own scatter about their homography is biased low (they were chosen for fitting it),
// most of all when they are few, and it is what made corners extrapolated from eleven points on
// one part of a target look certain.
constexpr double kFeatureNoiseFloor = 1.0;

struct PlanarFitEvidence {
    std::uint32_t inliers = 0;
    // The standard deviation, in frame pixels along its worst direction, of the least determined
    // target corner under the homography of the inliers (their scatter, at least
    // kFeatureNoiseFloor, through the inverse normal matrix of the homography's eight degrees of
    // freedom). Infinite when the inliers cannot pin a homography down.
    double cornerSpread = std::numeric_limits<double>::infinity();
    // The largest distance, in frame pixels, between where the pose and where the homography put a
    // target corner.
    double poseOffHomography = std::numeric_limits<double>::infinity();
    // How much of the target's width and height the inliers' reference positions span (0 to 1).
    float spanX = 0.0f, spanY = 0.0f;
};

// The spread of the target corners (0, 0), (w, 0), (w, h), (0, h) under the homography H
// (reference pixels to frame pixels) of the pairs `reference`/`frame`, as cornerSpread above.
double homographyCornerSpread(const std::vector<Eigen::Vector2d>& reference, const std::vector<Eigen::Vector2d>& frame,
                              const Eigen::Matrix3d& H, double width, double height);

// The pose (R, t; target plane z = 1 normalised as StereoInitializer's, camera K) whose picture of
// the w x h target comes nearest the homography's at its farthest corner (least squares over a
// grid over the whole target, starting from the given pose, then the corners weighted by how far
// they lie; the pose of the least largest corner distance is kept), and that largest corner
// distance. False when no fit puts the target in front of the camera.
bool poseNearestHomography(const Eigen::Matrix3d& H, const Eigen::Matrix3d& K, double width, double height,
                           Eigen::Matrix3d& R, Eigen::Vector3d& t, double& poseOffHomography);

}  // namespace ostrel

namespace ostrel {

// For measuring tools only: when a thread sets a recorder, every planar candidate that
// verification posed on that thread is recorded with what each check saw, and acceptance
// follows the first checks only (enough inliers and an outline that is no bow-tie, the pose the
// homography's decomposition), so that the tool can judge every rule against the truth.
struct PlanarFitRecord {
    const void* target = nullptr;  // the target's descriptor rows, which tell targets apart
    int path = 0;                  // 0 homography verification, 1 several-targets pose
    std::uint32_t matches = 0;
    bool simpleOutline = false;    // no bow-tie
    bool plausibleOutline = false;  // isPlausibleTargetOutline
    TooN::SE3<float> decomposedPose;  // the rotation nearest the homography's columns
    bool fittedAccepted = false;    // the checks of the pose fitted to the inliers
    TooN::SE3<float> fittedPose;
    double fittedSpread = 0.0;
    float instability = 0.0f;
    PlanarFitEvidence evidence;
    TooN::SE3<float> nearestPose;   // poseNearestHomography
    float homographyCorners[4][2] = {};
};
std::vector<PlanarFitRecord>*& planarFitRecorder();

}  // namespace ostrel

#include "vision/slam/pose_config.h"

namespace ostrel {

// The measuring run of one candidate (see PlanarFitRecord): poses the correspondences as the code
// before the stricter checks did and as the fitted pose does, records both with the evidence,
// and answers as the code before did (enough inliers, no bow-tie), with its pose and inlier count.
bool measurePlanarFit(const std::vector<TooN::Vector<2, float>>& reference,
                      const std::vector<TooN::Vector<2, float>>& frame, const std::vector<float>& weights,
                      PoseConfig config, const void* target, int path, std::uint32_t matches,
                      TooN::SE3<float>& pose, std::uint32_t& inliers, std::vector<int>& inlierFlags,
                      TooN::Matrix<3, 3, float>& homography);

}  // namespace ostrel

#include "vision/base/interest_point.h"
#include "vision/base/layer.h"

namespace ostrel {

// The verdict on one planar candidate: the homography of its correspondences (found again under
// that homography first, see below), the evidence of its inliers and the pose nearest it.
struct PlanarVerdict {
    bool accepted = false;
    TooN::SE3<float> pose;
    std::uint32_t inliers = 0;
    TooN::Matrix<3, 3, float> homography = TooN::Zeros;  // reference pixels to frame pixels
    std::vector<TooN::Vector<2, float>> projectedOutline;  // corners (0, 0), (0, h-1), (w-1, h-1), (w-1, 0), centre
    PlanarFitEvidence evidence;
};

// What the checks allow: the pose's largest corner distance from the homography plus the
// homography's corner spread, taken (2.5 + 40 / inliers) times, below kMaxCornerBound pixels.
// The factor covers how far a spread estimated from the inliers' own scatter understates the
// truth (on filmed real photographs the homography's corners lay 1.4 spreads off the truth at the
// median and 5.5 at the 95th percentile, the farther the fewer the inliers); the bound keeps a
// result handed on within the 20 px of a right one. Measured over views by cameras of 50 to 75
// degrees: of the factors 2 to 3 with 0 to 90 / inliers and bounds of 16 to 20 px, this is the
// one that handed on nothing more than 20 px off on any path and refused the fewest right ones.
constexpr double kMaxCornerBound = 18.0;
double cornerBound(const PlanarFitEvidence& evidence);

// Verifies a planar candidate from its first correspondences (reference pixels, frame pixels,
// match costs): the robust homography of config (StereoInitializer::calculatePose), then twice the
// target's keypoints matched again near where that homography puts them (the frame keypoint of
// least Hamming distance below `hammingBelow` within a radius of 16 and then 8 px) and the
// homography estimated again from those, kept when it has at least as many inliers. Accepted
// when it has `neededInliers`, its outline is no bow-tie (with `cameraOutline`, also convex with
// corner angles of 60 to 120 degrees, isPlausibleTargetOutline) and cornerBound is below
// kMaxCornerBound. The frame keypoints' positions are offset by (offsetX, offsetY).
// For measuring tools only: when a thread sets it, every verdict verifyPlanarCandidate reaches
// past the first checks on that thread is recorded with its target (descriptor rows) and size.
struct PlanarVerdictRecord {
    const void* target = nullptr;
    int width = 0, height = 0;
    PlanarVerdict verdict;
};
std::vector<PlanarVerdictRecord>*& planarVerdictRecorder();

PlanarVerdict verifyPlanarCandidate(const std::vector<TooN::Vector<2, float>>& reference,
                                    const std::vector<TooN::Vector<2, float>>& frame, const std::vector<float>& weights,
                                    const std::vector<InterestPoint>& targetPoints,
                                    const Layer<unsigned char>& targetDescriptors,
                                    const std::vector<InterestPoint>& framePoints,
                                    const Layer<unsigned char>& frameDescriptors, float offsetX, float offsetY,
                                    float hammingBelow, float neededInliers, bool cameraOutline, PoseConfig config);

}  // namespace ostrel
