#pragma once

#include <functional>

#include "sdk/runtime/guarded_handler.h"
#include "sdk/runtime/platform/platform_interface_lifecycle.h"
#include "sdk/runtime/sensor_events.h"

namespace norvaso::universal_sdk {

// The runtime's side of the platform's motion sensors. It serves two kinds of events, rotation
// and orientation, each with its own set-up, start, stop and tear-down; the single-facility
// lifecycle slots throw std::runtime_error.
class PlatformDeviceMotionInterface : public PlatformInterfaceLifecycle {
public:
    void setup() override;
    void start(std::function<void(bool)> completion) override;
    void update() override;
    void beginRender() override;
    void endRender() override;
    void stop(std::function<void(bool)> completion) override;
    void teardown() override;

    virtual void setupRotationEventUpdates() = 0;
    virtual void startRotationEventUpdates(std::function<void(bool)> completion) = 0;
    virtual void stopRotationEventUpdates(std::function<void(bool)> completion) = 0;
    virtual void teardownRotationEventUpdates() = 0;
    virtual void setupOrientationEventUpdates() = 0;
    virtual void startOrientationEventUpdates(std::function<void(bool)> completion) = 0;
    virtual void stopOrientationEventUpdates(std::function<void(bool)> completion) = 0;
    virtual void teardownOrientationEventUpdates() = 0;

    // Where the events go; the device motion service installs them. Until then events are
    // dropped. Each returns once no event is in the handler it replaced.
    void setNotifyNewRotationEventHandler(std::function<void(sdk::DeviceRotationEvent)> handler);
    void setNotifyNewOrientationEventHandler(
        std::function<void(sdk::DeviceOrientationEvent)> handler);

protected:
    GuardedHandler<sdk::DeviceRotationEvent> rotationEventHandler_;
    GuardedHandler<sdk::DeviceOrientationEvent> orientationEventHandler_;
};

}  // namespace norvaso::universal_sdk
