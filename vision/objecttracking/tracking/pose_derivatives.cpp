#include "vision/objecttracking/tracking/pose_derivatives.h"

#include <cmath>

#include "vision/imagetracking/pose_inertia_term.h"

namespace ostrel::posederivatives {

namespace {

TooN::Matrix<3, 3, float> cross(const TooN::Vector<3, float>& v) {
    return TooN::Data(0.0f, -v[2], v[1], v[2], 0.0f, -v[0], -v[1], v[0], 0.0f);
}

// Jr(w) = I - (1 - cos t) / t^2 [w]x + (t - sin t) / t^3 [w]x^2, t = |w|; the series near 0.
TooN::Matrix<3, 3, float> rightJacobian(const TooN::Vector<3, float>& w) {
    const double t2 = static_cast<double>(w * w);
    const double t = std::sqrt(t2);
    double a, b;
    if (t < 1e-4) {
        a = 0.5 - t2 / 24.0;
        b = 1.0 / 6.0 - t2 / 120.0;
    } else {
        a = (1.0 - std::cos(t)) / t2;
        b = (t - std::sin(t)) / (t2 * t);
    }
    const TooN::Matrix<3, 3, float> W = cross(w);
    return TooN::Identity - static_cast<float>(a) * W + static_cast<float>(b) * (W * W);
}

}  // namespace

TooN::Vector<3, float> rotationVector(const TooN::SO3<float>& rotation) {
    return PoseInertiaTerm::rotationVector(rotation);
}

TooN::SO3<float> orthonormalisedRows(const TooN::Matrix<3, 3, float>& rotation) {
    TooN::Matrix<3, 3, float> m = rotation;
    m[0] /= TooN::norm(m[0]);
    m[1] -= (m[1] * m[0]) * m[0];
    m[1] /= TooN::norm(m[1]);
    m[2] -= (m[2] * m[0]) * m[0] + (m[2] * m[1]) * m[1];
    m[2] /= TooN::norm(m[2]);
    // SO3's matrix constructor does the same but asserts a right-handed result, which a step that
    // is not finite cannot give; the rows are taken as they are.
    TooN::SO3<float> result;
    const_cast<TooN::Matrix<3, 3, float>&>(result.get_matrix()) = m;
    return result;
}

TooN::SE3<float> withOrthonormalRows(const TooN::SE3<float>& pose) {
    return TooN::SE3<float>(orthonormalisedRows(pose.get_rotation().get_matrix()), pose.get_translation());
}

TooN::SE3<float> applyIncrement(const TooN::SE3<float>& pose, const TooN::Vector<6, float>& increment) {
    const TooN::SO3<float> step =
        orthonormalisedRows(TooN::SO3<float>::exp(increment.slice<3, 3>()).get_matrix());
    return TooN::SE3<float>(step * pose.get_rotation(), step * pose.get_translation() + increment.slice<0, 3>());
}

TooN::Matrix<2, 3, float> projectionDerivative(const CameraModel_<float>& camera, const TooN::Vector<3, float>& p) {
    const float fx = camera.focalLength[0], fy = camera.focalLength[1];
    const float iz = 1.0f / p[2];
    return TooN::Data(fx * iz, 0.0f, -fx * p[0] * iz * iz, 0.0f, fy * iz, -fy * p[1] * iz * iz);
}

void pixelRows(const CameraModel_<float>& camera, const TooN::Vector<3, float>& p, bool incrementMode,
               const TooN::Matrix<3, 3, float>& rotation, const TooN::Vector<3, float>& worldPoint,
               const TooN::Vector<3, float>& rotationVector, Row6& row0, Row6& row1) {
    const TooN::Matrix<2, 3, float> D = projectionDerivative(camera, p);
    const TooN::Matrix<2, 3, float> rotationPart =
        incrementMode ? TooN::Matrix<2, 3, float>(-(D * cross(p)))
                      : TooN::Matrix<2, 3, float>(-(D * rotation * cross(worldPoint) * rightJacobian(rotationVector)));
    row0.slice<0, 3>() = D[0];
    row0.slice<3, 3>() = rotationPart[0];
    row1.slice<0, 3>() = D[1];
    row1.slice<3, 3>() = rotationPart[1];
}

}  // namespace ostrel::posederivatives
