#pragma once

namespace norvaso::sdk {

enum class CameraFocusMode : int {
    Once = 0,
    Continuous = 1,
    Off = 2,
};

}  // namespace norvaso::sdk
