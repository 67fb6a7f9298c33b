#pragma once

#include <functional>
#include <utility>

#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/runtime/guarded_handler.h"
#include "sdk/runtime/platform/platform_interface_lifecycle.h"

namespace norvaso::universal_sdk {

// The runtime's side of the platform camera, as the camera service uses it.
class PlatformCameraInterface : public PlatformInterfaceLifecycle {
public:
    virtual void enableAsyncHandlers() {}
    virtual void forceAsyncHandlersCancellation() {}
    // The managed frame goes back out to the platform after the camera service's observers.
    virtual void newCameraFrameAvailable(sdk::ManagedCameraFrame& /*frame*/) {}

    // Where the platform's frames go; the camera service installs it. Until then frames are
    // dropped. Returns once no frame is in the handler it replaced.
    void setNotifyNewUnmanagedCameraFrameHandler(std::function<void(sdk::CameraFrame)> handler) {
        unmanagedFrameHandler_.set(std::move(handler));
    }

protected:
    GuardedHandler<sdk::CameraFrame> unmanagedFrameHandler_;
};

}  // namespace norvaso::universal_sdk
