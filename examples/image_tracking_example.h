#pragma once

// Image tracking through the tracker manager: a target collection resource naming a
// photograph (the engine makes its image-target dataset of the picture) and an image tracker
// on it; then the render loop shows the camera the sequence in which the photograph slides out
// of view, one camera frame per render frame. The camera holds the first picture until the
// target is recognised (recognition runs on the vision pool beside the loop).
//
// Prints per render frame the tracker's new, tracked and lost targets, each tracked one with
// its corner error against the sequence's truth, and the frame's time; writes annotated frames
// (green: truth, red: tracked) into `framesFolder`, and the AR view of every render frame as the
// scene renderer draws it (ar_view.h: the camera picture, and on the tracked target a billboard
// with a box occluder before it). Passes when the target was recognised
// within kMaxHeldFrames render frames, tracked within kMaxCornerErrorPx RMS over the frames
// that show it whole, and lost as it left the view.

#include <filesystem>

#include "examples/example_material.h"
#include "examples/example_part.h"
#include "examples/example_sdk.h"

namespace example {

constexpr long kMaxHeldFrames = 150;
constexpr double kMaxCornerErrorPx = 2.0;

PartResult runImageTracking(ExampleSdk& sdk, const LeavingSequence& sequence,
                            const std::filesystem::path& framesFolder);

}  // namespace example
