#pragma once

namespace norvaso::sdk {

// What a camera-selection request asks for, as the platform layer reads it.
enum class CameraResolution : int {
    SD_640x480 = 0,
    HD_1280x720 = 1,
    FULL_HD_1920x1080 = 2,
    AUTO = 3,
};

enum class CameraFramerate : int {
    FULL_30 = 0,
    FULL_60 = 1,
    AUTO = 2,
};

// 1 lets the platform choose the nearest format; any other value asks for the exact one.
enum class CameraResolutionMatchMode : int {
    EXACT = 0,
    AUTOMATIC = 1,
};

inline bool isAutomaticResolutionMatch(CameraResolutionMatchMode mode) {
    return mode == CameraResolutionMatchMode::AUTOMATIC;
}

}  // namespace norvaso::sdk
