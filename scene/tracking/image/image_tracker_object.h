#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "scene/core/callback_interface.h"
#include "scene/core/quorvel_object.h"
#include "scene/tracking/frame_engine_lock.h"
#include "scene/tracking/trackables_by_target.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/matrix4.h"
#include "sdk/foundation/value_types.h"
#include "sdk/plugins/image_target.h"
#include "sdk/plugins/image_tracker.h"
#include "sdk/runtime/tracker_observers.h"

namespace norvaso::sdk_core {

class ImageTrackable;
class ImageTrackerObject;
class QuorvelEngine;

// The report channel of image tracker objects (the image tracker interface). Every operation but
// forceDisabled is called with the engine lock held, once, by the tracker object.
class ImageTrackerObjectObservable {
public:
    virtual ~ImageTrackerObjectObservable() = default;
    virtual void finishedLoadingTargets(ImageTrackerObject& tracker) = 0;
    virtual void failedLoadingTargets(ImageTrackerObject& tracker, const sdk::Error& error) = 0;
    virtual void trackingUpdatesBegin(ImageTrackerObject& tracker, const sdk::TrackingInfo& info) = 0;
    virtual void recognizedTarget(ImageTrackerObject& tracker, sdk::ImageTarget& target) = 0;
    virtual void trackedTarget(ImageTrackerObject& tracker, sdk::ImageTarget& target) = 0;
    virtual void lostTarget(ImageTrackerObject& tracker, sdk::ImageTarget& target) = 0;
    virtual void updatedExtendedTrackingQuality(ImageTrackerObject& tracker, sdk::ImageTarget& target,
                                                sdk::ExtendedTrackingQuality previous,
                                                sdk::ExtendedTrackingQuality current) = 0;
    virtual void forceDisabled(ImageTrackerObject& tracker) = 0;
};

// A world's image tracker: owns the tracking layer's tracker made on its source (a target
// collection resource or a cloud recognition service object) and observes it. For every
// recognised, tracked and lost target it computes the pose (projection x adjusted model-view x
// a quarter turn about X) and hands it to the trackables registered with it, in registration
// order; trackables registered while a target is tracked get `recognized` with the next tracked
// frame.
//
// Threads: the tracking layer reports on the render thread (loading outcomes also on loader
// threads), outside the engine lock; each report takes the engine lock and walks a copy of the
// trackables, skipping one that left meanwhile (an event sent to the world gives the lock up for
// its call). Requests register, unregister and destroy under the engine lock. The tracking
// layer's tracker is released, and its last reports ignored, before the destructor runs.
class ImageTrackerObject : public QuorvelObject, public sdk::ImageTrackerObserver {
public:
    struct OnLoadedTrigger {};
    struct OnDisabledTrigger {};
    struct OnErrorTrigger {};
    using OnLoadedTriggerState = common_code::ParameterOption<OnLoadedTrigger>;
    using OnDisabledTriggerState = common_code::ParameterOption<OnDisabledTrigger>;
    using OnErrorTriggerState = common_code::ParameterOption<OnErrorTrigger>;

    // 0 after a recognition, 1 after a tracked frame, 2 after a loss and before any recognition.
    enum TrackingState : int { Recognized = 0, Tracked = 1, NotTracked = 2 };

    ImageTrackerObject(QuorvelEngine& engine, ImageTrackerObjectObservable& observable, long resourceId,
                       const CallbackInterface& callbackInterface, OnLoadedTriggerState onLoaded,
                       OnDisabledTriggerState onDisabled, OnErrorTriggerState onError);
    // Releases the tracking layer's tracker (if still held), then tells every registered
    // trackable, in order, that this object goes.
    ~ImageTrackerObject() override;

    void setImageTracker(std::shared_ptr<sdk::ImageTracker> tracker);
    bool hasImageTracker() const { return static_cast<bool>(imageTracker_); }
    // The first step of the destruction, under the engine lock: no report reaches the object
    // afterwards, and the tracking layer's tracker is released with the engine lock given up (its
    // release waits for the frame's tracking pass, which may be waiting for that lock).
    void releaseImageTracker();

    // The forwarders to the tracking layer's tracker give the engine lock up while it runs: the
    // caller looks its objects up again afterwards, as this object may have been destroyed
    // meanwhile (the destruction waits for the call to end).
    void setEnabled(bool enabled);
    bool isEnabled() const;
    void setExtendedTargets(std::set<std::string> targets);
    void stopExtendedTracking();
    void setDistanceChangedThreshold(unsigned int millimetres);
    void setTranslationChangedThreshold(float units);
    void setRotationChangedThreshold(float degrees);

