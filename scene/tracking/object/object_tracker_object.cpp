#include "scene/tracking/object/object_tracker_object.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/shims/pvrt/pvrt_math.h"
#include "scene/core/quorvel_engine.h"
#include "scene/tracking/engine_lock_gap.h"
#include "scene/tracking/frame_engine_lock.h"
#include "scene/tracking/matrix_product.h"
#include "scene/tracking/object/object_trackable.h"
#include "scene/tracking/resources/target_collection_resource_object.h"
#include "sdk/plugins/tracker_manager.h"

namespace norvaso::sdk_core {

ObjectTrackerObject::ObjectTrackerObject(QuorvelEngine& engine, ObjectTrackerObjectObservable& observable,
                                         long resourceId, OnLoadedTriggerState onLoaded,
                                         OnDisabledTriggerState onDisabled, OnErrorTriggerState onError)
    : QuorvelObject(Tracker),
      engine_(engine),
      observable_(observable),
      onLoadedTriggerActive_(onLoaded.isOn()),
      onDisabledTriggerActive_(onDisabled.isOn()),
      onErrorTriggerActive_(onError.isOn()),
      resourceId_(resourceId) {}

ObjectTrackerObject::~ObjectTrackerObject() {
    releaseObjectTracker();
    // Each trackable unregisters itself from inside the call: walk a copy.
    const std::vector<sdk_core::ObjectTrackable*> trackables = registeredTrackables_;
    for (sdk_core::ObjectTrackable* trackable : trackables) {
        trackable->objectDestroyed(this);
    }
    registeredTrackables_.clear();
    ++generation_;
}

ObjectTrackerObject* ObjectTrackerObject::createObjectTrackerObject(
    QuorvelEngine& engine, const sdk::TrackerManager& trackerManager, TargetCollectionResourceObject* resource,
    ObjectTrackerObjectObservable& observable, std::function<void(sdk::ObjectTrackerConfiguration&)> configure,
    OnLoadedTriggerState onLoaded, OnDisabledTriggerState onDisabled, OnErrorTriggerState onError) {
    if (resource == nullptr) {
        return nullptr;
    }
    auto object = std::make_unique<ObjectTrackerObject>(engine, observable, static_cast<long>(resource->getId()),
                                                        onLoaded, onDisabled, onError);
    sdk::CallValue<std::shared_ptr<sdk::ObjectTracker>> made =
        sdk::CallValue<std::shared_ptr<sdk::ObjectTracker>>::SuccessCallValue(nullptr);
    {
        // The registry owns the object: the tracking layer's handle never deletes it, and the
        // object's shared-from-this part refers to that handle.
        std::shared_ptr<ObjectTrackerObject> handle(object.get(), [](ObjectTrackerObject*) {});
        std::shared_ptr<sdk::TargetCollectionResource> shared = resource->getTargetCollectionResource();
        // Binding the new tracker may wait for the tracking layer, whose reports wait for the
        // engine lock.
        EngineLockGap gap(engine);
        made = trackerManager.createObjectTracker(std::move(shared), handle, std::move(configure));
    }
    if (!made.isSuccess() || !made.value) {
        return nullptr;
    }
    object->setObjectTracker(std::move(made.value));
    return object.release();
}

void ObjectTrackerObject::setObjectTracker(std::shared_ptr<sdk::ObjectTracker> tracker) {
    objectTracker_ = std::move(tracker);
}

void ObjectTrackerObject::releaseObjectTracker() {
    EngineLockGuard guard(engine_);
    released_.store(true);
    // No walk starts once released_ is set (under this lock); those in progress stop at their
    // next step without touching this object, which may be gone by then.
    for (TrackableWalk* walk = walks_; walk != nullptr; walk = walk->next) {
        walk->objectGone = true;
    }
    walks_ = nullptr;
    releaseTrackerWhenCallsEnd(engine_, callsInFlight_, std::move(objectTracker_));
}

void ObjectTrackerObject::registered() {
    EngineLockGuard guard(engine_);
    if (released_.load()) {
        return;
    }
    if (failedEarly_) {
        const sdk::Error error = *failedEarly_;
        failedEarly_.reset();
        observable_.failedLoadingTargets(*this, error);
    }
    if (loadedEarly_) {
        loadedEarly_ = false;
        observable_.finishedLoadingTargets(*this);
    }
}

template <class Call>
void ObjectTrackerObject::callTracker(Call&& call) {
    callTrackerOutsideEngineLock(engine_, callsInFlight_, objectTracker_, std::forward<Call>(call));
}

void ObjectTrackerObject::setEnabled(bool enabled) {
    callTracker([enabled](sdk::ObjectTracker& t) { t.setEnabled(enabled); });
}

bool ObjectTrackerObject::isEnabled() const { return objectTracker_ && objectTracker_->isEnabled(); }

void ObjectTrackerObject::setExtendedTargets(std::set<std::string> targets) {
    callTracker([&targets](sdk::ObjectTracker& t) { t.setExtendedTargets(std::move(targets)); });
}

void ObjectTrackerObject::stopExtendedTracking() {
    callTracker([](sdk::ObjectTracker& t) { t.stopExtendedTracking(); });
}

void ObjectTrackerObject::registerTrackable(sdk_core::ObjectTrackable* trackable) {
    if (trackable == nullptr) {
        return;
    }
    EngineLockGuard guard(engine_);
    registeredTrackables_.push_back(trackable);
    ++generation_;
}

void ObjectTrackerObject::unregisterTrackable(sdk_core::ObjectTrackable* trackable) {
    EngineLockGuard guard(engine_);
    registeredTrackables_.erase(std::remove(registeredTrackables_.begin(), registeredTrackables_.end(), trackable),
                                registeredTrackables_.end());
    ++generation_;
}

const sdk::Matrix4& ObjectTrackerObject::halfTurnY() {
    // A function-local static: built once, safe against concurrent first use.
    static const sdk::Matrix4 rotation = sdk::Matrix4().rotateY(180.0f);
    return rotation;
}

sdk::Matrix4 ObjectTrackerObject::pose(const sdk::Matrix4& projection, const sdk::Matrix4& modelView) {
    float viewed[16];
    float result[16];
    tracking_detail::multiply4x4(projection.get(), modelView.get(), viewed);
    tracking_detail::multiply4x4(viewed, halfTurnY().get(), result);
    return sdk::Matrix4(result);
}

bool ObjectTrackerObject::stillRegistered(const sdk_core::ObjectTrackable* trackable) const {
    return std::find(registeredTrackables_.begin(), registeredTrackables_.end(), trackable) !=
           registeredTrackables_.end();
}

ObjectTrackerObject::TrackableWalk::TrackableWalk(ObjectTrackerObject& object) : object(object), next(object.walks_) {
    object.walks_ = this;
}

ObjectTrackerObject::TrackableWalk::~TrackableWalk() {
    if (objectGone) {
        return;
    }
    for (TrackableWalk** link = &object.walks_; *link != nullptr; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            return;
        }
    }
}

