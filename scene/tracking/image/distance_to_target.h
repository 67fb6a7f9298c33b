#pragma once

#include <cstdint>

#include <json/value.h>

#include "sdk/foundation/value_types.h"

namespace norvaso::sdk_core {

class ImageTrackable;

// When an image trackable tells the world that the camera-to-target distance changed.
struct DistanceToTargetConfiguration {
    DistanceToTargetConfiguration() = default;
    // "distanceToTargetChangedTriggerActive" (false), "distanceToTargetChangedThreshold" (0).
    explicit DistanceToTargetConfiguration(const Json::Value& request);

    bool changedTriggerActive = false;
    // Millimetres.
    uint32_t changedThreshold = 0;
};

// Sends the distance event of its trackable when the distance moved by at least the threshold
// since the last one sent (for any of the trackable's targets: they share the last distance).
// Threads: the render thread's tracked frames and the setters run under the engine lock.
class DistanceToTargetController {
public:
    DistanceToTargetController(DistanceToTargetConfiguration configuration, const ImageTrackable& trackable)
        : configuration_(configuration), trackable_(trackable) {}

    DistanceToTargetConfiguration& getConfiguration() { return configuration_; }
    const DistanceToTargetConfiguration& getConfiguration() const { return configuration_; }
    void distanceChanged(const sdk::Unit<int>::Millimeter& distance);
    int getLastReportedDistance() const { return lastReportedDistance_; }

private:
    DistanceToTargetConfiguration configuration_;
    const ImageTrackable& trackable_;
    int lastReportedDistance_ = 0;
};

}  // namespace norvaso::sdk_core
