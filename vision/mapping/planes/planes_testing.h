#pragma once

// Material of the plane-detection tests: synthetic clouds on known planes with noise, an OpenGL
// perspective projection written out, an instant target's state, and a guard that puts the
// default configuration back in force after a test selected the external-pose one.

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "vision/config/reconstruction.h"
#include "vision/imagetracking/target_state.h"
#include "vision/mapping/point_xyz.h"

namespace ostrel::testing {

// Points on a grid of `spacing` over the rectangle centre + s u + t v (|s| <= halfU, |t| <=
// halfV), each moved by uniform noise of up to `noise` along the normal u x v and up to `jitter`
// spacings in the plane.
inline void addPlanePoints(std::vector<Eigen::Vector3f>& cloud, const Eigen::Vector3f& centre, Eigen::Vector3f u,
                           Eigen::Vector3f v, float halfU, float halfV, float spacing, float noise, std::mt19937& rng,
                           float jitter = 0.3f) {
    u.normalize();
    v = (v - v.dot(u) * u).normalized();
    const Eigen::Vector3f n = u.cross(v);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (float s = -halfU; s <= halfU + 1e-6f; s += spacing)
        for (float t = -halfV; t <= halfV + 1e-6f; t += spacing)
            cloud.push_back(centre + (s + jitter * spacing * unit(rng)) * u + (t + jitter * spacing * unit(rng)) * v +
                            noise * unit(rng) * n);
}

// Uniform points in the box [lo, hi].
inline void addClutter(std::vector<Eigen::Vector3f>& cloud, const Eigen::Vector3f& lo, const Eigen::Vector3f& hi,
                       int count, std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < count; ++i)
        cloud.push_back(lo + (hi - lo).cwiseProduct(Eigen::Vector3f(unit(rng), unit(rng), unit(rng))));
}

inline std::vector<PointXYZ> asPoints(const std::vector<Eigen::Vector3f>& cloud) {
    std::vector<PointXYZ> points;
    points.reserve(cloud.size());
    for (const Eigen::Vector3f& p : cloud) points.push_back({p.x(), p.y(), p.z()});
    return points;
}

// The angle between two directions in degrees, sign ignored.
inline double angleDegrees(const Eigen::Vector3f& a, const Eigen::Vector3f& b) {
    const double c = std::abs(a.normalized().dot(b.normalized()));
    return std::acos(std::min(c, 1.0)) * 180.0 / 3.14159265358979323846;
}

// glFrustum-style projection of a camera looking down -z: vertical field of view 60 degrees,
// aspect 4:3, near 0.1, far 100; column-major.
inline std::array<float, 16> glPerspective() {
    const float f = 1.0f / std::tan(30.0f * 3.14159265f / 180.0f), aspect = 4.0f / 3.0f;
    const float n = 0.1f, far = 100.0f;
    std::array<float, 16> m{};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (far + n) / (n - far);
    m[11] = -1.0f;
    m[14] = 2.0f * far * n / (n - far);
    return m;
}

// The state of the instant target, tracked or not, with the camera-from-target pose [R t]
// written as the tracker of a growing instant map writes it: into the camera matrix, the target
// matrix the identity (column-major). `inTargetMatrix` writes it the other way round, as a
// tracker of a stored map does.
inline TargetState instantTarget(bool tracked, const Eigen::Matrix3f& R = Eigen::Matrix3f::Identity(),
                                 const Eigen::Vector3f& t = Eigen::Vector3f::Zero(), bool inTargetMatrix = false) {
    TargetState target;
    target.targetName = "instant";
    target.isTracked = tracked;
    std::array<float, 16> pose{}, identity{};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) pose[static_cast<std::size_t>(4 * c + r)] = R(r, c);
    for (int r = 0; r < 3; ++r) pose[static_cast<std::size_t>(12 + r)] = t[r];
    pose[15] = 1.0f;
    for (int i = 0; i < 4; ++i) identity[static_cast<std::size_t>(5 * i)] = 1.0f;
    target.targetMatrix = inTargetMatrix ? pose : identity;
    target.cameraMatrix = inTargetMatrix ? identity : pose;
    return target;
}

// Puts the configuration built from the defaults back in force when the test ends.
struct DefaultReconstructionConfiguration {
    DefaultReconstructionConfiguration() { recon::Reconstruction::_config.select(false); }
    ~DefaultReconstructionConfiguration() { recon::Reconstruction::_config.select(false); }
};

}  // namespace ostrel::testing
