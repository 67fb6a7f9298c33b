#include "scene/tracking/object/object_tracker_interface.h"

#include <algorithm>

#include "scene/core/event_queue.h"
#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/tracking/engine_lock_gap.h"
#include "scene/tracking/resources/target_collection_resource_object.h"
#include "sdk/plugins/tracker_manager.h"

namespace norvaso::sdk_core {

namespace {

// The engine's run state while it runs (pause sets another).
constexpr int kRunning = 1;
// A pause that comes while "isEnabled" waits ends the wait within this time.
constexpr std::chrono::milliseconds kPauseCheck{20};

}  // namespace

ObjectTrackerInterface::ObjectTrackerInterface(QuorvelEngine& engine, const sdk::TrackerManager* trackerManager)
    : QuorvelInterfaceObject<ObjectTrackerObject>(engine), trackerManager_(trackerManager) {}

void ObjectTrackerInterface::registerInterfaceMethods(MethodTable& table) {
    using I = ObjectTrackerInterface;
    const std::string prefix = "AR.i.objectTrackerInterface.";
    registerMethod(table, prefix + "createTracker", &I::createTracker);
    registerMethod(table, prefix + "destroy", &I::destroy);
    registerMethod(table, prefix + "setEnabled", &I::setEnabled);
    registerMethod(table, prefix + "isEnabled", &I::isEnabled);
    registerMethod(table, prefix + "setOnErrorTriggerActive", &I::setOnErrorTriggerActive);
    registerMethod(table, prefix + "setOnDisabledTriggerActive", &I::setOnDisabledTriggerActive);
    registerMethod(table, prefix + "setOnTargetsLoadedTriggerActive", &I::setOnTargetsLoadedTriggerActive);
}

std::string ObjectTrackerInterface::getSnapshot() {
    EngineLockGuard guard(getEngine());
    return debugListing("ObjectTrackerObject", objects_);
}

void ObjectTrackerInterface::deleteObject(QuorvelObject* object) {
    if (object == nullptr) {
        return;
    }
    EngineLockGuard guard(getEngine());
    if (auto* tracker = dynamic_cast<ObjectTrackerObject*>(object)) {
        tracker->releaseObjectTracker();
    }
    forget(object);
    getEngine().deleteObject(object);
}

void ObjectTrackerInterface::setProjectionMatrix(const sdk::Matrix4& projection) {
    EngineLockGuard guard(getEngine());
    projectionMatrix_ = projection;
    for (const auto& entry : objects_) {
        entry.second->setProjectionMatrix(projection);
    }
}

void ObjectTrackerInterface::enqueue(void (ObjectTrackerInterface::*callback)(const Json::Value&),
                                     const Json::Value& request) {
    // The function keeps the interface (which lives as long as the engine) and a copy of the
    // request; the object is looked up by id when it runs.
    getEngine().getEventQueue().enqueue([this, callback, copy = request] {
        EngineLockGuard guard(getEngine());
        (this->*callback)(copy);
    });
}

void ObjectTrackerInterface::notePending(const Json::Value& request, Queued kind, bool enabled) {
    const std::optional<int64_t> id = readObjectId(request);
    if (!id) {
        return;
    }
    std::lock_guard lock(pendingMutex_);
    PendingEnabled& pending = pendingEnabled_[*id];
    switch (kind) {
        case Queued::Creation:
            pending.destroyed = false;
            pending.enabled.reset();
            break;
        case Queued::SetEnabled:
            pending.enabled = enabled && !pending.destroyed;
            break;
        case Queued::Destroy:
            pending.destroyed = true;
            pending.enabled = false;
            break;
    }
    ++pending.queued;
}

void ObjectTrackerInterface::pendingRan(const Json::Value& request) {
    const std::optional<int64_t> id = readObjectId(request);
    if (!id) {
        return;
    }
    std::lock_guard lock(pendingMutex_);
    const auto found = pendingEnabled_.find(*id);
    if (found != pendingEnabled_.end() && --found->second.queued == 0) {
        pendingEnabled_.erase(found);
    }
}

void ObjectTrackerInterface::createTracker(const Json::Value& request) {
    notePending(request, Queued::Creation, false);
    // Noted by its id until it has run: the world may destroy the tracker (through the
    // context's destroy) before the drain makes it.
    getEngine().enqueueCreation(readObjectId(request), [this, copy = request] {
        EngineLockGuard guard(getEngine());
        createObjectTrackerCallback(copy);
        pendingRan(copy);
    });
}

void ObjectTrackerInterface::destroy(const Json::Value& request) {
    notePending(request, Queued::Destroy, false);
    getEngine().getEventQueue().enqueue([this, copy = request] {
        EngineLockGuard guard(getEngine());
        destroyObjectTrackerCallback(copy);
        pendingRan(copy);
    });
}

void ObjectTrackerInterface::setEnabled(const Json::Value& request) {
    notePending(request, Queued::SetEnabled, readBool(request, "enabled"));
    getEngine().getEventQueue().enqueue([this, copy = request] {
        EngineLockGuard guard(getEngine());
        setEnabledCallback(copy);
        pendingRan(copy);
    });
}

void ObjectTrackerInterface::setOnErrorTriggerActive(const Json::Value& request) {
    enqueue(&ObjectTrackerInterface::setOnErrorTriggerActiveCallback, request);
}

void ObjectTrackerInterface::setOnDisabledTriggerActive(const Json::Value& request) {
    enqueue(&ObjectTrackerInterface::setOnDisabledTriggerActiveCallback, request);
}

void ObjectTrackerInterface::setOnTargetsLoadedTriggerActive(const Json::Value& request) {
    enqueue(&ObjectTrackerInterface::setOnTargetsLoadedTriggerActiveCallback, request);
}

bool ObjectTrackerInterface::isEnabled(const Json::Value& request) {
    QuorvelEngine& engine = getEngine();
    bool drained = false;
    {
        // Waiting with the engine lock would keep the frame loop from draining.
        EngineLockGap gap(engine);
        EventQueue& queue = engine.getEventQueue();
        const uint64_t seen = queue.drainCount();
        const auto deadline = std::chrono::steady_clock::now() + enabledQueryBound_.load();
        while (engine.getRunState() == kRunning) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            if (queue.waitForDrainAfter(seen, std::min(left, kPauseCheck))) {
                drained = true;
                break;
            }
        }
    }
    // Read under the engine lock: the next drain may run at the same time.
    EngineLockGuard guard(engine);
    if (!drained) {
        // No drain ran the calls the world made before asking: the answer is the state they
        // will leave, not the one they are queued to change.
        if (const std::optional<int64_t> id = readObjectId(request)) {
            std::lock_guard lock(pendingMutex_);
            const auto found = pendingEnabled_.find(*id);
            if (found != pendingEnabled_.end() && found->second.enabled) {
                return *found->second.enabled;
            }
        }
    }
    ObjectTrackerObject* tracker = get(request);
    return tracker != nullptr && tracker->isEnabled();
}

