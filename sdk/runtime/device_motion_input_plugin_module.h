#pragma once

#include <functional>

#include "sdk/runtime/guarded_handler.h"
#include "sdk/runtime/plugin_module.h"
#include "sdk/runtime/sensor_events.h"

namespace norvaso::sdk {

// A module through which a plug-in brings its own device-motion events into the runtime.
class DeviceMotionInputPluginModule : public PluginModule {
public:
    // Each replaces the stored handler (waiting for a call of the old one in flight); an empty
    // function clears it.
    void registerNotifyNewDeviceRotationEventHandler(
        std::function<void(DeviceRotationEvent)> handler);
    void registerNotifyNewDeviceOrientationEventHandler(
        std::function<void(DeviceOrientationEvent)> handler);

    // Pass a copy of the event (its motion data stays shared) to the handler when one is
    // installed.
    void notifyNewDeviceRotationEvent(DeviceRotationEvent event);
    void notifyNewDeviceOrientationEvent(DeviceOrientationEvent event);

private:
    universal_sdk::GuardedHandler<DeviceRotationEvent> rotationHandler_;
    universal_sdk::GuardedHandler<DeviceOrientationEvent> orientationHandler_;
};

}  // namespace norvaso::sdk
