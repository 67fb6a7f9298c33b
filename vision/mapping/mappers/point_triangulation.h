#pragma once

// The geometry of new map points: triangulation of one feature match between two key frames,
// the baseline ratio and parallax of the pair, and the Jacobian criterion that decides whether
// a new point's depth is constrained well enough for the point to count as initialized.
//
// Plain functions; no state.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <optional>

#include "vision/compute/camera/camera_model.h"

namespace ostrel {

// Camera centre (world coordinates) of a camera-from-world pose: -R^T t.
TooN::Vector<3, float> cameraCentre(const TooN::SE3<float>& camFromWorld);
// Unit optical axis (world coordinates) of a camera-from-world pose: the third row of R.
TooN::Vector<3, float> opticalAxis(const TooN::SE3<float>& camFromWorld);

// Distance between the two camera centres divided by `sceneDepth` (the depth stored with the
// key frame compared against); infinity for a depth that is not positive.
double baselineRatio(const TooN::SE3<float>& a, const TooN::SE3<float>& b, double sceneDepth);

// The point closest to the viewing rays of pixel `pa` in camera a and `pb` in camera b (the
// middle of their shortest connection), in double precision; nothing when the rays are nearly
// parallel, when a pixel cannot be undistorted, or when the point lies behind either camera.
std::optional<TooN::Vector<3, double>> triangulateMidpoint(const CameraModel_<float>& cameraA,
                                                           const TooN::SE3<float>& a,
                                                           const TooN::Vector<2, float>& pa,
                                                           const CameraModel_<float>& cameraB,
                                                           const TooN::SE3<float>& b,
                                                           const TooN::Vector<2, float>& pb);

// Angle, in degrees, between the rays from the two camera centres to `point`.
double parallaxDegrees(const TooN::SE3<float>& a, const TooN::SE3<float>& b, const TooN::Vector<3, double>& point);

// Squared pixel distance between the projection of `point` and `pixel`; infinity behind the
// camera.
double squaredReprojectionError(const CameraModel_<float>& camera, const TooN::SE3<float>& pose,
                                const TooN::Vector<3, double>& point, const TooN::Vector<2, float>& pixel);

// The settings of one use of the Jacobian criterion.
struct JacobianCriterion {
    double threshold = 7.38456;        // squared pixels
    double robustnessFactor = 0.85;
    double poseInformation = 4e-8;     // variance weight of a pose step
    double pointInformation = 1e-8;    // prior information of the point
};

// The Jacobian criterion on a point triangulated from two measurements. The uncertainty of the
// point is its covariance from the linearised projections into both key frames: information
// H = sum_k J_k^T S_k^-1 J_k + pointInformation I, where J_k = d pixel / d point and
// S_k = I + poseInformation G_k G_k^T carries the pose's uncertainty into the image
// (G_k = d pixel / d pose step). The point is moved along the axis of its largest variance by
// robustnessFactor standard deviations; it passes when the moved point still projects, in
// front of both cameras, within `threshold` squared pixels of each measurement. A point whose
// depth the pair cannot fix (too little parallax) has a huge variance along its ray, so the
// moved point leaves its measurement in the second key frame and fails.
bool passesJacobianCriterion(const CameraModel_<float>& cameraA, const TooN::SE3<float>& a,
                             const TooN::Vector<2, float>& pa, const CameraModel_<float>& cameraB,
                             const TooN::SE3<float>& b, const TooN::Vector<2, float>& pb,
                             const TooN::Vector<3, double>& point, const JacobianCriterion& criterion);

}  // namespace ostrel