void ObjectTrackerInterface::createObjectTrackerCallback(const Json::Value& request) {
    const std::optional<int64_t> sourceId = readObjectId(request, "trackerSourceId");
    const bool enabled = readBool(request, "enabled");
    const auto efficiency = static_cast<sdk::TrackerEfficiencyMode>(readInt(request, "trackerEfficiencyMode"));
    const bool onDisabled = readBool(request, "onDisabledTriggerActive");
    const bool onError = readBool(request, "onErrorTriggerActive");
    const bool onLoaded = readBool(request, "onTargetsLoadedTriggerActive");

    EngineLockGuard guard(getEngine());
    int64_t id = 0;
    if (trackerManager_ == nullptr || !sourceId || refuseCreateId(getEngine(), request, id)) {
        return;
    }
    auto* resource = dynamic_cast<TargetCollectionResourceObject*>(getEngine().getObject(static_cast<long>(*sourceId)));
    if (resource == nullptr) {
        return;
    }
    using O = ObjectTrackerObject;
    ObjectTrackerObject* tracker = O::createObjectTrackerObject(
        getEngine(), *trackerManager_, resource, *this,
        [efficiency](sdk::ObjectTrackerConfiguration& c) { c.setTrackerEfficiencyMode(efficiency); },
        onLoaded ? O::OnLoadedTriggerState::On : O::OnLoadedTriggerState::Off,
        onDisabled ? O::OnDisabledTriggerState::On : O::OnDisabledTriggerState::Off,
        onError ? O::OnErrorTriggerState::On : O::OnErrorTriggerState::Off);
    if (tracker == nullptr) {
        return;
    }
    // The tracker was made with the engine lock given up: a request may have taken the id.
    if (getEngine().getObject(static_cast<long>(id)) != nullptr) {
        tracker->releaseObjectTracker();
        delete tracker;
        return;
    }
    tracker->setProjectionMatrix(projectionMatrix_);
    tracker->setOwnerInterface(this);
    registerCreated(getEngine(), id, tracker);
    addObject(tracker);
    tracker->registered();
    tracker->setEnabled(enabled);
}

