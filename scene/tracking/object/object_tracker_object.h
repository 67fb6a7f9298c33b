#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "scene/core/quorvel_object.h"
#include "scene/tracking/frame_engine_lock.h"
#include "scene/tracking/trackables_by_target.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/matrix4.h"
#include "sdk/foundation/value_types.h"
#include "sdk/plugins/object_target.h"
#include "sdk/plugins/object_tracker.h"
#include "sdk/runtime/tracker_observers.h"

namespace norvaso::sdk {
class TrackerManager;
}

namespace norvaso::sdk_core {

class ObjectTrackable;
class ObjectTrackerObject;
class QuorvelEngine;
class TargetCollectionResourceObject;

// The report channel of object tracker objects (the object tracker interface).
class ObjectTrackerObjectObservable {
public:
    virtual ~ObjectTrackerObjectObservable() = default;
    virtual void finishedLoadingTargets(ObjectTrackerObject& tracker) = 0;
    virtual void failedLoadingTargets(ObjectTrackerObject& tracker, const sdk::Error& error) = 0;
    virtual void trackingUpdatesBegin(ObjectTrackerObject& tracker, const sdk::TrackingInfo& info) = 0;
    virtual void recognizedTarget(ObjectTrackerObject& tracker, sdk::ObjectTarget& target) = 0;
    virtual void trackedTarget(ObjectTrackerObject& tracker, sdk::ObjectTarget& target) = 0;
    virtual void lostTarget(ObjectTrackerObject& tracker, sdk::ObjectTarget& target) = 0;
    virtual void updatedExtendedTrackingQuality(ObjectTrackerObject& tracker, sdk::ObjectTarget& target,
                                                sdk::ExtendedTrackingQuality previous,
                                                sdk::ExtendedTrackingQuality current) = 0;
    virtual void forceDisabled(ObjectTrackerObject& tracker) = 0;
};

// A world's object tracker: owns the tracking layer's object tracker made on a target collection
// resource, observes it, forwards the world's settings to it and hands the object trackables
// registered with it every recognition, tracked pose (projection x adjusted model-view x half a
// turn about Y), loss and extended-tracking quality change, in registration order.
//
// Threads: the world's changes arrive in the frame loop's drain under the engine lock. The
// tracking layer reports on the render thread (loading outcomes also on loader threads); each
// report takes the engine lock and walks a copy of the trackables, skipping one that left
// meanwhile (an event sent to the world gives the lock up for its call), because a request on the
// bridge queue may destroy a trackable at any time. The tracking layer's tracker is released,
// and its last reports ignored, before the destructor tells the trackables.
class ObjectTrackerObject : public QuorvelObject,
                            public std::enable_shared_from_this<ObjectTrackerObject>,
                            public sdk::ObjectTrackerObserver {
public:
    struct OnLoadedTrigger {};
    struct OnDisabledTrigger {};
    struct OnErrorTrigger {};
    using OnLoadedTriggerState = common_code::ParameterOption<OnLoadedTrigger>;
    using OnDisabledTriggerState = common_code::ParameterOption<OnDisabledTrigger>;
    using OnErrorTriggerState = common_code::ParameterOption<OnErrorTrigger>;

    enum TrackingState : int { Recognized = 0, Tracked = 1, NotTracked = 2 };

    ObjectTrackerObject(QuorvelEngine& engine, ObjectTrackerObjectObservable& observable, long resourceId,
                        OnLoadedTriggerState onLoaded, OnDisabledTriggerState onDisabled,
                        OnErrorTriggerState onError);
    // Releases the tracking layer's tracker (if still held), then tells every registered
    // trackable, each once, that this object goes.
    ~ObjectTrackerObject() override;

    // Builds the object and its tracking-layer tracker (with the engine lock given up while the
    // tracker is made and bound). Null when the manager makes no tracker. The caller owns the
    // object until it registers it.
    static ObjectTrackerObject* createObjectTrackerObject(
        QuorvelEngine& engine, const sdk::TrackerManager& trackerManager, TargetCollectionResourceObject* resource,
        ObjectTrackerObjectObservable& observable, std::function<void(sdk::ObjectTrackerConfiguration&)> configure,
        OnLoadedTriggerState onLoaded, OnDisabledTriggerState onDisabled, OnErrorTriggerState onError);

    void setObjectTracker(std::shared_ptr<sdk::ObjectTracker> tracker);
    bool hasObjectTracker() const { return static_cast<bool>(objectTracker_); }
    // Under the engine lock: no report reaches the object afterwards, and the tracking layer's
    // tracker is released with the engine lock given up (its release may wait for the frame's
    // tracking pass).
    void releaseObjectTracker();
    // Once registered (under the engine lock): a loading outcome that came before the object had
    // its id is reported now.
    void registered();

    // Forwarders to the tracking layer's tracker (nothing without one), with the engine lock
    // given up while it runs: the caller looks its objects up again afterwards, as this object
    // may have been destroyed meanwhile.
    void setEnabled(bool enabled);
    bool isEnabled() const;
    void setExtendedTargets(std::set<std::string> targets);
    void stopExtendedTracking();

    bool isOnLoadedTriggerActive() const { return onLoadedTriggerActive_.load(); }
    void setOnLoadedTriggerActive(bool active) { onLoadedTriggerActive_.store(active); }
    bool isOnDisabledTriggerActive() const { return onDisabledTriggerActive_.load(); }
    void setOnDisabledTriggerActive(bool active) { onDisabledTriggerActive_.store(active); }
    bool isOnErrorTriggerActive() const { return onErrorTriggerActive_.load(); }
    void setOnErrorTriggerActive(bool active) { onErrorTriggerActive_.store(active); }

    long getResourceId() const { return resourceId_; }
    int getCurrentTrackingState() const { return currentTrackingState_; }
    void registerTrackable(sdk_core::ObjectTrackable* trackable);
    void unregisterTrackable(sdk_core::ObjectTrackable* trackable);
    const std::vector<sdk_core::ObjectTrackable*>& getRegisteredTrackables() const { return registeredTrackables_; }
    void setProjectionMatrix(const sdk::Matrix4& projection) { projectionMatrix_ = projection; }
    const sdk::Matrix4& getProjectionMatrix() const { return projectionMatrix_; }
    // (projection x adjusted model-view) x rotateY(180).
    static sdk::Matrix4 pose(const sdk::Matrix4& projection, const sdk::Matrix4& modelView);
    // rotateY(180) of the identity, built once.
    static const sdk::Matrix4& halfTurnY();

    // sdk::ObjectTrackerObserver
    void finishedLoadingTargets() override;
    void failedLoadingTargets(const sdk::Error& error) override;
    void trackingUpdatesBegin(const sdk::TrackingInfo& info) override;
    void trackingUpdatesEnd() override;
    void recognizedTarget(sdk::ObjectTarget& target) override;
    void trackedTarget(sdk::ObjectTarget& target) override;
    void lostTarget(sdk::ObjectTarget& target) override;
    void updatedExtendedTrackingQuality(sdk::ObjectTarget& target, sdk::ExtendedTrackingQuality previous,
                                        sdk::ExtendedTrackingQuality current) override;
    void forceDisabled() override;

private:
    // A walk over the trackables in progress, on the walking thread's stack. A call of the walk
    // may send an event, which gives the engine lock up meanwhile; a request may then destroy
    // this object, whose release (under the engine lock, the destructor's first step) marks
    // every walk in progress, so that the walk stops without touching the object again. Plain
    // fields: both sides hold the engine lock whenever they touch them.
    struct TrackableWalk {
        explicit TrackableWalk(ObjectTrackerObject& object);
        ~TrackableWalk();
        TrackableWalk(const TrackableWalk&) = delete;
        TrackableWalk& operator=(const TrackableWalk&) = delete;

        ObjectTrackerObject& object;
        bool objectGone = false;
        TrackableWalk* next = nullptr;
    };
    template <class Call>
    void callTracker(Call&& call);
    template <class Call>
    void forEachTrackable(Call&& call);
    // As forEachTrackable, over `trackables` (registered ones, read before any call).
    template <class Call>
    void forEachTrackableOf(const std::vector<sdk_core::ObjectTrackable*>& trackables, Call&& call);
    bool stillRegistered(const sdk_core::ObjectTrackable* trackable) const;

    QuorvelEngine& engine_;
    // The engine lock over a frame's run of reports, taken at its start and given back at its end.
    FrameEngineLock frame_{engine_};
    ObjectTrackerObjectObservable& observable_;
    std::shared_ptr<sdk::ObjectTracker> objectTracker_;
    // Atomic: the disabled report reads its flag without the engine lock.
    std::atomic<bool> onLoadedTriggerActive_;
    std::atomic<bool> onDisabledTriggerActive_;
    std::atomic<bool> onErrorTriggerActive_;
    long resourceId_;
    int currentTrackingState_ = NotTracked;
    std::vector<sdk_core::ObjectTrackable*> registeredTrackables_;
    // Counts the changes of registeredTrackables_.
    uint64_t generation_ = 0;
    sdk::Matrix4 projectionMatrix_;
    // Loading outcomes that came while the object had no id yet (its tracker is made before it
    // is registered, with the engine lock given up).
    bool loadedEarly_ = false;
    std::optional<sdk::Error> failedEarly_;
    // Set when the destruction begins; reports read it under the engine lock.
    std::atomic<bool> released_{false};
    // Calls to the tracking layer's tracker running with the engine lock given up.
    std::atomic<int> callsInFlight_{0};
    // The walks over the trackables in progress, the latest first.
    TrackableWalk* walks_ = nullptr;
    // The trackables naming each target in view: a tracked report goes to those alone (the others
    // would only refuse the name).
    TrackablesByTarget<sdk_core::ObjectTrackable, sdk::ObjectTarget> naming_;
};

}  // namespace norvaso::sdk_core
