#pragma once

// Where the trackers' reports appear in the example's camera frames: points of a tracked
// item's own coordinates through its matrix, projected by the camera model of the frames.

#include <array>

#include "examples/example_material.h"
#include "sdk/foundation/matrix4.h"
#include "sdk/foundation/value_types.h"

namespace example {

// The pixel of `point` (model coordinates) under `modelView`; the SDK's camera looks down -z
// with y up.
std::array<float, 2> projected(const norvaso::sdk::Matrix4& modelView, float x, float y, float z);

// An image target's corners (0, 0), (W, 0), (W, H), (0, H) of its picture of `size`, by its
// adjusted model-view matrix (target coordinates: centred, the longer side 1, in the x-z plane
// with the picture's rows along +z).
Corners imageTargetCorners(const norvaso::sdk::Matrix4& adjustedModelView, norvaso::sdk::Size<int> size);

bool wholeInView(const Corners& corners);

double rmsCornerError(const Corners& a, const Corners& b);

}  // namespace example