    bool isOnLoadedTriggerActive() const { return onLoadedTriggerActive_; }
    bool isOnDisabledTriggerActive() const { return onDisabledTriggerActive_; }
    bool isOnErrorTriggerActive() const { return onErrorTriggerActive_; }
    // On only with a tracker of the tracking layer; switched on after the targets loaded, the
    // targets-loaded report is made again.
    void setOnLoadedTriggerActive(bool active);
    void setOnDisabledTriggerActive(bool active);
    void setOnErrorTriggerActive(bool active);

    long getResourceId() const { return resourceId_; }
    int getCurrentTrackingState() const { return currentTrackingState_; }
    const std::vector<sdk_core::ImageTrackable*>& getRegisteredTrackables() const { return registeredTrackables_; }
    void registerTrackable(sdk_core::ImageTrackable* trackable);
    void unregisterTrackable(sdk_core::ImageTrackable* trackable);
    // A registered trackable changed which tracked reports it hears (under the engine lock).
    void trackablesChanged() { ++generation_; }
    // Whether the calling thread is inside this object's run of a frame's reports: a trackable
    // then holds its property updates (holdPropertyUpdate), which the run's end makes once each.
    bool holdsPropertyUpdates() const { return !runningHeldUpdates_ && frame_.heldHere(); }
    void holdPropertyUpdate(sdk_core::ImageTrackable& trackable) { heldPropertyUpdates_.push_back(&trackable); }
    void setProjectionMatrix(const sdk::Matrix4& projection);
    const sdk::Matrix4& getProjectionMatrix() const { return projectionMatrix_; }
    // projection x model-view x rotateX(-90).
    static sdk::Matrix4 pose(const sdk::Matrix4& projection, const sdk::Matrix4& modelView);

    // sdk::ImageTrackerObserver
    void finishedLoadingTargets() override;
    void failedLoadingTargets(const sdk::Error& error) override;
    void trackingUpdatesBegin(const sdk::TrackingInfo& info) override;
    void trackingUpdatesEnd() override;
    void recognizedTarget(sdk::ImageTarget& target) override;
    void trackedTarget(sdk::ImageTarget& target) override;
    void lostTarget(sdk::ImageTarget& target) override;
    void updatedExtendedTrackingQuality(sdk::ImageTarget& target, sdk::ExtendedTrackingQuality previous,
                                        sdk::ExtendedTrackingQuality current) override;
    void forceDisabled() override;

private:
    // Calls the tracking layer's tracker, if any, with the engine lock given up meanwhile.
    template <class Call>
    void callTracker(Call&& call);
    bool stillRegistered(const sdk_core::ImageTrackable* trackable) const;
    template <class Call>
    void forEachTrackable(Call&& call);
    // As forEachTrackable, over `trackables` (registered ones, read before any call).
    template <class Call>
    void forEachTrackableOf(const std::vector<sdk_core::ImageTrackable*>& trackables, Call&& call);
    // The target change handlers: the trackables named "*" or exactly the target's name whose
    // world listens for that instance.
    void targetDistanceChanged(int distance, sdk::ImageTarget& target, sdk::ImageTarget& other);
    void targetRotationChanged(std::array<float, 3> xyz, sdk::ImageTarget& target, sdk::ImageTarget& other);
    void targetTranslationChanged(std::array<float, 3> xyz, sdk::ImageTarget& target, sdk::ImageTarget& other);
    // The held property updates of the trackables still registered.
    void runHeldPropertyUpdates();

    QuorvelEngine& engine_;
    // The engine lock over a frame's run of reports, taken at its start and given back at its end.
    FrameEngineLock frame_{engine_};
    ImageTrackerObjectObservable& observable_;
    std::shared_ptr<sdk::ImageTracker> imageTracker_;
    // Atomic: the disabled report reads its flag without the engine lock.
    std::atomic<bool> onLoadedTriggerActive_;
    std::atomic<bool> onDisabledTriggerActive_;
    std::atomic<bool> onErrorTriggerActive_;
    long resourceId_;
    bool targetsLoaded_ = false;
    int currentTrackingState_ = NotTracked;
    std::vector<sdk_core::ImageTrackable*> registeredTrackables_;
    std::vector<sdk_core::ImageTrackable*> pendingTrackables_;
    // Counts the changes of registeredTrackables_ and of which reports they hear.
    uint64_t generation_ = 0;
    // The trackables each target in view concerns: a tracked report goes to those alone (the
    // others would only refuse the name).
    TrackablesByTarget<sdk_core::ImageTrackable, sdk::ImageTarget> hearing_;
    sdk::Matrix4 projectionMatrix_;
    CallbackInterface callbackInterface_;
    // Set when the destruction begins; reports read it under the engine lock.
    std::atomic<bool> released_{false};
    // Calls to the tracking layer's tracker running with the engine lock given up.
    std::atomic<int> callsInFlight_{0};
    // Written on the reporting thread inside its run, under the run's engine lock.
    std::vector<sdk_core::ImageTrackable*> heldPropertyUpdates_;
    bool runningHeldUpdates_ = false;
};

}  // namespace norvaso::sdk_core
