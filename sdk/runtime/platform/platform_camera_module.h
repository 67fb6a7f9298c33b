#pragma once

#include <functional>

#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/foundation/value_types.h"
#include "sdk/runtime/camera_parameters.h"
#include "sdk/runtime/platform/platform_module.h"
#include "sdk/runtime/ring_buffer.h"

namespace norvaso::universal_sdk {
class UniversalCameraInterface;
}

namespace norvaso::sdk {

class NorvasoPlatformComponent;

// The platform camera's module: its frames and the camera parameters enter the runtime here,
// and the runtime drives the camera's life cycle through the handlers it installs.
//
// The operations that reach the camera interface do nothing before setCameraInterface; those
// that reach the camera parameters need them bound by the runtime (they throw
// std::logic_error otherwise).
class PlatformCameraModule : public PlatformModule {
public:
    explicit PlatformCameraModule(NorvasoPlatformComponent& component) : component_(component) {}

    // Must be overridden; the base body stores the pointer for the derived module to call.
    virtual void setCameraInterface(universal_sdk::UniversalCameraInterface* cameraInterface) = 0;
    virtual CameraParameters& getCameraParameters() { return cameraParameters_; }
    // The camera's life cycle; all do nothing in the base, which never calls a completion.
    virtual void doSetup() {}
    virtual void doStart(std::function<void(bool)> /*completion*/) {}
    virtual void doStop(std::function<void(bool)> /*completion*/) {}
    virtual void doTeardown() {}
    virtual void doEnableAsyncHandlers() {}
    virtual void doForceAsyncHandlersCancellation() {}

    // Connects the camera interface, then installs the six camera handlers.
    void doConnect() override;
    // Runs doConnect(), then binds `parameters` to the camera interface's internal parameters.
    // A platform module calls this from its connect() with the parameters it exposes.
    void doConnect(CameraParameters& parameters);
    // Disconnects the camera interface and empties the set-up, start and stop handlers. The
    // tear-down and the two asynchronous-handler handlers stay, so the runtime can still release
    // the camera after the platform has disconnected.
    void doDisconnect() override;

    // Tells the runtime that the platform camera was enabled or disabled.
    void setEnabled(bool enabled);
    void setCameraDataOutputHandler(std::function<void(ManagedCameraFrame&)> handler);
    void setFieldOfViewCorrectionHandler(std::function<float(float)> handler);
    // Keyed by this module's address: a second call replaces the first.
    void setFieldOfViewChangedHandler(std::function<void(float)> handler);
    void setCameraFrameSizeChangedHandler(std::function<void(const Size<int>&)> handler);
    // A ring buffer made, and kept, by the camera interface. Without an interface the wrapper
    // holds no buffer.
    RingBuffer createRingBuffer(unsigned int count);
    // The field of view corrected for the drawing surface, degrees.
    float getFieldOfView() const;
    // The platform's entry for every captured frame, on the caller's thread: the frame's colour
    // metadata first, then a copy of the frame.
    void notifyNewUnmanagedCameraFrame(const CameraFrame& frame) const;

    // Field-of-view conversions; `aspect` is width divided by height. Angles in radians.
    static float convertVerticalToHorizontalFieldOfView(float vertical, float aspect);
    static float convertHorizontalToVerticalFieldOfView(float horizontal, float aspect);
    // The same in degrees.
    static float convertVerticalToHorizontalFieldOfViewInDegrees(float vertical, float aspect);
    static float convertHorizontalToVerticalFieldOfViewInDegrees(float horizontal, float aspect);

protected:
    unsigned long handlerId() const { return reinterpret_cast<unsigned long>(this); }

    NorvasoPlatformComponent& component_;
    universal_sdk::UniversalCameraInterface* cameraInterface_ = nullptr;
    CameraParameters cameraParameters_;
};

inline void PlatformCameraModule::setCameraInterface(
    universal_sdk::UniversalCameraInterface* cameraInterface) {
    cameraInterface_ = cameraInterface;
}

}  // namespace norvaso::sdk
