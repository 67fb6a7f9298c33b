#pragma once

#include <cstdint>
#include <list>
#include <string>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/core/engine_participants.h"
#include "scene/tracking/instant/instant_tracker_object.h"
#include "sdk/foundation/matrix4.h"

namespace norvaso::sdk {
class TrackerManager;
}

namespace norvaso::sdk_core {

// The script interface of instant trackers ("AR.i.instantTrackerInterface."), the report
// channel of its tracker objects, and the keeper of the camera projection the engine passes on
// to them.
//
// A state change reported while no tracker object is left (the last one's tracking layer
// tracker reports as it goes) is held, with the id and trigger it was reported with, and sent
// by the next createTracker once its tracker is set up.
class InstantTrackerInterface : public QuorvelInterfaceObject<InstantTrackerObject>,
                                public InstantTrackerObjectObserver,
                                public TrackerProjectionReceiver {
public:
    struct StateReport {
        long id;
        bool onChangedStateTriggerActive;
        uint32_t state;
    };

    InstantTrackerInterface(QuorvelEngine& engine, const sdk::TrackerManager& trackerManager);
    // Keeps the creation table's shape; without a tracker manager no tracker is created.
    InstantTrackerInterface(QuorvelEngine& engine, const sdk::TrackerManager* trackerManager);

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    // Forgets the object first, then releases its tracking layer tracker (whose last reports
    // find the id map without it), then has the engine delete it.
    void deleteObject(QuorvelObject* object) override;

    void setProjectionMatrix(const sdk::Matrix4& projection) override;
    const sdk::Matrix4& getProjectionMatrix() const { return projectionMatrix_; }
    std::list<StateReport> pendingStateReports() const;

    void createInstantTracker(const Json::Value& request);
    void setEnabled(const Json::Value& request);
    bool isEnabled(const Json::Value& request);
    void setOnErrorTriggerActive(const Json::Value& request);
    void setOnDisabledTriggerActive(const Json::Value& request);
    void setOnChangedStateTriggerActive(const Json::Value& request);
    void setState(const Json::Value& request);
    uint32_t getState(const Json::Value& request);
    bool canStartTracking(const Json::Value& request);
    void setDeviceHeight(const Json::Value& request);
    void setTrackingPlaneOrientation(const Json::Value& request);
    void saveCurrentInstantTarget(const Json::Value& request);
    void loadExistingInstantTarget(const Json::Value& request);

    // The path a saved-map "uri" names: a leading "file://" (exactly so) is dropped once.
    static std::string pathOfUri(const std::string& uri);

    // InstantTrackerObjectObserver
    void trackingUpdatesBegin(InstantTrackerObject& tracker, const sdk::TrackingInfo& info) override;
    void changedState(InstantTrackerObject& tracker, sdk::InstantTrackingState state) override;
    void failedStateChange(InstantTrackerObject& tracker, sdk::InstantTrackingState state,
                           const sdk::Error& error) override;
    void failedWithError(InstantTrackerObject& tracker, const sdk::Error& error) override;
    void changedInitializationPose(InstantTrackerObject& tracker, sdk::InitializationPose& pose) override;
    void startedTracking(InstantTrackerObject& tracker, sdk::InstantTarget& target) override;
    void didTrack(InstantTrackerObject& tracker, sdk::InstantTarget& target) override;
    void stoppedTracking(InstantTrackerObject& tracker) override;
    void recognizedPlane(InstantTrackerObject& tracker, sdk::Plane& plane) override;
    void trackedPlane(InstantTrackerObject& tracker, sdk::Plane& plane) override;
    void lostPlane(InstantTrackerObject& tracker, sdk::Plane& plane) override;

private:
    void runStateReport(const StateReport& report);

    const sdk::TrackerManager* trackerManager_;
    sdk::Matrix4 projectionMatrix_;
    std::list<StateReport> pendingStateReports_;
};

}  // namespace norvaso::sdk_core
