#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "sdk/foundation/value_types.h"
#include "sdk/runtime/observable_parameter.h"

namespace norvaso::universal_sdk {

// The drawing surface and how the camera image maps onto it: the surface size, the angle
// between camera and surface, and the aspect-fill scaling derived from both and the camera
// frame size.
//
// The surface size and the angle are set on the render thread, the camera frame size arrives on
// the camera thread; each recomputation of the scaling reads all three under one lock, so the
// stored scaling always belongs to one consistent set of inputs. Handlers run after that lock is
// released.
class RuntimeParametersInternal {
public:
    RuntimeParametersInternal();

    sdk::Size<int> getSurfaceSize() const { return surfaceSize_.get(); }
    // Notifies the surface size, then recomputes the scaling when both sizes are known.
    void setSurfaceSize(sdk::Size<int> size);
    void addSurfaceSizeChangedHandler(unsigned long id,
                                      std::function<void(sdk::Size<int>)> handler);
    void removeSurfaceSizeChangedHandler(unsigned long id) { surfaceSize_.removeHandler(id); }

    // Fed from the camera parameters' frame size; it has no handlers of its own.
    void cameraFrameSizeChanged(sdk::Size<int> size);

    sdk::Scale2D<float> getCameraToSurfaceScaling() const { return scaling_.get(); }
    void addCameraToSurfaceScalingChangedHandler(
        unsigned long id, std::function<void(sdk::Scale2D<float>)> handler);
    void removeCameraToSurfaceScalingChangedHandler(unsigned long id) {
        scaling_.removeHandler(id);
    }

    float getCameraToSurfaceAngle() const { return angle_.get(); }
    // Degrees; 0, 90, 180 or 270 in use.
    void setCameraToSurfaceAngle(float degrees);
    void addCameraToSurfaceAngleChangedHandler(unsigned long id,
                                               std::function<void(float)> handler);
    void removeCameraToSurfaceAngleChangedHandler(unsigned long id) { angle_.removeHandler(id); }

private:
    using ScalingNotification = common_code::ObservableParameter<sdk::Scale2D<float>>::Notification;

    // Caller holds mutex_. Stores a new scaling when both sizes are positive and returns its
    // delivery, to be made once mutex_ is released.
    std::optional<ScalingNotification> recomputeScalingLocked();

    std::mutex mutex_;  // orders the writers; taken before any parameter's own mutex
    common_code::ObservableParameter<sdk::Size<int>> surfaceSize_;
    sdk::Size<int> cameraFrameSize_;
    common_code::ObservableParameter<sdk::Scale2D<float>> scaling_;
    common_code::ObservableParameter<float> angle_;
};

}  // namespace norvaso::universal_sdk
