#pragma once

// A camera pose as the statistics records hold it (recognition, map and object trackers,
// initialisers): translation x, y, z, then the rotation's unit quaternion w, x, y, z.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <vector>

#include "vision/optimization/rotation.h"

namespace ostrel {

inline std::vector<double> statisticsPose(const TooN::SE3<float>& pose) {
    const TooN::Matrix<3, 3, float>& R = pose.get_rotation().get_matrix();
    float rows[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rows[r * 3 + c] = R(r, c);
    float q[4];
    RotationMatrixToQuaternion(MatrixAdapter<const float, 3, 1>{rows}, q);
    const TooN::Vector<3, float>& t = pose.get_translation();
    return {t[0], t[1], t[2], q[0], q[1], q[2], q[3]};
}

}  // namespace ostrel
