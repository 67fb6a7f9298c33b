#pragma once

#include <string>

#include "sdk/runtime/calibration_manager.h"

namespace norvaso::universal_sdk {

// The stored form of a glasses calibration: one compact JSON object holding the four matrices,
// "left", "right", "leftProj" and "rightProj" (16 numbers each, row by row: row r, column c at
// index 4r + c), and the calibration target's "size".
class CalibrationFile {
public:
    CalibrationFile() = delete;

    static std::string toText(const sdk::StereoscopicCalibration& calibration, float targetSize);
    // Fills both outputs only from a complete text: a JSON object (comments allowed) whose four
    // matrices are arrays of exactly 16 finite numbers and whose "size" is a finite number.
    // Anything else gives false and leaves the outputs as they were.
    static bool fromText(const std::string& text, sdk::StereoscopicCalibration& calibration,
                         float& targetSize);
};

}  // namespace norvaso::universal_sdk
