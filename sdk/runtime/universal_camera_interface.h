#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/foundation/value_types.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/guarded_handler.h"
#include "sdk/runtime/platform/platform_camera_interface.h"
#include "sdk/runtime/ring_buffer_internal.h"

namespace norvaso::sdk {
class NorvasoPlatformComponent;
}

namespace norvaso::universal_sdk {

// The bridge between the platform camera module and the runtime. The module installs its
// operations as handlers when it connects; the runtime calls the lifecycle slots, which call
// those handlers. Frames and their metadata come in from the module on the camera thread and
// keep the camera parameters up to date, including the field of view corrected for the drawing
// surface.
//
// A start or stop without an installed handler does nothing and its completion is never called.
class UniversalCameraInterface : public PlatformCameraInterface {
public:
    using CompletionHandler = std::function<void(std::function<void(bool)>)>;

    explicit UniversalCameraInterface(sdk::NorvasoPlatformComponent& component);
    ~UniversalCameraInterface() override;

    void setup() override;
    void start(std::function<void(bool)> completion) override;
    void stop(std::function<void(bool)> completion) override;
    void teardown() override;
    void enableAsyncHandlers() override;
    void forceAsyncHandlersCancellation() override;
    // Calls the platform-camera-module data output handler, then the camera data output handler.
    void newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) override;

    CameraParametersInternal& getInternalCameraParameters() { return internalCameraParameters_; }

    // Follows the runtime parameters' scaling and angle, keyed by this object's address; both
    // handlers run at once with the current values.
    void connect();
    void disconnect();

    // The camera module's entry for every frame: the metadata first, then the frame.
    void notifyNewCameraFrame(sdk::CameraFrame frame);
    void evaluateNewFrameMetaData(const sdk::ColorCameraFrameMetadata& metadata);

    void platformCameraModuleChangedEnabledState(bool enabled);

    // Replaces (and so destroys) the buffer made before.
    RingBufferInternal* createRingBufferInternal(unsigned int capacity);

    // g(f) = 2 atan(tan(f / 2) / sy) with sy the current vertical camera-to-surface scaling, in
    // degrees. Without a scaling (sy 0 or less: no surface yet) the field of view is returned
    // unchanged.
    std::function<float(float)> getDefaultCameraFieldOfViewCorrectionHandler();

    // The vertical field of view when camera and surface are upright to each other (angle 0 or
    // 180); otherwise the value unchanged.
    float rotateFieldOfView(sdk::Size<int> frameSize, float horizontalFieldOfView) const;

    // Installed on the runtime parameters by connect().
    void cameraToSurfaceScalingChanged(sdk::Scale2D<float> scale);
    void cameraToSurfaceAngleChanged(float angle);

    void setPlatformCameraModuleDataOutputHandler(
        std::function<void(sdk::ManagedCameraFrame&)> handler);
    void setCameraDataOutputHandler(std::function<void(sdk::ManagedCameraFrame&)> handler);
    // Must stay installed: with an empty one the next field-of-view evaluation throws
    // std::bad_function_call.
    void setFieldOfViewCorrectionHandler(std::function<float(float)> handler);
    void setSetupHandler(std::function<void()> handler);
    void setStartHandler(CompletionHandler handler);
    void setStopHandler(CompletionHandler handler);
    void setTeardownHandler(std::function<void()> handler);
    void setEnableAsyncCameraHandlers(std::function<void()> handler);
    void setForceAsyncHandlersCancellation(std::function<void()> handler);
    void setPlatformCameraChangedEnabledStateHandler(std::function<void(bool)> handler);

private:
    float defaultFieldOfViewCorrection(float fieldOfView) const;
    float currentAngle() const;
    // Turns the horizontal field of view into the corrected one for a frame of `frameSize` and
    // stores it in the camera parameters (their handlers run).
    void updateCorrectedFieldOfView(sdk::Size<int> frameSize);
    unsigned long handlerId() const { return reinterpret_cast<unsigned long>(this); }

    sdk::NorvasoPlatformComponent& component_;
    CameraParametersInternal internalCameraParameters_;
    sdk::ColorCameraFrameMetadata lastFrameMetadata_;

    // The scaling and angle arrive on the render thread (or the camera thread, when a new frame
    // size changes the scaling) and are read on both, as is the correction handler.
    mutable std::mutex stateMutex_;
    sdk::Scale2D<float> cameraToSurfaceScaling_{0.0f, 0.0f};
    float cameraToSurfaceAngle_ = 0.0f;
    float correctedFieldOfView_ = -1.0f;
    std::function<float(float)> fieldOfViewCorrectionHandler_;

    // The platform's handlers are installed on the main thread and called on the camera,
    // render and platform threads: a replacement returns once no call is left in the old one.
    GuardedHandler<sdk::ManagedCameraFrame&> platformCameraModuleDataOutputHandler_;
    GuardedHandler<sdk::ManagedCameraFrame&> cameraDataOutputHandler_;
    std::unique_ptr<RingBufferInternal> ringBuffer_;
    GuardedHandler<> setupHandler_;
    GuardedHandler<std::function<void(bool)>> startHandler_;
    GuardedHandler<std::function<void(bool)>> stopHandler_;
    GuardedHandler<> teardownHandler_;
    GuardedHandler<> forceAsyncHandlersCancellationHandler_;
    GuardedHandler<> enableAsyncHandlersHandler_;
    GuardedHandler<bool> enabledStateHandler_;
};

}  // namespace norvaso::universal_sdk