template <class Call>
void ObjectTrackerObject::forEachTrackable(Call&& call) {
    forEachTrackableOf(registeredTrackables_, std::forward<Call>(call));
}

template <class Call>
void ObjectTrackerObject::forEachTrackableOf(const std::vector<sdk_core::ObjectTrackable*>& trackables,
                                             Call&& call) {
    // A call may send an event, which gives the engine lock up meanwhile: the walk goes over a
    // copy (on the stack for the usual few trackables: this runs per report, every frame), and
    // once the list changed it skips trackables that left.
    constexpr std::size_t kInline = 16;
    const std::size_t count = trackables.size();
    std::array<sdk_core::ObjectTrackable*, kInline> inlineCopy;
    std::vector<sdk_core::ObjectTrackable*> heapCopy;
    sdk_core::ObjectTrackable** copy = inlineCopy.data();
    if (count > kInline) {
        heapCopy = trackables;
        copy = heapCopy.data();
    } else if (count == 1) {
        // The usual case, a target named by one trackable: a copy of any length is a call to
        // memmove (or, written as a loop, a string move), each costlier than this one store.
        copy[0] = trackables[0];
    } else {
        std::copy(trackables.begin(), trackables.end(), copy);
    }
    const uint64_t generation = generation_;
    TrackableWalk walk(*this);
    for (std::size_t i = 0; i < count; ++i) {
        if (walk.objectGone || released_.load(std::memory_order_relaxed)) {
            return;
        }
        if (generation_ != generation && !stillRegistered(copy[i])) {
            continue;
        }
        call(*copy[i]);
    }
}

