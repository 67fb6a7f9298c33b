#pragma once

#include <TooN/TooN.h>

#include <cstdint>
#include <vector>

namespace ostrel {

// One measured descriptor of a map point as a tracking point carries it: the descriptor of the
// point's feature in one key frame, with where that key frame's camera was (its centre in world
// coordinates, -R^T t) and how it was turned (the rotation vector of its camera-to-world rotation
// R^T), the pyramid level and the keypoint orientation (degrees) of the measurement.
struct DescriptorWithWorldPos {
    std::vector<unsigned char> descriptor;
    TooN::Vector<3, float> worldPos = TooN::Zeros;
    TooN::Vector<3, float> rotation = TooN::Zeros;
    std::int32_t level = 0;
    float angle = 0.0f;
};

}  // namespace ostrel
