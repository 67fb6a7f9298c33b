#pragma once

#include <functional>

#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/value_types.h"

namespace norvaso::universal_sdk {
class CameraParametersInternal;
}

namespace norvaso::sdk {

// The camera parameters as a platform module and the plug-ins see them: a forwarder to the
// runtime's internal object, bound once by the runtime before any module connects. Using it
// unbound is a programming error and throws std::logic_error.
class CameraParameters {
public:
    CameraParameters() = default;

    float getHorizontalFieldOfView() const;
    void addHorizontalFieldOfViewChangedHandler(unsigned long id,
                                                std::function<void(float)> handler);
    void removeHorizontalFieldOfViewChangedHandler(unsigned long id);

    float getCameraToSurfaceCorrectedFieldOfView() const;
    void addCameraToSurfaceCorrectedFieldOfViewChangedHandler(unsigned long id,
                                                              std::function<void(float)> handler);
    void removeCameraToSurfaceCorrectedFieldOfViewChangedHandler(unsigned long id);

    Size<int> getCameraFrameSize() const;
    void addCameraFrameSizeChangedHandler(unsigned long id,
                                          std::function<void(const Size<int>&)> handler);
    void removeCameraFrameSizeChangedHandler(unsigned long id);

    CameraPosition getCameraPosition() const;
    void addCameraPositionChangedHandler(unsigned long id,
                                         std::function<void(CameraPosition)> handler);
    void removeCameraPositionChangedHandler(unsigned long id);

    void setInternalCameraParameters(universal_sdk::CameraParametersInternal* internal) {
        internal_ = internal;
    }
    // Null until the runtime bound it.
    universal_sdk::CameraParametersInternal* getInternalCameraParameters() const {
        return internal_;
    }

private:
    universal_sdk::CameraParametersInternal& bound() const;

    universal_sdk::CameraParametersInternal* internal_ = nullptr;
};

}  // namespace norvaso::sdk
