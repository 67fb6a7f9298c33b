#pragma once

#include <functional>

#include "sdk/runtime/platform/platform_module.h"
#include "sdk/runtime/sensor_events.h"

namespace norvaso::universal_sdk {
class UniversalDeviceMotionInterface;
}

namespace norvaso::sdk {

// The platform's motion sensors. The runtime drives the rotation and orientation streams
// through the handlers this module installs into the device motion interface; the platform
// reports each event through the notify operations.
class PlatformDeviceMotionModule : public PlatformModule {
public:
    // The derived module stores the pointer in deviceMotionInterface_.
    virtual void setDeviceMotionInterface(
        universal_sdk::UniversalDeviceMotionInterface* deviceMotionInterface) = 0;
    // Each does nothing in the base; the base never calls a completion.
    virtual void doSetupRotationEventUpdates() {}
    virtual void doStartRotationEventUpdates(std::function<void(bool)> /*completion*/) {}
    virtual void doStopRotationEventUpdates(std::function<void(bool)> /*completion*/) {}
    virtual void doTeardownRotationEventUpdates() {}
    virtual void doSetupOrientationEventUpdates() {}
    virtual void doStartOrientationEventUpdates(std::function<void(bool)> /*completion*/) {}
    virtual void doStopOrientationEventUpdates(std::function<void(bool)> /*completion*/) {}
    virtual void doTeardownOrientationEventUpdates() {}

    // Installs the eight stream handlers, rotation first.
    void doConnect() override;
    // Empties the set-up, start and stop handlers of both streams. The tear-down handlers stay,
    // so the runtime can still release the sensors after the platform has disconnected.
    void doDisconnect() override;

    // The event goes on as a copy sharing its motion data; without an interface it is dropped.
    void notifyNewRotationEvent(DeviceRotationEvent event);
    void notifyNewOrientationEvent(DeviceOrientationEvent event);

protected:
    universal_sdk::UniversalDeviceMotionInterface* deviceMotionInterface_ = nullptr;
};

}  // namespace norvaso::sdk
