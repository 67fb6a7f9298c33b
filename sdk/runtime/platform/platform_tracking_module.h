#pragma once

#include <functional>
#include <memory>

#include "sdk/foundation/value_types.h"
#include "sdk/runtime/platform/platform_module.h"
#include "sdk/runtime/tracking_parameters.h"
#include "sdk/runtime/vintra_availability.h"

namespace norvaso::universal_sdk {
class PlatformTrackingInterface;
}

namespace norvaso::sdk {

class Plugin;

// The platform's tracking facilities: whether its own world tracking can assist instant
// tracking, and the plug-in that brings it in. The base has no such tracking.
class PlatformTrackingModule : public PlatformModule {
public:
    // The derived module stores the pointer in trackingInterface_.
    virtual void setTrackingInterface(
        universal_sdk::PlatformTrackingInterface* trackingInterface) = 0;
    // Answers through `completion`, here at once and on the caller's thread.
    virtual void isPlatformAssistedTrackingAvailable(
        std::function<void(VintraAvailability)> completion) const;
    virtual VintraAvailability getCurrentPlatformAssistedTrackingAvailableStatus() const;
    // Null when the platform has no such plug-in.
    virtual std::shared_ptr<Plugin> createPlatformAssistedTrackingPlugin(bool enabled);

    TrackingParameters& getTrackingParameters() { return trackingParameters_; }

    // Between camera-frame and screen coordinates, under the aspect-fill mapping of a frame of
    // `frameSize` onto a surface of `screenSize` turned by `angle` degrees.
    static Point<int> convertCameraFrameCoordinateToScreenCoordinate(Point<int> point,
                                                                     Size<int> frameSize,
                                                                     Size<int> screenSize,
                                                                     float angle);
    static Point<int> convertScreenCoordinateToCameraFrameCoordinate(Point<int> point,
                                                                     Size<int> screenSize,
                                                                     Size<int> frameSize,
                                                                     float angle);

protected:
    universal_sdk::PlatformTrackingInterface* trackingInterface_ = nullptr;
    TrackingParameters trackingParameters_;
};

}  // namespace norvaso::sdk
