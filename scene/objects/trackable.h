#pragma once

#include <list>

#include "scene/objects/ar_object.h"

namespace norvaso::sdk_core {

// An AR object that a tracker places (image, object and instant trackables): what touch reads of
// it. Its tracking plane is the plane z = 0 of each of its tracking locations; the world's script
// sets the flags to hear where clicks and drags meet that plane.
class Trackable : public ARObject {
public:
    using ARObject::ARObject;

    // The location the trackable holds of its own (instant and object trackables: the tracked
    // target's location); null for kinds whose locations are those of the AR object (image
    // trackables, one per tracked target).
    virtual Location* getTrackedLocation() { return nullptr; }

    bool onTrackingPlaneClickTriggerActive = false;
    bool onTrackingPlaneDragBeganTriggerActive = false;
    bool onTrackingPlaneDragChangedTriggerActive = false;
    bool onTrackingPlaneDragEndedTriggerActive = false;
};

}  // namespace norvaso::sdk_core
