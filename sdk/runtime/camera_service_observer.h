#pragma once

#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/runtime/service.h"

namespace norvaso::universal_sdk {

// Receives every camera frame that enters the runtime, on the camera thread. An observer that
// needs the pixels after the call calls addRequestor() on the frame and keeps a copy of it.
class CameraServiceObserver : public ServiceObserver {
public:
    virtual void newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) = 0;
};

}  // namespace norvaso::universal_sdk
