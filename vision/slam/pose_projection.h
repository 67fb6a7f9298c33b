#pragma once

// The single place where the pose estimators map a world point into the image and take the
// derivative of that mapping with respect to a pose step: the camera model's projection and the
// tracking points' own pose-step Jacobian. The estimators keep every point in front of the
// camera, also one that a pose step moves off the image, which the tracking points'
// visibility test would drop.

#include <TooN/se3.h>

#include "vision/compute/camera/camera_model.h"
#include "vision/map/tracking_point.h"
#include "vision/slam/estimator_point.h"

namespace ostrel {

// Points closer than this in front of the camera (or behind it) do not project.
inline constexpr float kMinimumProjectionDepth = 0.001f;

// pixel: where the camera-from-world `pose` sees `worldPos`, through the lens. jacobian, when
// given: d pixel / d delta for the step exp(delta) * pose, delta = (translation, rotation).
// False, writing nothing, when the point lies less than kMinimumProjectionDepth in front of the
// camera.
inline bool projectWorldPoint(const CameraModel_<float>& camera, const TooN::SE3<float>& pose,
                              const TooN::Vector<3, float>& worldPos, TooN::Vector<2, float>& pixel,
                              TooN::Matrix<2, 6, float>* jacobian) {
    const TooN::Vector<3, float> p = pose * worldPos;
    if (!(p[2] >= kMinimumProjectionDepth)) return false;
    camera.project(p[0], p[1], p[2], pixel[0], pixel[1]);
    if (jacobian == nullptr) return true;
    const float inverseDepth = 1.0f / p[2];
    // d pixel / d normalised = diag(fx, fy) * lens derivative.
    TooN::Matrix<2, 2, float> lens = camera.getCameraJacobians(p[0] * inverseDepth, p[1] * inverseDepth);
    lens[0] *= camera.focalLength[0];
    lens[1] *= camera.focalLength[1];
    *jacobian = poseStepJacobian(p, lens);
    return true;
}

// The residual of one point under `pose`: projection minus found position, divided per axis by
// the point's scale factors when useScaleFactors is set (level pixels), with its derivative for
// the step exp(delta) * pose when asked for. False when the point does not project.
inline bool reprojectionResidual(const CameraModel_<float>& camera, const EstimatorPoint& point,
                                 const TooN::SE3<float>& pose, bool useScaleFactors,
                                 TooN::Vector<2, float>& r, TooN::Matrix<2, 6, float>* jacobian) {
    TooN::Vector<2, float> pixel;
    if (!projectWorldPoint(camera, pose, point.worldPos, pixel, jacobian)) return false;
    r = pixel - point.pixFound;
    if (useScaleFactors) {
        for (int axis = 0; axis < 2; ++axis) {
            const float inverse = 1.0f / point.scaleFactors[axis];
            r[axis] *= inverse;
            if (jacobian != nullptr) (*jacobian)[axis] *= inverse;
        }
    }
    return true;
}

}  // namespace ostrel
