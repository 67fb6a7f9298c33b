#pragma once

#include <map>
#include <string>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/core/engine_participants.h"
#include "scene/tracking/object/object_trackable.h"

namespace norvaso::sdk_core {

// The script interface of object trackables ("AR.i.objectTrackableInterface."). Like the object
// tracker interface it runs its changing keys in the next frame's drain, in the order the world
// made them (creation included), looking the trackable up by id only then; the four
// tracking-plane keys set their flags at once. The creation goes through the engine's
// enqueueCreation, so that the world's general destroy of its id before the drain follows it
// there. Touch reads the live trackables through it.
class ObjectTrackableInterface : public QuorvelInterfaceObject<ObjectTrackable>, public TrackableListing {
public:
    explicit ObjectTrackableInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    // Forgets the trackable and hands it on to the AR object interface, which deletes it.
    void deleteObject(QuorvelObject* object) override;

    // A copy of the live trackables by id, for the touch handling (which holds the engine lock).
    std::map<long, Trackable*> getTrackables() const override;

    void createObjectTrackable(const Json::Value& request);
    void setOnObjectRecognizedTriggerActive(const Json::Value& request);
    void setOnObjectLostTriggerActive(const Json::Value& request);
    void setSnapToScreenOnExitFieldOfVisionActive(const Json::Value& request);
    void setExtendedTarget(const Json::Value& request);
    void stopExtendedTracking(const Json::Value& request);
    void setOnExtendedTrackingQualityChangedTriggerActive(const Json::Value& request);
    void setOnTrackingPlaneClickTriggerActive(const Json::Value& request);
    void setOnTrackingPlaneDragBeganTriggerActive(const Json::Value& request);
    void setOnTrackingPlaneDragChangedTriggerActive(const Json::Value& request);
    void setOnTrackingPlaneDragEndedTriggerActive(const Json::Value& request);

    // The frame-loop part of the creation.
    void createObjectTrackableCallback(const Json::Value& request);

private:
    template <class Apply>
    void enqueueFor(const Json::Value& request, Apply apply);
    template <class Apply>
    void applyNow(const Json::Value& request, Apply apply);
};

}  // namespace norvaso::sdk_core
