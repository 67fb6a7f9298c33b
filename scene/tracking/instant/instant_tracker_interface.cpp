#include "scene/tracking/instant/instant_tracker_interface.h"

#include <memory>
#include <optional>
#include <utility>

#include "scene/core/callback_interface.h"
#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/tracking/engine_lock_gap.h"
#include "scene/tracking/resources/target_collection_resource_object.h"
#include "sdk/plugins/tracker_manager.h"

namespace norvaso::sdk_core {

namespace {

constexpr const char kFileScheme[] = "file://";

// The state a setState request names; nothing when the value is there but does not read as an
// unsigned 32-bit number (an absent key reads as 0).
std::optional<uint32_t> requestedState(const Json::Value& request) {
    if (!request.isObject() || !request.isMember("state")) {
        return 0u;
    }
    const uint32_t low = readUnsigned(request, "state", 0);
    const uint32_t high = readUnsigned(request, "state", 1);
    if (low != high) {
        return std::nullopt;
    }
    return low;
}

}  // namespace

InstantTrackerInterface::InstantTrackerInterface(QuorvelEngine& engine, const sdk::TrackerManager& trackerManager)
    : InstantTrackerInterface(engine, &trackerManager) {}

InstantTrackerInterface::InstantTrackerInterface(QuorvelEngine& engine, const sdk::TrackerManager* trackerManager)
    : QuorvelInterfaceObject<InstantTrackerObject>(engine), trackerManager_(trackerManager) {}

void InstantTrackerInterface::registerInterfaceMethods(MethodTable& table) {
    using I = InstantTrackerInterface;
    const std::string prefix = "AR.i.instantTrackerInterface.";
    registerMethod(table, prefix + "createTracker", &I::createInstantTracker);
    registerMethod(table, prefix + "setEnabled", &I::setEnabled);
    registerMethod(table, prefix + "isEnabled", &I::isEnabled);
    registerMethod(table, prefix + "setOnErrorTriggerActive", &I::setOnErrorTriggerActive);
    registerMethod(table, prefix + "setOnDisabledTriggerActive", &I::setOnDisabledTriggerActive);
    registerMethod(table, prefix + "setOnChangedStateTriggerActive", &I::setOnChangedStateTriggerActive);
    registerMethod(table, prefix + "setState", &I::setState);
    registerMethod(table, prefix + "getState", &I::getState);
    registerMethod(table, prefix + "canStartTracking", &I::canStartTracking);
    registerMethod(table, prefix + "setDeviceHeight", &I::setDeviceHeight);
    registerMethod(table, prefix + "setTrackingPlaneOrientation", &I::setTrackingPlaneOrientation);
    registerMethod(table, prefix + "saveCurrentInstantTarget", &I::saveCurrentInstantTarget);
    registerMethod(table, prefix + "loadExistingInstantTarget", &I::loadExistingInstantTarget);
}

std::string InstantTrackerInterface::getSnapshot() {
    EngineLockGuard guard(getEngine());
    return debugListing("InstantTrackerObject", objects_);
}

void InstantTrackerInterface::deleteObject(QuorvelObject* object) {
    if (object == nullptr) {
        return;
    }
    EngineLockGuard guard(getEngine());
    forget(object);
    if (auto* tracker = dynamic_cast<InstantTrackerObject*>(object)) {
        tracker->releaseInstantTracker();
    }
    getEngine().deleteObject(object);
}

void InstantTrackerInterface::setProjectionMatrix(const sdk::Matrix4& projection) {
    EngineLockGuard guard(getEngine());
    projectionMatrix_ = projection;
    for (const auto& entry : objects_) {
        entry.second->setProjectionMatrix(projection);
    }
}

std::list<InstantTrackerInterface::StateReport> InstantTrackerInterface::pendingStateReports() const {
    EngineLockGuard guard(getEngine());
    return pendingStateReports_;
}

void InstantTrackerInterface::createInstantTracker(const Json::Value& request) {
    const bool enabled = readBool(request, "enabled");
    const bool onDisabled = readBool(request, "onDisabledTriggerActive");
    const bool onError = readBool(request, "onErrorTriggerActive");
    const bool onChangedState = readBool(request, "onChangedStateTriggerActive");
    const float deviceHeight = readFloat(request, "deviceHeight");
    const float orientation = readFloat(request, "trackingPlaneOrientation");
    const bool platformAssisted = readBool(request, "arKitCoreEnabled");
    const auto efficiency = static_cast<sdk::TrackerEfficiencyMode>(readInt(request, "trackerEfficiencyMode"));

    EngineLockGuard guard(getEngine());
    using O = InstantTrackerObject;
    InstantTrackerObject* tracker = createObject(request, [&]() {
        return new O(getEngine(), *this, enabled ? O::Enabled::On : O::Enabled::Off, O::OnLoadedTriggerState::Off,
                     onDisabled ? O::OnDisabledTriggerState::On : O::OnDisabledTriggerState::Off,
                     onError ? O::OnErrorTriggerState::On : O::OnErrorTriggerState::Off,
                     onChangedState ? O::OnChangedStateTriggerState::On : O::OnChangedStateTriggerState::Off);
    });
    if (tracker == nullptr) {
        return;
    }
    if (trackerManager_ != nullptr) {
        // The registry owns the tracker object; the tracking layer's handle never deletes it.
        const std::shared_ptr<sdk::InstantTrackerObserver> observer(tracker, [](sdk::InstantTrackerObserver*) {});
        sdk::CallValue<std::shared_ptr<sdk::InstantTracker>> made =
            sdk::CallValue<std::shared_ptr<sdk::InstantTracker>>::SuccessCallValue(nullptr);
        {
            // Binding the new tracker waits for the frame's tracking pass.
            EngineLockGap gap(getEngine());
            made = trackerManager_->createInstantTracker(observer, [&](sdk::InstantTrackerConfiguration& c) {
                c.setVINTRAEnabled(platformAssisted);
                c.setDeviceHeightAboveGround(deviceHeight);
                c.setTrackingPlaneOrientation(orientation);
                c.setTrackerEfficiencyMode(efficiency);
            });
        }
        if (made.isSuccess() && made.value) {
            tracker->setInstantTracker(std::move(made.value));
            // Told as setEnabled tells it, so that a world that starts disabled is not tracked.
            tracker->setEnabled(enabled);
        }
    }
    tracker->setProjectionMatrix(projectionMatrix_);
    std::list<StateReport> pending = std::move(pendingStateReports_);
    pendingStateReports_.clear();
    for (const StateReport& report : pending) {
        runStateReport(report);
    }
}

namespace {

template <class Value, class Apply>
void withTracker(InstantTrackerInterface& self, const Json::Value& request, Value value, Apply apply) {
    EngineLockGuard guard(self.getEngine());
    if (InstantTrackerObject* tracker = self.get(request)) {
        apply(*tracker, value);
    }
}

}  // namespace

void InstantTrackerInterface::setEnabled(const Json::Value& request) {
    withTracker(*this, request, readBool(request, "enabled"), [](InstantTrackerObject& t, bool v) { t.setEnabled(v); });
}

bool InstantTrackerInterface::isEnabled(const Json::Value& request) {
    EngineLockGuard guard(getEngine());
    InstantTrackerObject* tracker = get(request);
    return tracker != nullptr && tracker->isEnabled();
}

void InstantTrackerInterface::setOnErrorTriggerActive(const Json::Value& request) {
    withTracker(*this, request, readBool(request, "onErrorTriggerActive"),
                [](InstantTrackerObject& t, bool v) { t.setOnErrorTriggerActive(v); });
}

void InstantTrackerInterface::setOnDisabledTriggerActive(const Json::Value& request) {
    withTracker(*this, request, readBool(request, "onDisabledTriggerActive"),
                [](InstantTrackerObject& t, bool v) { t.setOnDisabledTriggerActive(v); });
}

void InstantTrackerInterface::setOnChangedStateTriggerActive(const Json::Value& request) {
    withTracker(*this, request, readBool(request, "onChangedStateTriggerActive"),
                [](InstantTrackerObject& t, bool v) { t.setOnChangedStateTriggerActive(v); });
}

void InstantTrackerInterface::setState(const Json::Value& request) {
    const std::optional<uint32_t> state = requestedState(request);
    if (!state) {
        return;
    }
    // The number goes to the tracking layer as it is: that layer decides and reports.
    withTracker(*this, request, *state, [](InstantTrackerObject& t, uint32_t v) {
        t.setActiveInstantTrackingState(static_cast<sdk::InstantTrackingState>(v));
    });
}

uint32_t InstantTrackerInterface::getState(const Json::Value& request) {
    EngineLockGuard guard(getEngine());
    InstantTrackerObject* tracker = get(request);
    return tracker == nullptr ? 4294967295u : tracker->getActiveInstantTrackingState();
}

bool InstantTrackerInterface::canStartTracking(const Json::Value& request) {
    EngineLockGuard guard(getEngine());
    InstantTrackerObject* tracker = get(request);
    return tracker != nullptr && tracker->canStartTracking();
}

void InstantTrackerInterface::setDeviceHeight(const Json::Value& request) {
    withTracker(*this, request, readFloat(request, "deviceHeight"),
                [](InstantTrackerObject& t, float v) { t.setDeviceHeightAboveGround(v); });
}

void InstantTrackerInterface::setTrackingPlaneOrientation(const Json::Value& request) {
    withTracker(*this, request, readFloat(request, "trackingPlaneOrientation"),
                [](InstantTrackerObject& t, float v) { t.setTrackingPlaneOrientation(v); });
}

std::string InstantTrackerInterface::pathOfUri(const std::string& uri) {
    const std::string scheme = kFileScheme;
    return uri.compare(0, scheme.size(), scheme) == 0 ? uri.substr(scheme.size()) : uri;
}

void InstantTrackerInterface::saveCurrentInstantTarget(const Json::Value& request) {
    const std::string path = pathOfUri(readString(request, "uri"));
    EngineLockGuard guard(getEngine());
    InstantTrackerObject* tracker = get(request);
    if (tracker == nullptr) {
        return;
    }
    // The handlers may run after the object went: they keep its id and the callbacks only.
    const long id = static_cast<long>(tracker->getId());
    const CallbackInterface callbacks = getEngine().getCallbackInterface();
    tracker->saveCurrentInstantTarget(
        path, [callbacks, id](const std::string&) { callbacks.CallInstantTracker_saveCurrentInstantTargetComplete(id); },
        [callbacks, id](const sdk::Error& error) {
            callbacks.CallInstantTracker_saveCurrentInstantTargetError(id, error.getCode(), error.getMessage());
        });
}

void InstantTrackerInterface::loadExistingInstantTarget(const Json::Value& request) {
    const std::optional<int64_t> resourceId = readObjectId(request, "resourceId");
    const auto policy = static_cast<sdk::InstantTargetExpansionPolicy>(readInt(request, "expansionPolicy"));
    EngineLockGuard guard(getEngine());
    InstantTrackerObject* tracker = get(request);
    if (tracker == nullptr || !resourceId) {
        return;
    }
    auto* resource = dynamic_cast<TargetCollectionResourceObject*>(getEngine().getObject(static_cast<long>(*resourceId)));
    if (resource == nullptr) {
        return;
    }
    const long id = static_cast<long>(tracker->getId());
    const CallbackInterface callbacks = getEngine().getCallbackInterface();
    tracker->loadExistingInstantTarget(
        resource->getTargetCollectionResource(),
        [policy](sdk::InstantTargetRestorationConfiguration& c) { c.setInstantTargetExpansionPolicy(policy); },
        [callbacks, id](const std::string&) { callbacks.CallInstantTracker_loadExistingInstantTargetComplete(id); },
        [callbacks, id](const sdk::Error& error) {
            callbacks.CallInstantTracker_loadExistingInstantTargetError(id, error.getCode(), error.getMessage());
        });
}

void InstantTrackerInterface::runStateReport(const StateReport& report) {
    if (report.onChangedStateTriggerActive) {
        getEngine().getCallbackInterface().CallInstantTracker_OnChangedState(report.id, report.state);
    }
}

void InstantTrackerInterface::trackingUpdatesBegin(InstantTrackerObject&, const sdk::TrackingInfo&) {}

void InstantTrackerInterface::changedState(InstantTrackerObject& tracker, sdk::InstantTrackingState state) {
    EngineLockGuard guard(getEngine());
    const StateReport report{static_cast<long>(tracker.getId()), tracker.isOnChangedStateTriggerActive(),
                             static_cast<uint32_t>(state)};
    if (objects_.empty()) {
        pendingStateReports_.push_back(report);
        return;
    }
    runStateReport(report);
}

void InstantTrackerInterface::failedStateChange(InstantTrackerObject& tracker, sdk::InstantTrackingState,
                                                const sdk::Error& error) {
    failedWithError(tracker, error);
}

void InstantTrackerInterface::failedWithError(InstantTrackerObject& tracker, const sdk::Error& error) {
    EngineLockGuard guard(getEngine());
    if (tracker.isOnErrorTriggerActive()) {
        getEngine().getCallbackInterface().CallInstantTracker_OnError(static_cast<long>(tracker.getId()),
                                                                       error.getCode(), error.getMessage());
    }
}

void InstantTrackerInterface::changedInitializationPose(InstantTrackerObject&, sdk::InitializationPose&) {}
void InstantTrackerInterface::startedTracking(InstantTrackerObject&, sdk::InstantTarget&) {}
void InstantTrackerInterface::didTrack(InstantTrackerObject&, sdk::InstantTarget&) {}
void InstantTrackerInterface::stoppedTracking(InstantTrackerObject&) {}
void InstantTrackerInterface::recognizedPlane(InstantTrackerObject&, sdk::Plane&) {}
void InstantTrackerInterface::trackedPlane(InstantTrackerObject&, sdk::Plane&) {}
void InstantTrackerInterface::lostPlane(InstantTrackerObject&, sdk::Plane&) {}

}  // namespace norvaso::sdk_core
