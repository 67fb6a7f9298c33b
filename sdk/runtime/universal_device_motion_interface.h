#pragma once

#include <functional>

#include "sdk/runtime/platform_device_motion_interface.h"

namespace norvaso::universal_sdk {

// The bridge between the platform's device-motion module and the device motion service. The
// module installs one handler per operation when it connects; an operation without its handler
// does nothing, and a start or stop then never calls its completion.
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

private:
    std::function<void()> rotationSetupHandler_;
    CompletionHandler rotationStartHandler_;
    CompletionHandler rotationStopHandler_;
    std::function<void()> rotationTeardownHandler_;
    std::function<void()> orientationSetupHandler_;
    CompletionHandler orientationStartHandler_;
    CompletionHandler orientationStopHandler_;
    std::function<void()> orientationTeardownHandler_;
};

}  // namespace norvaso::universal_sdk
