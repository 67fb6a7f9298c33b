#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scene/core/quorvel_object.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/matrix4.h"
#include "sdk/foundation/value_types.h"
#include "sdk/plugins/instant_target.h"
#include "sdk/plugins/instant_tracker.h"
#include "sdk/runtime/tracker_observers.h"
#include "sdk/runtime/tracking_types.h"

namespace norvaso::sdk_core {

class InstantTrackable;
class InstantTrackerObject;
class QuorvelEngine;

// The report channel of instant tracker objects (the instant tracker interface). Each operation
// gets the reporting object first, in the order the tracking layer reported.
class InstantTrackerObjectObserver {
public:
    virtual ~InstantTrackerObjectObserver() = default;
    virtual void trackingUpdatesBegin(InstantTrackerObject& tracker, const sdk::TrackingInfo& info) = 0;
    virtual void changedState(InstantTrackerObject& tracker, sdk::InstantTrackingState state) = 0;
    virtual void failedStateChange(InstantTrackerObject& tracker, sdk::InstantTrackingState state,
                                   const sdk::Error& error) = 0;
    virtual void failedWithError(InstantTrackerObject& tracker, const sdk::Error& error) = 0;
    virtual void changedInitializationPose(InstantTrackerObject& tracker, sdk::InitializationPose& pose) = 0;
    virtual void startedTracking(InstantTrackerObject& tracker, sdk::InstantTarget& target) = 0;
    virtual void didTrack(InstantTrackerObject& tracker, sdk::InstantTarget& target) = 0;
    virtual void stoppedTracking(InstantTrackerObject& tracker) = 0;
    virtual void recognizedPlane(InstantTrackerObject& tracker, sdk::Plane& plane) = 0;
    virtual void trackedPlane(InstantTrackerObject& tracker, sdk::Plane& plane) = 0;
    virtual void lostPlane(InstantTrackerObject& tracker, sdk::Plane& plane) = 0;
};

// A world's instant tracker: holds the tracking layer's instant tracker, observes it, forwards
// the world's settings to it and hands the trackables placed on it, in registration order,
// tracking started and stopped, every tracked pose and every initialization pose (model-view =
// the tracker's adjusted model-view x a quarter turn about X, with the camera projection).
//
// Threads: the tracking layer reports on the render thread while it holds its frame lock and
// without the engine lock; every report that touches the trackables or the world takes the
// engine lock (recursive) and walks a copy of the trackables, skipping one that left meanwhile
// (an event sent to the world gives the lock up for its call). Requests register, unregister
// and forward under the engine lock; the forwarders give the engine lock up while the tracking
// layer runs, since its frame lock is held while it waits for the engine lock in a report.
class InstantTrackerObject : public QuorvelObject, public sdk::InstantTrackerObserver {
public:
    struct EnabledTag {};
    struct OnLoadedTrigger {};
    struct OnDisabledTrigger {};
    struct OnErrorTrigger {};
    struct OnChangedStateTrigger {};
    using Enabled = common_code::ParameterOption<EnabledTag>;
    using OnLoadedTriggerState = common_code::ParameterOption<OnLoadedTrigger>;
    using OnDisabledTriggerState = common_code::ParameterOption<OnDisabledTrigger>;
    using OnErrorTriggerState = common_code::ParameterOption<OnErrorTrigger>;
    using OnChangedStateTriggerState = common_code::ParameterOption<OnChangedStateTrigger>;

    InstantTrackerObject(QuorvelEngine& engine, InstantTrackerObjectObserver& observer, Enabled enabled,
                         OnLoadedTriggerState onLoaded, OnDisabledTriggerState onDisabled,
                         OnErrorTriggerState onError, OnChangedStateTriggerState onChangedState);
    // Forgets the trackables (telling each that this object goes), then releases the tracking
    // layer's tracker if it is still held.
    ~InstantTrackerObject() override;

