#pragma once

#include <TooN/se3.h>

#include <cstdint>
#include <memory>

#include "vision/base/image.h"

namespace ostrel {

// The outcome of localising a camera frame against a map collection.
struct Result3D {
    bool found = false;  // a pose was accepted
    // The map of the collection the frame was classified to; -1 when none was chosen.
    std::int32_t mapIndex = -1;
    TooN::SE3<float> pose;  // camera from world, in that map's coordinates
    std::int64_t runTime = 0;
    std::int32_t matchCount = 0;
    float inlierRatio = 0.0f;
    float matchRatio = 0.0f;  // matches per frame feature point used
    // The picture the pose was found on (a grey copy of the frame's level 0), set only when a
    // pose was found. The tracker started from the find judges the find on it: the camera has
    // moved on by the time the tracker sees its first frame.
    std::shared_ptr<const Image<unsigned char>> foundOn;
};

}  // namespace ostrel
