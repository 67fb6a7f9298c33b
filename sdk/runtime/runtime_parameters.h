#pragma once

#include <functional>

#include "sdk/foundation/value_types.h"

namespace norvaso::universal_sdk {
class RuntimeParametersInternal;
}

namespace norvaso::sdk {

// The runtime parameters (surface size, camera-to-surface scaling and angle) as a platform
// module and the plug-ins see them: a forwarder to the runtime's internal object, bound once by
// the runtime before any module connects. Using it unbound throws std::logic_error.
class RuntimeParameters {
public:
    RuntimeParameters() = default;

    Size<int> getSurfaceSize() const;
    void addSurfaceSizeChangedHandler(unsigned long id, std::function<void(Size<int>)> handler);
    void removeSurfaceSizeChangedHandler(unsigned long id);

    Scale2D<float> getCameraToSurfaceScaling() const;
    void addCameraToSurfaceScalingChangedHandler(unsigned long id,
                                                 std::function<void(Scale2D<float>)> handler);
    void removeCameraToSurfaceScalingChangedHandler(unsigned long id);

    float getCameraToSurfaceAngle() const;
    void addCameraToSurfaceAngleChangedHandler(unsigned long id,
                                               std::function<void(float)> handler);
    void removeCameraToSurfaceAngleChangedHandler(unsigned long id);

    void setInternalRuntimeParameters(universal_sdk::RuntimeParametersInternal* internal) {
        internal_ = internal;
    }
    // Null until bound.
    universal_sdk::RuntimeParametersInternal* getInternalRuntimeParameters() const { return internal_; }

private:
    universal_sdk::RuntimeParametersInternal& bound() const;

    universal_sdk::RuntimeParametersInternal* internal_ = nullptr;
};

}  // namespace norvaso::sdk
