#pragma once

#include "sdk/foundation/matrix4.h"

namespace norvaso::sdk {
class CalibrationManager;
}

namespace norvaso::universal_sdk {
class HardwareConfiguration;
class ServiceManager;
}  // namespace norvaso::universal_sdk

namespace norvaso::sdk_render_core {

// The scene engine as the scene renderer reaches it; the scene engine implements it.
class Core3DEngineHost {
  public:
    virtual ~Core3DEngineHost() = default;
    // A screen touch is pending for this frame.
    virtual bool wasScreenTouched() const = 0;
    // The last touch (x, y), normalised 0 to 1 across the view, y downwards.
    virtual const float* getLastScreenTouchLocation() = 0;
    // 1 running, 2 paused.
    virtual int getRunState() const = 0;
    // The SDK object's calibration manager; null without an SDK object.
    virtual sdk::CalibrationManager* getCalibrationManager() = 0;
    virtual universal_sdk::ServiceManager& getServiceManager() = 0;
    virtual universal_sdk::HardwareConfiguration& getHardwareConfiguration() = 0;
    // The environment's current device orientation (column-major).
    virtual sdk::Matrix4 calculateOrientationMatrix() = 0;
};

}  // namespace norvaso::sdk_render_core
