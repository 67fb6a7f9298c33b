#pragma once

#include <TooN/se3.h>

#include <cstdint>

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
};

}  // namespace ostrel
