#pragma once

#include <functional>

#include "sdk/runtime/plugin_module.h"
#include "sdk/runtime/sensor_events.h"

namespace norvaso::sdk {

// A module through which a plug-in brings its own device-motion events into the runtime.
class DeviceMotionInputPluginModule : public PluginModule {
public:
    // Each replaces the stored handler; an empty function clears it.
    void registerNotifyNewDeviceRotationEventHandler(
        std::function<void(DeviceRotationEvent)> handler);
    void registerNotifyNewDeviceOrientationEventHandler(
        std::function<void(DeviceOrientationEvent)> handler);

    // Pass a copy of the event (its motion data stays shared) to the handler when one is
    // installed.
    void notifyNewDeviceRotationEvent(DeviceRotationEvent event);
    void notifyNewDeviceOrientationEvent(DeviceOrientationEvent event);

private:
    std::function<void(DeviceRotationEvent)> rotationHandler_;
    std::function<void(DeviceOrientationEvent)> orientationHandler_;
};

}  // namespace norvaso::sdk
