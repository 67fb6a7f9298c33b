#pragma once

#include <functional>
#include <utility>

#include "sdk/runtime/guarded_handler.h"
#include "sdk/runtime/platform/platform_device_motion_interface.h"

namespace norvaso::universal_sdk {

// The bridge between the platform's device-motion module and the device motion service. The
// module installs one handler per operation when it connects; an operation without its handler
// does nothing, and a start or stop then never calls its completion. Handlers are installed and
// called on different threads: a replacement returns once no call is left in the handler it
// replaced.
class UniversalDeviceMotionInterface : public PlatformDeviceMotionInterface {
public:
    using CompletionHandler = std::function<void(std::function<void(bool)>)>;

    void setupRotationEventUpdates() override;
    void startRotationEventUpdates(std::function<void(bool)> completion) override;
    void stopRotationEventUpdates(std::function<void(bool)> completion) override;
    void teardownRotationEventUpdates() override;
    void setupOrientationEventUpdates() override;
    void startOrientationEventUpdates(std::function<void(bool)> completion) override;
    void stopOrientationEventUpdates(std::function<void(bool)> completion) override;
    void teardownOrientationEventUpdates() override;

    void setRotationEventUpdatesSetupHandler(std::function<void()> handler);
    void setRotationEventUpdatesStartHandler(CompletionHandler handler);
    void setRotationEventUpdatesStopHandler(CompletionHandler handler);
    void setRotationEventUpdatesTeardownHandler(std::function<void()> handler);
    void setOrientationEventUpdatesSetupHandler(std::function<void()> handler);
    void setOrientationEventUpdatesStartHandler(CompletionHandler handler);
    void setOrientationEventUpdatesStopHandler(CompletionHandler handler);
    void setOrientationEventUpdatesTeardownHandler(std::function<void()> handler);

    // Called by the platform's module on its sensor thread. The event goes on as a copy that
    // shares its motion data, or is dropped while no handler is installed.
    void notifyNewRotationEvent(sdk::DeviceRotationEvent event);
    void notifyNewOrientationEvent(sdk::DeviceOrientationEvent event);
    // The same for a module that keeps its event between samples: the event is moved on when a
    // handler is installed and left with the caller otherwise, whose next sample may then reuse
    // its matrix. Returns whether the event went on.
    bool offerRotationEvent(sdk::DeviceRotationEvent& event) {
        return rotationEventHandler_(std::move(event));
    }
    bool offerOrientationEvent(sdk::DeviceOrientationEvent& event) {
        return orientationEventHandler_(std::move(event));
    }

private:
    GuardedHandler<> rotationSetupHandler_;
    GuardedHandler<std::function<void(bool)>> rotationStartHandler_;
    GuardedHandler<std::function<void(bool)>> rotationStopHandler_;
    GuardedHandler<> rotationTeardownHandler_;
    GuardedHandler<> orientationSetupHandler_;
    GuardedHandler<std::function<void(bool)>> orientationStartHandler_;
    GuardedHandler<std::function<void(bool)>> orientationStopHandler_;
    GuardedHandler<> orientationTeardownHandler_;
};

}  // namespace norvaso::universal_sdk
