#pragma once

#include <map>
#include <string>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/core/engine_participants.h"
#include "scene/tracking/image/image_trackable.h"

namespace norvaso::sdk_core {

// The script interface of image trackables ("AR.i.imageTrackableInterface."): creation on an
// image tracker, the trackable's triggers, extended tracking and distance reporting, and the
// drawables, triggers and queries of single target instances. Touch reads the live trackables
// through it.
class ImageTrackableInterface : public QuorvelInterfaceObject<ImageTrackable>, public TrackableListing {
public:
    explicit ImageTrackableInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    // Forgets the trackable here, then hands it to the AR object interface.
    void deleteObject(QuorvelObject* object) override;
    // A copy of the live trackables by id, for the touch handling (which holds the engine lock).
    std::map<long, Trackable*> getTrackables() const override;

    // The new id; -1 when no tracker object has "trackerId", when the id is taken or not a
    // number, or when a wildcard name does not compile.
    long createImageTrackable(const Json::Value& request);
    float getAspectRatio(const Json::Value& request);
    void setDistanceToTargetChangedThreshold(const Json::Value& request);
    void setDistanceToTargetChangedTriggerActive(const Json::Value& request);
    void setExtendedTarget(const Json::Value& request);
    void stopExtendedTracking(const Json::Value& request);
    void setOnExtendedTrackingQualityChangedTriggerActive(const Json::Value& request);
    void setOnEnterFieldOfVisionTriggerActive(const Json::Value& request);
    void setOnExitFieldOfVisionTriggerActive(const Json::Value& request);
    void setOnImageTrackedTriggerActive(const Json::Value& request);
    void setOnImageLostTriggerActive(const Json::Value& request);
    void setSnapToScreenOnExitFieldOfVisionActive(const Json::Value& request);
    void setOnTrackingPlaneClickTriggerActive(const Json::Value& request);
    void setOnTrackingPlaneDragBeganTriggerActive(const Json::Value& request);
    void setOnTrackingPlaneDragChangedTriggerActive(const Json::Value& request);
    void setOnTrackingPlaneDragEndedTriggerActive(const Json::Value& request);

    void setImageTargetCamDrawables(const Json::Value& request);
    void setImageTargetOnDistanceChangedTriggerActive(const Json::Value& request);
    void setImageTargetOnTranslationChangedTriggerActive(const Json::Value& request);
    void setImageTargetOnRotationChangedTriggerActive(const Json::Value& request);
    float getImageTargetDistanceTo(const Json::Value& request);
    Json::Value getImageTargetTranslationTo(const Json::Value& request);
    Json::Value getImageTargetRotationTo(const Json::Value& request);

private:
    // Runs `call` on the trackable the request names, under the engine lock.
    template <class Call>
    void withTrackable(const Json::Value& request, Call&& call);
};

// The engine's image trackable interface ("ImageTrackable"), or null without one.
ImageTrackableInterface* imageTrackableInterfaceOf(QuorvelEngine& engine);

}  // namespace norvaso::sdk_core
