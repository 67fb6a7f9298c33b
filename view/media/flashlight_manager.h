#pragma once

#include <memory>

namespace norvaso::capture {
class CaptureDeviceStandIn;
}

namespace norvaso::view {

// Switches the torch of the default video camera (the first back camera, else the first
// camera) directly, apart from the engine's camera controls.
//
// A camera whose configuration lock cannot be taken is left alone: changing its torch without
// the lock is refused by the camera.
//
// Threads: any.
class NVFlashlightManager {
  public:
    bool isFlashlightAvailable() const;
    void setFlashlightEnabled(bool enabled);

  private:
    static std::shared_ptr<capture::CaptureDeviceStandIn> defaultVideoDevice();
};

}  // namespace norvaso::view
