#pragma once

#include "sdk/runtime/sensor_events.h"
#include "sdk/runtime/service.h"

namespace norvaso::universal_sdk {

// Receives the device's rotation and orientation events. Both do nothing unless overridden.
class DeviceMotionServiceObserver : public ServiceObserver {
public:
    virtual void deviceRotationEventAvailable(const sdk::DeviceRotationEvent& /*event*/) {}
    virtual void deviceOrientationEventAvailable(const sdk::DeviceOrientationEvent& /*event*/) {}
};

}  // namespace norvaso::universal_sdk
