#pragma once

#include <TooN/TooN.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// What a tracker reports of its target to the engine's state for one frame: where the target is,
// whether it is tracked, and the target's description copied from its model. A plain record,
// written by the tracker on the engine's processing thread and copied from there.
struct TargetState {
    std::array<float, 16> targetMatrix{};  // 4 x 4, column-major
    std::array<float, 16> cameraMatrix{};  // 4 x 4, column-major
    bool isTracked = false;
    bool isRecognized = false;
    std::int32_t serialNumber = 0;
    float scale = 1.0f;
    std::int32_t targetWidth = -1;
    std::int32_t targetHeight = -1;
    bool extended = false;
    bool colorInvariant = false;
    std::int32_t physicalHeight = -1;  // -1: not given
    std::string targetName;
    std::vector<std::uint8_t> thumbnail;  // the model's byte list
    std::array<TooN::Vector<3, float>, 2> boundingBox = {TooN::Zeros, TooN::Zeros};
    std::int32_t targetType = 0;  // 0 planar, 1 cylinder
    double baseCircumference = 1.0;
    double topCircumference = 1.0;
    std::int32_t quality = -1;  // -1: none
};

}  // namespace ostrel
