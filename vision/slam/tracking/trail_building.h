#pragma once

// How the initialisers fill trails from a key frame's interest points: a trail started at a
// first-frame interest point, the update of a trail matched in a later frame, and the points of
// one frame placed on a known plane (the one-frame initialisers).

#include <TooN/se3.h>

#include <functional>
#include <memory>
#include <vector>

#include "vision/map/key_frame.h"
#include "vision/slam/slam_trail.h"

namespace ostrel {

// A key frame of its own for a result: a new index and record copied from `frame` (pixels
// shared), with feature records of its own, since matching marks the features it used.
std::shared_ptr<KeyFrame> ownKeyFrame(const KeyFrame& frame);

// A trail of interest point `index` of `frame`, not active. The descriptor is the frame's
// descriptor row (empty when the frame has none for it).
SlamTrail startTrail(const KeyFrameData& frame, int index);

// `trail` matched to interest point `index` of `frame` at descriptor distance `distance`.
void matchTrail(SlamTrail& trail, const KeyFrameData& frame, int index, int distance);

// Row `index` of the frame's descriptor layer; empty when there is none.
std::vector<unsigned char> descriptorRow(const KeyFrameData& frame, int index);

// One trail with a world point for each interest point of `frame` whose viewing ray, from the
// camera at `camFromWorld`, meets the world plane z = `planeZ` in front of the camera at most
// `maxDistance` away, where `inside` (when set) accepts the hit's (x, y). Interest points whose
// pixel does not unproject are skipped.
std::vector<std::shared_ptr<SlamTrail>> placeOnPlane(const KeyFrameData& frame, const TooN::SE3<float>& camFromWorld,
                                                     float planeZ, float maxDistance,
                                                     const std::function<bool(float, float)>& inside);

}  // namespace ostrel
