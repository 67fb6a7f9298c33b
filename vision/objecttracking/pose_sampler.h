#pragma once

// Camera poses that look at an object from viewpoints spread over a sphere around it (a spherical
// Fibonacci lattice between two polar angle bounds), for producing training views of the object.
// Every pose is upright: the world's +z axis points up in the image. Each may be perturbed by a
// random roll about the viewing axis, a random change of distance and a random image position of
// the centre, all drawn from the process-wide NVRandGen engine (seed it for reproducible runs).
//
// Threads: samplePoses advances the shared engine; concurrent callers (or other users of the
// engine) interleave their draws, so reproducibility needs a single drawing thread.

#include <cstdint>
#include <vector>

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include "vision/compute/camera/camera_model.h"

namespace ostrel {

class PoseSampler {
public:
    // Point the cameras look at, in world coordinates.
    TooN::Vector<3, float> center = TooN::Zeros;
    // Camera distance from the centre; also the unit of the depth noise and the object radius of
    // placement mode 2.
    float distance = 1.0f;
    // Multiplies the distance when placing the cameras.
    float distanceFactor = 1.0f;
    // Number of viewpoints; 0 makes none, a negative count is refused.
    std::int32_t sampleCount = 0;
    // Half width in degrees of the random roll about the viewing axis; 0 or less: no roll.
    float rollNoise = 0.0f;
    // Half width of the random depth change as a fraction of the distance; 0 or less: none.
    float depthNoise = 0.0f;
    // 1: random image position of the centre; 2: the same, kept one apparent object radius from
    // the image border; other values: the centre stays on the optical axis.
    std::int32_t placementMode = 0;
    // Projection, unprojection and image size of placement modes 1 and 2.
    CameraModel_<float> camera;
    // Polar angle bounds in degrees: viewpoints run from the one at angle a from the -z pole to
    // the one at angle b.
    float firstAngleBound = 0.0f;
    float secondAngleBound = 180.0f;

    // Replaces poses with one camera-from-world pose per viewpoint, in viewpoint order (none when
    // an angle bound is not a finite number). Returns false, leaving poses empty and the random
    // engine untouched, for settings that can only give meaningless poses: a negative sample
    // count, or placement with a camera whose focal lengths are not finite and non-zero or whose
    // principal point is not finite.
    bool samplePoses(std::vector<TooN::SE3<float>>& poses) const;

    // The upright camera-from-world pose of a camera at cameraPosition looking along its +z axis
    // at target: image-down (+y) is the world's -z for a horizontal view. Straight up gives the
    // identity rotation, straight down the rotation with rows (0, 1, 0), (1, 0, 0), (0, 0, -1).
    TooN::SE3<float> calcUpwardPoseFromCamPosAndDirection(const TooN::Vector<3, float>& cameraPosition,
                                                          const TooN::Vector<3, float>& target) const;

private:
    void addRoll(std::vector<TooN::SE3<float>>& poses) const;
    void addDepthChange(std::vector<TooN::SE3<float>>& poses) const;
    void placeCenter(std::vector<TooN::SE3<float>>& poses) const;
};

}  // namespace ostrel
