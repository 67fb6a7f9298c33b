#pragma once

// The single place where the pose estimators map a world point into the image and take the
// derivative of that mapping with respect to a pose step. Built on the camera model; the
// tracking points' own projection can take its place here without touching the estimators.

#include <TooN/se3.h>

#include "vision/compute/camera/camera_model.h"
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
    const float x = p[0] * inverseDepth, y = p[1] * inverseDepth;
    // d pixel / d normalised = diag(fx, fy) * lens derivative.
    TooN::Matrix<2, 2, float> lens = camera.getCameraJacobians(x, y);
    lens[0] *= camera.focalLength[0];
    lens[1] *= camera.focalLength[1];
    // d normalised / d camera point.
    TooN::Matrix<2, 3, float> perspective;
    perspective[0] = TooN::makeVector(inverseDepth, 0.0f, -x * inverseDepth);
    perspective[1] = TooN::makeVector(0.0f, inverseDepth, -y * inverseDepth);
    const TooN::Matrix<2, 3, float> d = lens * perspective;
    // The camera point moves by delta_t + delta_w x p under the step.
    for (int r = 0; r < 2; ++r) {
        (*jacobian)[r][0] = d[r][0];
        (*jacobian)[r][1] = d[r][1];
        (*jacobian)[r][2] = d[r][2];
        (*jacobian)[r][3] = d[r][2] * p[1] - d[r][1] * p[2];
        (*jacobian)[r][4] = d[r][0] * p[2] - d[r][2] * p[0];
        (*jacobian)[r][5] = d[r][1] * p[0] - d[r][0] * p[1];
    }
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
