#pragma once

// The rotations the tracking benchmarks' Eigen peers are built from.

#include <Eigen/Geometry>

namespace norvaso::bench {

// A rotation of `degrees` about `axis` (a unit vector) as a 4 x 4 transformation.
inline Eigen::Matrix4f eigenTurn(float degrees, const Eigen::Vector3f& axis) {
    constexpr float kPi = 3.14159265358979f;
    Eigen::Matrix4f m = Eigen::Matrix4f::Identity();
    m.topLeftCorner<3, 3>() = Eigen::AngleAxisf(degrees * kPi / 180.0f, axis).toRotationMatrix();
    return m;
}

}  // namespace norvaso::bench
