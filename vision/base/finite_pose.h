#pragma once

#include <TooN/se3.h>

#include <cmath>

namespace ostrel {

// Whether every entry of the pose's rotation and translation is a finite number. Poses that
// enter from outside a component (a platform's pose, a recognition result) are checked with it:
// one NaN spreads into everything computed from them.
inline bool isFinitePose(const TooN::SE3<float>& pose) {
    const TooN::Matrix<3, 3, float>& R = pose.get_rotation().get_matrix();
    const TooN::Vector<3, float>& t = pose.get_translation();
    for (int r = 0; r < 3; ++r) {
        if (!std::isfinite(t[r])) return false;
        for (int c = 0; c < 3; ++c) {
            if (!std::isfinite(R(r, c))) return false;
        }
    }
    return true;
}

}  // namespace ostrel