    void setInstantTracker(std::shared_ptr<sdk::InstantTracker> tracker);
    bool hasInstantTracker() const { return static_cast<bool>(instantTracker_); }
    // Empties the trackables, then releases the tracking layer's tracker with the engine lock
    // given up; the reports it makes while it goes still reach this object (its id and flags
    // stay valid) but no trackable.
    void releaseInstantTracker();

    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    void setOnLoadedTriggerActive(bool active) { onLoadedTriggerActive_ = active; }
    void setOnDisabledTriggerActive(bool active) { onDisabledTriggerActive_ = active; }
    void setOnErrorTriggerActive(bool active) { onErrorTriggerActive_ = active; }
    void setOnChangedStateTriggerActive(bool active) { onChangedStateTriggerActive_ = active; }
    bool isOnLoadedTriggerActive() const { return onLoadedTriggerActive_; }
    bool isOnDisabledTriggerActive() const { return onDisabledTriggerActive_; }
    bool isOnErrorTriggerActive() const { return onErrorTriggerActive_; }
    bool isOnChangedStateTriggerActive() const { return onChangedStateTriggerActive_; }

    // Forwards the request; the state changes only when the tracking layer reports it.
    void setActiveInstantTrackingState(sdk::InstantTrackingState state);
    uint32_t getActiveInstantTrackingState() const { return activeInstantTrackingState_; }
    bool canStartTracking();
    void setDeviceHeightAboveGround(float metres);
    float getDeviceHeightAboveGround() const { return deviceHeightAboveGround_; }
    void setTrackingPlaneOrientation(float degrees);
    float getTrackingPlaneOrientation() const { return trackingPlaneOrientation_; }
    void saveCurrentInstantTarget(const std::string& path, std::function<void(const std::string&)> onSaved,
                                  std::function<void(const sdk::Error&)> onError);
    void loadExistingInstantTarget(std::shared_ptr<sdk::TargetCollectionResource> resource,
                                   std::function<void(sdk::InstantTargetRestorationConfiguration&)> configure,
                                   std::function<void(const std::string&)> onLoaded,
                                   std::function<void(const sdk::Error&)> onError);
    // False when there is no tracking layer tracker to ask (the completion is then not called).
    bool convertScreenCoordinate(sdk::Point<float> point, std::function<void(bool, sdk::Point3D<float>)> completion);

    // Callers hold the engine lock.
    void registerTrackable(sdk_core::InstantTrackable* trackable);
    void unregisterTrackable(sdk_core::InstantTrackable* trackable);
    const std::vector<sdk_core::InstantTrackable*>& getTrackables() const { return trackables_; }
    void setProjectionMatrix(const sdk::Matrix4& projection);
    const sdk::Matrix4& getProjectionMatrix() const { return projectionMatrix_; }
    // The adjusted model-view x rotateX(-90).
    static sdk::Matrix4 modelView(const sdk::Matrix4& adjustedModelView);

    std::string printObject() override;

    // sdk::InstantTrackerObserver
    void trackingUpdatesBegin(const sdk::TrackingInfo& info) override;
    void changedState(sdk::InstantTrackingState state) override;
    void failedStateChange(sdk::InstantTrackingState state, const sdk::Error& error) override;
    void failedWithError(const sdk::Error& error) override;
    void changedInitializationPose(sdk::InitializationPose& pose) override;
    void startedTracking(sdk::InstantTarget& target) override;
    void didTrack(sdk::InstantTarget& target) override;
    void stoppedTracking() override;
    void recognizedPlane(sdk::Plane& plane) override;
    void trackedPlane(sdk::Plane& plane) override;
    void lostPlane(sdk::Plane& plane) override;

private:
    // Calls the tracking layer's tracker, if any, with the engine lock given up meanwhile.
    template <class Call>
    bool callTracker(Call&& call);
    template <class Call>
    void forEachTrackable(Call&& call);
    bool stillRegistered(const sdk_core::InstantTrackable* trackable) const;

    QuorvelEngine& engine_;
    InstantTrackerObjectObserver& observer_;
    std::shared_ptr<sdk::InstantTracker> instantTracker_;
    bool enabled_;
    bool onLoadedTriggerActive_;
    bool onDisabledTriggerActive_;
    bool onErrorTriggerActive_;
    bool onChangedStateTriggerActive_;
    uint32_t activeInstantTrackingState_ = 0;
    float deviceHeightAboveGround_ = 0.0f;
    float trackingPlaneOrientation_ = 0.0f;
    std::vector<sdk_core::InstantTrackable*> trackables_;
    // Counts the changes of trackables_, so that a walk knows when to look again.
    uint64_t generation_ = 0;
    sdk::Matrix4 projectionMatrix_;
};

}  // namespace norvaso::sdk_core
