#pragma once

namespace norvaso::sdk {

// How the interface is turned, as an angle in degrees (the scene engine uses -90, 0, 90 and
// 180). 181 means not yet known.
enum class InterfaceOrientation : int {};

// How a pair of see-through glasses shows its two pictures: on the whole display, or on the
// two halves of one display side by side.
enum StereoscopicDisplayType : int {
    StereoscopicDisplayFull = 0,
    StereoscopicDisplaySideBySide = 1,
};

// The four alignments of a glasses calibration: each eye near and far.
enum CalibrationStep : int {
    CalibrationStepLeftNear = 0,
    CalibrationStepRightNear = 1,
    CalibrationStepLeftFar = 2,
    CalibrationStepRightFar = 3,
};

}  // namespace norvaso::sdk

namespace norvaso::universal_sdk {

// Which eye of a stereo display a picture is for: the left or the right half.
enum class EyePosition : int {
    Left = 0,
    Right = 1,
};

}  // namespace norvaso::universal_sdk
