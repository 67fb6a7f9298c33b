#pragma once

#include <cstdint>

namespace ostrel {

// One alignment of a glasses calibration: the tracked target's 4x4 matrix at the moment the
// user lined it up with the rectangle shown on the display, row by row (row r, column c at
// index 4r + c), and the rectangle's height in display pixels.
struct CalibrationData {
    double targetMatrix[16] = {};
    std::int32_t rectangleHeight = 0;
};

}  // namespace ostrel
