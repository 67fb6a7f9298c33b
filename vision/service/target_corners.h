#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <array>

#include "vision/compute/camera/camera_model.h"
#include "vision/imagetracking/patch/pose_homography.h"
#include "vision/imagetracking/target_state.h"

namespace ostrel {

// Where a flat image target of the engine's state lies in the processed frame seen through
// `camera`: its corners (0, 0), (W, 0), (W, H), (0, H) in pixels. The state's camera matrix times
// its target matrix is the reported pose, the tracked pose turned over (flatTargetTransform).
inline std::array<TooN::Vector<2, float>, 4> flatTargetCorners(const TargetState& state,
                                                               const CameraModel_<float>& camera) {
    TooN::Matrix<4, 4, float> c, t;
    for (int col = 0; col < 4; ++col) {
        for (int r = 0; r < 4; ++r) {
            c(r, col) = state.cameraMatrix[static_cast<std::size_t>(4 * col + r)];
            t(r, col) = state.targetMatrix[static_cast<std::size_t>(4 * col + r)];
        }
    }
    const TooN::Matrix<4, 4, float> m = c * t;
    const TooN::SE3<float> reported(TooN::SO3<float>(m.slice<0, 0, 3, 3>()), TooN::makeVector(m(0, 3), m(1, 3), m(2, 3)));
    const TooN::Matrix<3, 3, float> h = targetToFrameHomography(camera, reported * flatTargetTransformInverse(),
                                                                state.targetWidth, state.targetHeight);
    const float w = static_cast<float>(state.targetWidth), hh = static_cast<float>(state.targetHeight);
    const float in[4][2] = {{0, 0}, {w, 0}, {w, hh}, {0, hh}};
    std::array<TooN::Vector<2, float>, 4> corners;
    for (std::size_t k = 0; k < 4; ++k) {
        const TooN::Vector<3, float> p = h * TooN::makeVector(in[k][0], in[k][1], 1.0f);
        corners[k] = TooN::makeVector(p[0] / p[2], p[1] / p[2]);
    }
    return corners;
}

}  // namespace ostrel
