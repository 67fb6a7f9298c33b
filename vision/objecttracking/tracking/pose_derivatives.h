#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include "vision/compute/camera/camera_model.h"

// Pose arithmetic shared by the object trackers' residual terms and pose optimisers. A pose is
// camera-from-world; an increment is the 6-vector (dt, dw), translation first, applied on the
// left: R <- exp(dw) R, t <- exp(dw) t + dt, which moves a camera-frame point p by dt - [p]x dw
// to first order.
namespace ostrel::posederivatives {

using Row6 = TooN::Vector<6, float>;

// Axis times angle of the rotation, through its unit quaternion taken with w >= 0.
TooN::Vector<3, float> rotationVector(const TooN::SO3<float>& rotation);

// The rotation with its rows made orthonormal by Gram-Schmidt in row order.
TooN::SO3<float> orthonormalisedRows(const TooN::Matrix<3, 3, float>& rotation);
// The pose with its rotation's rows made orthonormal (translation kept).
TooN::SE3<float> withOrthonormalRows(const TooN::SE3<float>& pose);

// `pose` moved by the increment (dt, dw): exp(dw) with orthonormalised rows, applied on the left.
TooN::SE3<float> applyIncrement(const TooN::SE3<float>& pose, const TooN::Vector<6, float>& increment);

// d pixel / d p of the pinhole part of `camera` at the camera-frame point p: the two rows
// [fx / pz, 0, -fx px / pz^2] and [0, fy / pz, -fy py / pz^2]. Lens distortion is left out.
TooN::Matrix<2, 3, float> projectionDerivative(const CameraModel_<float>& camera, const TooN::Vector<3, float>& p);

// The two 6-vector rows of d pixel / d increment for the camera-frame point p.
//  - increment mode: [D, -D [p]x] with D = projectionDerivative(p);
//  - absolute mode: translation columns D, rotation columns -D R [worldPoint]x Jr(w), the
//    derivative under a right-multiplied rotation perturbation at the rotation vector w of R,
//    Jr the right Jacobian of SO(3).
void pixelRows(const CameraModel_<float>& camera, const TooN::Vector<3, float>& p, bool incrementMode,
               const TooN::Matrix<3, 3, float>& rotation, const TooN::Vector<3, float>& worldPoint,
               const TooN::Vector<3, float>& rotationVector, Row6& row0, Row6& row1);

}  // namespace ostrel::posederivatives