void ObjectTrackerInterface::destroyObjectTrackerCallback(const Json::Value& request) {
    if (ObjectTrackerObject* tracker = get(request)) {
        deleteObject(tracker);
    }
}

void ObjectTrackerInterface::setEnabledCallback(const Json::Value& request) {
    if (ObjectTrackerObject* tracker = get(request)) {
        tracker->setEnabled(readBool(request, "enabled"));
    }
}

void ObjectTrackerInterface::setOnErrorTriggerActiveCallback(const Json::Value& request) {
    if (ObjectTrackerObject* tracker = get(request)) {
        tracker->setOnErrorTriggerActive(readBool(request, "onErrorTriggerActive"));
    }
}

void ObjectTrackerInterface::setOnDisabledTriggerActiveCallback(const Json::Value& request) {
    if (ObjectTrackerObject* tracker = get(request)) {
        tracker->setOnDisabledTriggerActive(readBool(request, "onDisabledTriggerActive"));
    }
}

void ObjectTrackerInterface::setOnTargetsLoadedTriggerActiveCallback(const Json::Value& request) {
    if (ObjectTrackerObject* tracker = get(request)) {
        tracker->setOnLoadedTriggerActive(readBool(request, "onTargetsLoadedTriggerActive"));
    }
}

void ObjectTrackerInterface::finishedLoadingTargets(ObjectTrackerObject& tracker) {
    const long id = static_cast<long>(tracker.getId());
    getEngine().getEventQueue().enqueue([this, id] {
        EngineLockGuard guard(getEngine());
        ObjectTrackerObject* found = get(id);
        if (found != nullptr && found->isOnLoadedTriggerActive()) {
            getEngine().getCallbackInterface().CallObjectTracker_OnTargetsLoaded(id);
        }
    });
}

void ObjectTrackerInterface::failedLoadingTargets(ObjectTrackerObject& tracker, const sdk::Error& error) {
    EngineLockGuard guard(getEngine());
    if (tracker.isOnErrorTriggerActive()) {
        getEngine().getCallbackInterface().CallObjectTracker_OnError(static_cast<long>(tracker.getId()),
                                                                      error.getMessage());
    }
}

void ObjectTrackerInterface::forceDisabled(ObjectTrackerObject& tracker) {
    if (tracker.isOnDisabledTriggerActive()) {
        getEngine().getCallbackInterface().CallObjectTracker_OnDisabled(static_cast<long>(tracker.getId()));
    }
}

}  // namespace norvaso::sdk_core
