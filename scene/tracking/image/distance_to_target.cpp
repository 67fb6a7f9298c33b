#include "scene/tracking/image/distance_to_target.h"

#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/tracking/image/image_trackable.h"

namespace norvaso::sdk_core {

DistanceToTargetConfiguration::DistanceToTargetConfiguration(const Json::Value& request)
    : changedTriggerActive(readBool(request, "distanceToTargetChangedTriggerActive")),
      changedThreshold(readUnsigned(request, "distanceToTargetChangedThreshold")) {}

void DistanceToTargetController::distanceChanged(const sdk::Unit<int>::Millimeter& distance) {
    if (!configuration_.changedTriggerActive) {
        return;
    }
    // In 64 bits: the difference of two ints does not overflow here. A threshold beyond the
    // signed range compares as the negative number it is read as, so every distance is sent.
    const int64_t difference = static_cast<int64_t>(lastReportedDistance_) - distance.getValue();
    const int64_t change = difference < 0 ? -difference : difference;
    if (change < static_cast<int64_t>(static_cast<int32_t>(configuration_.changedThreshold))) {
        return;
    }
    lastReportedDistance_ = distance.getValue();
    trackable_.getEngine().getCallbackInterface().CallImageTrackable_DistanceChanged(
        static_cast<long>(trackable_.getId()), distance);
}

}  // namespace norvaso::sdk_core
