#pragma once

// Test support: residual functors shaped like the engine's pose and projection terms.

#include <cmath>

#include "vision/optimization/rotation.h"

namespace ostrel::testing {

// Pinhole reprojection of a fixed scene point; block 0 is the translation, block 1 the
// angle-axis rotation.
struct PoseReprojection {
    float point[3];
    float observed[2];
    float focal;

    template <typename T>
    bool operator()(T const* const* blocks, T* residuals) const {
        const T scenePoint[3] = {T(point[0]), T(point[1]), T(point[2])};
        T camera[3];
        AngleAxisRotatePoint(blocks[1], scenePoint, camera);
        for (int i = 0; i < 3; ++i) camera[i] += blocks[0][i];
        // Constants enter as plain numbers: a Jet times a number costs less than two Jets.
        residuals[0] = camera[0] * focal / camera[2] - observed[0];
        residuals[1] = camera[1] * focal / camera[2] - observed[1];
        return true;
    }
};

// One block of 7: angle-axis rotation, translation and a scale; the third residual is the
// image-plane direction of the point, through atan2.
struct ScaledPoseReprojection {
    float point[3];
    float observed[3];
    float focal;

    template <typename T>
    bool operator()(T const* const* blocks, T* residuals) const {
        using std::atan2;
        const T* pose = blocks[0];
        const T scenePoint[3] = {T(point[0]), T(point[1]), T(point[2])};
        T rotated[3];
        AngleAxisRotatePoint(pose, scenePoint, rotated);
        T camera[3];
        for (int i = 0; i < 3; ++i) camera[i] = pose[6] * rotated[i] + pose[3 + i];
        residuals[0] = T(focal) * camera[0] / camera[2] - T(observed[0]);
        residuals[1] = T(focal) * camera[1] / camera[2] - T(observed[1]);
        residuals[2] = atan2(camera[1], camera[0]) - T(observed[2]);
        return true;
    }
};

// Bundle-adjustment term: block 0 the scene point, block 1 the pose (angle-axis,
// translation).
struct PointPoseReprojection {
    float observed[2];
    float focal;

    template <typename T>
    bool operator()(T const* const* blocks, T* residuals) const {
        T camera[3];
        AngleAxisRotatePoint(blocks[1], blocks[0], camera);
        for (int i = 0; i < 3; ++i) camera[i] += blocks[1][3 + i];
        residuals[0] = T(focal) * camera[0] / camera[2] - T(observed[0]);
        residuals[1] = T(focal) * camera[1] / camera[2] - T(observed[1]);
        return true;
    }
};

}  // namespace ostrel::testing
