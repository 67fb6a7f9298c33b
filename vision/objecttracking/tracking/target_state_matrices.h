#pragma once

// The two matrices an object tracker's state reports once it has a pose.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <array>
#include <cstddef>

#include "vision/imagetracking/target_state.h"

namespace ostrel {

// Column-major 4 x 4 of a pose, last row (0, 0, 0, 1).
inline std::array<float, 16> columnMajor(const TooN::SE3<float>& pose) {
    const TooN::Matrix<3, 3, float>& R = pose.get_rotation().get_matrix();
    const TooN::Vector<3, float>& t = pose.get_translation();
    std::array<float, 16> m{};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) m[static_cast<std::size_t>(4 * c + r)] = R(r, c);
    for (int r = 0; r < 3; ++r) m[static_cast<std::size_t>(12 + r)] = t[r];
    m[15] = 1.0f;
    return m;
}

// Without a platform pose: the object's pose and an identity camera. With the platform's camera
// pose E: the object relative to it (E^-1 P) and E itself, so that the renderer can place both.
inline void setTargetMatrices(TargetState& state, const TooN::SE3<float>& pose, const TooN::SE3<float>* external) {
    if (external != nullptr) {
        state.targetMatrix = columnMajor(external->inverse() * pose);
        state.cameraMatrix = columnMajor(*external);
    } else {
        state.targetMatrix = columnMajor(pose);
        state.cameraMatrix = columnMajor(TooN::SE3<float>());
    }
}

}  // namespace ostrel