void ObjectTrackerObject::finishedLoadingTargets() {
    FrameEngineLock::ReportGuard guard(frame_);
    if (released_.load()) {
        return;
    }
    if (getId() < 0) {
        loadedEarly_ = true;
        return;
    }
    observable_.finishedLoadingTargets(*this);
}

void ObjectTrackerObject::failedLoadingTargets(const sdk::Error& error) {
    FrameEngineLock::ReportGuard guard(frame_);
    if (released_.load()) {
        return;
    }
    if (getId() < 0) {
        failedEarly_ = error;
        return;
    }
    observable_.failedLoadingTargets(*this, error);
}

void ObjectTrackerObject::trackingUpdatesBegin(const sdk::TrackingInfo& info) {
    if (released_.load()) {
        return;
    }
    // The frame's reports follow on this thread until its end: the engine lock is taken once
    // for all of them.
    frame_.begin();
    observable_.trackingUpdatesBegin(*this, info);
}

void ObjectTrackerObject::trackingUpdatesEnd() { frame_.end(); }

void ObjectTrackerObject::recognizedTarget(sdk::ObjectTarget& target) {
    FrameEngineLock::ReportGuard guard(frame_);
    if (released_.load()) {
        return;
    }
    currentTrackingState_ = Recognized;
    observable_.recognizedTarget(*this, target);
    forEachTrackable([&](sdk_core::ObjectTrackable& trackable) { trackable.recognized(target); });
}

void ObjectTrackerObject::trackedTarget(sdk::ObjectTarget& target) {
    FrameEngineLock::ReportGuard guard(frame_);
    if (released_.load()) {
        return;
    }
    currentTrackingState_ = Tracked;
    observable_.trackedTarget(*this, target);
    const std::vector<sdk_core::ObjectTrackable*>& naming =
        naming_.find(target, target.getName(), registeredTrackables_, generation_,
                     [](const sdk_core::ObjectTrackable& t, const std::string& name) { return t.matchesTargetName(name); });
    if (naming.empty()) {
        return;
    }
    // The pose and the view every trackable of the target takes, once; the trackables whose name
    // the target does not match would do nothing with them.
    const sdk_core::ObjectTrackable::TrackedReport report(target, projectionMatrix_, engine_.getCalibrationManager());
    forEachTrackableOf(naming, [&](sdk_core::ObjectTrackable& trackable) { trackable.updateTracking(report); });
}

void ObjectTrackerObject::lostTarget(sdk::ObjectTarget& target) {
    FrameEngineLock::ReportGuard guard(frame_);
    if (released_.load()) {
        return;
    }
    currentTrackingState_ = NotTracked;
    observable_.lostTarget(*this, target);
    forEachTrackable([&](sdk_core::ObjectTrackable& trackable) { trackable.lost(target); });
}

void ObjectTrackerObject::updatedExtendedTrackingQuality(sdk::ObjectTarget& target,
                                                         sdk::ExtendedTrackingQuality previous,
                                                         sdk::ExtendedTrackingQuality current) {
    FrameEngineLock::ReportGuard guard(frame_);
    if (released_.load()) {
        return;
    }
    observable_.updatedExtendedTrackingQuality(*this, target, previous, current);
    forEachTrackable([&](sdk_core::ObjectTrackable& trackable) {
        trackable.extendedTrackingQualityChanged(target, previous, current);
    });
}

void ObjectTrackerObject::forceDisabled() {
    if (!released_.load()) {
        observable_.forceDisabled(*this);
    }
}

}  // namespace norvaso::sdk_core
