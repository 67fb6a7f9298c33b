#pragma once

// Instant tracking through the tracker manager on the rendered floor: an instant tracker with
// plane detection (the vision engine serves it, since this host has no platform-assisted
// tracking), the device's rotation given by the true camera of each rendered frame as motion
// sensors would give it. After the first frame the tracker is asked to start tracking; the
// camera then moves along its path, one camera frame per render frame.
//
// Prints per render frame the tracker's state changes, the instant target's reports and the
// planes the engine reports (new, tracked, lost) with the frame's time; writes annotated
// frames (red: a grid of one unit on the tracked ground plane, blue: plane hulls) into
// `framesFolder`. Passes when the tracker reached Tracking and the target was tracked; planes
// are printed, not required (along this short path the engine may detect none).

#include <filesystem>

#include "examples/example_material.h"
#include "examples/example_part.h"
#include "examples/example_sdk.h"

namespace example {

PartResult runInstantTracking(ExampleSdk& sdk, const FloorSequence& sequence,
                              const std::filesystem::path& framesFolder);

}  // namespace example
