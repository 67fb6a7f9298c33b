#pragma once

// The vision engine's one output per step: which camera frame it belongs to, when it was made,
// the projection to draw with, every reporting target by dataset and name, the orientation of
// the instant-tracking plane while nothing is tracked, and the detected planes. A plain value,
// built by the engine's step, filled in part by plane detection, handed by reference to the
// engine's update callback and destroyed when the callback returns: receivers copy what they
// keep.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vision/imagetracking/target_state.h"
#include "vision/mapping/plane.h"

namespace ostrel {

struct State {
    // Units per second of timestampValue.
    static constexpr std::int32_t kTimescale = 1000000000;

    // The processed camera frame's id; -1 when the step processed no frame, when that id is 0,
    // or when `targets` is empty.
    std::int64_t frameId = -1;
    std::int64_t timestampValue = 0;  // wall clock of the step, nanoseconds since the epoch
    std::int32_t timestampTimescale = kTimescale;
    std::array<float, 16> projectionMatrix{};  // the camera model's OpenGL-style projection
    // The instant-tracking plane as [R t; 0 0 0 1], column-major; all zero unless valid.
    std::array<float, 16> instantPlaneMatrix{};
    // Set only while no dataset is active and the engine holds a device orientation.
    bool instantPlaneValid = false;
    // Dataset id -> unique target name -> the target's state.
    std::map<std::int64_t, std::map<std::string, TargetState>> targets;
    std::vector<Plane> planes;
};

}  // namespace ostrel
