#pragma once

#include <string>
#include <map>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/core/engine_participants.h"
#include "scene/tracking/instant/instant_trackable.h"

namespace norvaso::sdk_core {

// The script interface of instant trackables ("AR.i.instantTrackableInterface."). Its map is
// what the touch handling walks for the tracking-plane events (getTrackables).
class InstantTrackableInterface : public QuorvelInterfaceObject<InstantTrackable>, public TrackableListing {
public:
    explicit InstantTrackableInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    void deleteObject(QuorvelObject* object) override;

    // A copy of the id map, taken under the engine lock.
    std::map<long, Trackable*> getTrackables() const override;

    // The new trackable's id, or -1 when "trackerId" names no instant tracker (or the id is
    // refused).
    long createInstantTrackable(const Json::Value& request);
    void setInitializationIndicatorDrawables(const Json::Value& request);
    void setOnTrackingPlaneClickTriggerActive(const Json::Value& request);
    void setOnTrackingPlaneDragBeganTriggerActive(const Json::Value& request);
    void setOnTrackingPlaneDragChangedTriggerActive(const Json::Value& request);
    void setOnTrackingPlaneDragEndedTriggerActive(const Json::Value& request);
    void setOnTrackingStartedTriggerActive(const Json::Value& request);
    void setOnTrackingStoppedTriggerActive(const Json::Value& request);
    void convertScreenCoordinateToPointCloudCoordinate(const Json::Value& request);
};

}  // namespace norvaso::sdk_core
