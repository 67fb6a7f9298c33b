#pragma once

#include "sdk/foundation/error.h"
#include "sdk/runtime/tracking_declarations.h"
#include "sdk/runtime/tracking_info.h"
#include "sdk/runtime/tracking_types.h"

namespace norvaso::sdk {

// What an image tracker reports to its one observer. Per frame, on the render thread:
// trackingUpdatesBegin, then the recognised, tracked and lost targets, then quality changes, then
// trackingUpdatesEnd. Only the target reports must be implemented.
class ImageTrackerObserver {
public:
    virtual ~ImageTrackerObserver() = default;

    virtual void finishedLoadingTargets() {}
    virtual void failedLoadingTargets(const Error& /*error*/) {}
    virtual void trackingUpdatesBegin(const TrackingInfo& /*info*/) {}
    virtual void recognizedTarget(ImageTarget& target) = 0;
    virtual void trackedTarget(ImageTarget& target) = 0;
    virtual void lostTarget(ImageTarget& target) = 0;
    virtual void updatedExtendedTrackingQuality(ImageTarget& /*target*/,
                                                ExtendedTrackingQuality /*previous*/,
                                                ExtendedTrackingQuality /*current*/) {}
    // The frame's reports are over (always paired with trackingUpdatesBegin, on its thread).
    virtual void trackingUpdatesEnd() {}
    virtual void forceDisabled() {}
};

// The same reports for object targets.
class ObjectTrackerObserver {
public:
    virtual ~ObjectTrackerObserver() = default;

    virtual void finishedLoadingTargets() {}
    virtual void failedLoadingTargets(const Error& /*error*/) {}
    virtual void trackingUpdatesBegin(const TrackingInfo& /*info*/) {}
    virtual void recognizedTarget(ObjectTarget& target) = 0;
    virtual void trackedTarget(ObjectTarget& target) = 0;
    virtual void lostTarget(ObjectTarget& target) = 0;
    virtual void updatedExtendedTrackingQuality(ObjectTarget& /*target*/,
                                                ExtendedTrackingQuality /*previous*/,
                                                ExtendedTrackingQuality /*current*/) {}
    virtual void trackingUpdatesEnd() {}
    virtual void forceDisabled() {}
};

// What an instant tracker reports: state changes, the initialisation pose while initialising,
// the instant target while tracking, and the planes it finds.
class InstantTrackerObserver {
public:
    virtual ~InstantTrackerObserver() = default;

    virtual void trackingUpdatesBegin(const TrackingInfo& /*info*/) {}
    virtual void changedState(InstantTrackingState /*state*/) {}
    virtual void failedStateChange(InstantTrackingState /*state*/, const Error& /*error*/) {}
    virtual void failedWithError(const Error& /*error*/) {}
    virtual void changedInitializationPose(InitializationPose& pose) = 0;
    virtual void startedTracking(InstantTarget& target) = 0;
    virtual void didTrack(InstantTarget& target) = 0;
    virtual void stoppedTracking() = 0;
    virtual void recognizedPlane(Plane& /*plane*/) {}
    virtual void trackedPlane(Plane& /*plane*/) {}
    virtual void lostPlane(Plane& /*plane*/) {}
};

}  // namespace norvaso::sdk
