#pragma once

// Where a flat target lies in a camera image for a pose of its plane z = 1, and the fixed
// transform between the pose the patch tracker tracks and the pose it reports.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include "sdk/foundation/value_types.h"
#include "vision/compute/camera/camera_model.h"

namespace ostrel {

// The homography of `pose` that maps pixels of a width x height target image to pixels of
// `camera` (the target centred on the origin, its longer side 1 long).
TooN::Matrix<3, 3, float> targetToFrameHomography(const CameraModel_<float>& camera, const TooN::SE3<float>& pose,
                                                  int width, int height);

// The target's four corners (0, 0), (width, 0), (width, height), (0, height) mapped by that
// homography, each coordinate truncated to int: (min x, min y, max x - min x, max y - min y).
norvaso::sdk::Rectangle<int> calculateBoundingBox(const CameraModel_<float>& camera, const TooN::SE3<float>& pose,
                                                  int width, int height);

// F = [Rx(-pi) | (0, 0, 1)] with cos pi = -1 and sin pi = 8.742278e-8 (single precision): a flat
// target's reported pose is its tracked pose times F.
const TooN::SE3<float>& flatTargetTransform();
// F^-1 = [Rx(pi) | Rx(pi) (0, 0, -1)].
const TooN::SE3<float>& flatTargetTransformInverse();

}  // namespace ostrel
