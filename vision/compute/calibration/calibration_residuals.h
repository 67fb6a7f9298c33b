#pragma once

// Residuals of the display calibration: a target point, already carried into the eye's frame,
// projected onto the display with one focal length and compared with where the user saw it.

#include "vision/optimization/rotation.h"

namespace ostrel {

// Blocks: translation t (3), angle-axis rotation w (3). With e = R(w) q + t (q dehomogenised),
// r = observed - (f0 e.xy / e.z + (cx0, cy0)).
struct ReprojectionErrorPoseTinyBaal {
    const float* intrinsics;  // f0, cx0, cy0
    float observed[2];
    float point[4];  // homogeneous

    template <typename T>
    bool operator()(T const* const* blocks, T* residuals) const {
        const T* translation = blocks[0];
        const T* rotation = blocks[1];
        const T q[3] = {T(point[0] / point[3]), T(point[1] / point[3]), T(point[2] / point[3])};
        T e[3];
        AngleAxisRotatePoint(rotation, q, e);
        for (int i = 0; i < 3; ++i) e[i] += translation[i];
        residuals[0] = T(observed[0]) - (T(intrinsics[0]) * e[0] / e[2] + T(intrinsics[1]));
        residuals[1] = T(observed[1]) - (T(intrinsics[0]) * e[1] / e[2] + T(intrinsics[2]));
        return true;
    }
};

// Blocks: f, cx, cy, s (one value each). A changed principal point moves the eye sideways and
// a changed focal length along its axis, each divided by s:
// p = q + ((cx0 - cx) / s, (cy0 - cy) / s, (f - f0) / s), r = observed - (f p.xy / p.z + (cx, cy)).
struct ReprojectionErrorIntrinsicsTinyBaal {
    const float* intrinsics;  // f0, cx0, cy0
    float observed[2];
    float point[4];  // homogeneous

    template <typename T>
    bool operator()(T const* const* blocks, T* residuals) const {
        const T& f = blocks[0][0];
        const T& cx = blocks[1][0];
        const T& cy = blocks[2][0];
        const T& s = blocks[3][0];
        const T x = T(point[0] / point[3]) + (T(intrinsics[1]) - cx) / s;
        const T y = T(point[1] / point[3]) + (T(intrinsics[2]) - cy) / s;
        const T z = T(point[2] / point[3]) + (f - T(intrinsics[0])) / s;
        residuals[0] = T(observed[0]) - (f * x / z + cx);
        residuals[1] = T(observed[1]) - (f * y / z + cy);
        return true;
    }
};

// Double-precision records of the same arguments.
struct ReprojectionErrorPose {
    const double* intrinsics;
    double observed[2];
    double point[4];
};

struct ReprojectionErrorIntrinsics {
    const double* intrinsics;
    double observed[2];
    double point[4];
};

}  // namespace ostrel
