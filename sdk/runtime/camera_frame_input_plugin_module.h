#pragma once

#include <atomic>
#include <functional>

#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/error.h"
#include "sdk/runtime/camera_focus_mode.h"
#include "sdk/runtime/guarded_handler.h"
#include "sdk/runtime/plugin_module.h"

namespace norvaso::sdk {

// A module through which a plug-in brings its own camera frames (for example from the
// platform's world tracking) into the runtime. The derived module reports through the notify
// operations; the runtime and the platform component install the handlers that receive them.
class CameraFrameInputPluginModule : public PluginModule {
public:
    explicit CameraFrameInputPluginModule(bool requestsCameraFrameRendering)
        : requestsCameraFrameRendering_(requestsCameraFrameRendering) {}

    virtual void onCameraReleased() = 0;
    virtual void onCameraReleaseFailed(const Error& error) = 0;
    virtual void pauseCameraFrameUpdates() { cameraFrameUpdatesPaused_.store(true); }
    virtual void resumeCameraFrameUpdates() { cameraFrameUpdatesPaused_.store(false); }
    // A module that cannot focus answers error 1000.
    virtual CallStatus setFocusMode(CameraFocusMode mode);

    // Each replaces the stored handler (waiting for a call of the old one in flight); an empty
    // function clears it.
    void registerOnPluginCameraReleasedHandler(std::function<void()> handler);
    void registerNotifyNewUnmanagedCameraFrameHandler(
        std::function<void(const CameraFrame&)> handler);
    void registerCameraToSurfaceAngleChangedHandler(std::function<void(float)> handler);
    void registerOnPluginCameraErrorHandler(std::function<void(const Error&)> handler);

    // Each calls its handler when one is installed and does nothing otherwise.
    void notifyNewUnmanagedCameraFrameToSDK(const CameraFrame& frame);
    void notifyPluginCameraReleased();
    void setCameraToSurfaceAngle(float degrees);
    void onPluginCameraError(const Error& error);

    // When true, adding the plug-in makes the runtime run its camera service for these frames.
    bool requestsCameraFrameRendering() const { return requestsCameraFrameRendering_; }

protected:
    bool areCameraFrameUpdatesPaused() const { return cameraFrameUpdatesPaused_.load(); }

private:
    bool requestsCameraFrameRendering_;
    std::atomic<bool> cameraFrameUpdatesPaused_{false};
    // Installed by the runtime and the component, called on the plug-in's threads.
    universal_sdk::GuardedHandler<> cameraReleasedHandler_;
    universal_sdk::GuardedHandler<const CameraFrame&> newUnmanagedFrameHandler_;
    universal_sdk::GuardedHandler<float> cameraToSurfaceAngleHandler_;
    universal_sdk::GuardedHandler<const Error&> cameraErrorHandler_;
};

}  // namespace norvaso::sdk
