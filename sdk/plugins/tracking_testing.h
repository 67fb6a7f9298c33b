#pragma once

// Helpers of the tracking record tests: Eigen in double precision as the independent reference
// for every matrix formula, engine target states made from poses, and a stand-in tracker.

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "sdk/foundation/matrix4.h"
#include "sdk/runtime/tracking_declarations.h"
#include "vision/imagetracking/target_state.h"

namespace norvaso::universal_sdk::testing {

constexpr double kPi = 3.14159265358979323846;

inline Eigen::Matrix4d toEigen(const sdk::Matrix4& m) {
    Eigen::Matrix4d e;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) e(r, c) = m[c * 4 + r];
    return e;
}

inline sdk::Matrix4 fromEigen(const Eigen::Matrix4d& e) {
    sdk::Matrix4 m;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) m[c * 4 + r] = static_cast<float>(e(r, c));
    return m;
}

// A rotation by `degrees` about a unit axis, as a 4 x 4 matrix.
inline Eigen::Matrix4d rotation(double degrees, const Eigen::Vector3d& axis) {
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.topLeftCorner<3, 3>() = Eigen::AngleAxisd(degrees * kPi / 180.0, axis).toRotationMatrix();
    return m;
}
inline Eigen::Matrix4d rx(double degrees) {
    return rotation(degrees, Eigen::Vector3d::UnitX());
}
inline Eigen::Matrix4d ry(double degrees) {
    return rotation(degrees, Eigen::Vector3d::UnitY());
}
inline Eigen::Matrix4d rz(double degrees) {
    return rotation(degrees, Eigen::Vector3d::UnitZ());
}

// A rigid pose: a turn about an axis (normalised here), then a translation.
inline Eigen::Matrix4d pose(double degrees, Eigen::Vector3d axis, const Eigen::Vector3d& t) {
    Eigen::Matrix4d m = rotation(degrees, axis.normalized());
    m.topRightCorner<3, 1>() = t;
    return m;
}

// Element-wise agreement within `tolerance` times the larger of 1 and the element's size.
inline ::testing::AssertionResult near(const sdk::Matrix4& actual, const Eigen::Matrix4d& expected,
                                       double tolerance = 2e-5) {
    const Eigen::Matrix4d a = toEigen(actual);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (std::abs(a(r, c) - expected(r, c)) >
                tolerance * std::max(1.0, std::abs(expected(r, c)))) {
                return ::testing::AssertionFailure()
                       << "element (" << r << ", " << c << "): " << a(r, c) << " against "
                       << expected(r, c) << "\nactual\n"
                       << a << "\nexpected\n"
                       << expected;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// An engine target state with the given pose and view; the rest describes a plain image target.
inline ostrel::TargetState targetState(const std::string& name, const Eigen::Matrix4d& targetPose,
                                       const Eigen::Matrix4d& view = Eigen::Matrix4d::Identity()) {
    ostrel::TargetState s;
    const sdk::Matrix4 m = fromEigen(targetPose), w = fromEigen(view);
    std::copy(m.get(), m.get() + 16, s.targetMatrix.begin());
    std::copy(w.get(), w.get() + 16, s.cameraMatrix.begin());
    s.isTracked = true;
    s.targetName = name;
    s.targetWidth = 200;
    s.targetHeight = 100;
    return s;
}

// The trackers only compare and hand back the addresses of their tracker; these are never used.
// Each index has a slot aligned as a tracker object would be.
inline const sdk::ImageTracker& fakeTracker(int index) {
    struct alignas(std::max_align_t) Slot {
        unsigned char bytes[sizeof(std::max_align_t)];
    };
    static Slot storage[8];
    return *reinterpret_cast<const sdk::ImageTracker*>(&storage[index]);
}

}  // namespace norvaso::universal_sdk::testing
