#include "scene/tracking/instant/instant_tracker_object.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/shims/pvrt/pvrt_math.h"
#include "scene/core/quorvel_engine.h"
#include "scene/tracking/engine_lock_gap.h"
#include "scene/tracking/instant/instant_trackable.h"

namespace norvaso::sdk_core {

InstantTrackerObject::InstantTrackerObject(QuorvelEngine& engine, InstantTrackerObjectObserver& observer,
                                           Enabled enabled, OnLoadedTriggerState onLoaded,
                                           OnDisabledTriggerState onDisabled, OnErrorTriggerState onError,
                                           OnChangedStateTriggerState onChangedState)
    : QuorvelObject(Tracker),
      engine_(engine),
      observer_(observer),
      enabled_(enabled.isOn()),
      onLoadedTriggerActive_(onLoaded.isOn()),
      onDisabledTriggerActive_(onDisabled.isOn()),
      onErrorTriggerActive_(onError.isOn()),
      onChangedStateTriggerActive_(onChangedState.isOn()) {}

InstantTrackerObject::~InstantTrackerObject() { releaseInstantTracker(); }

void InstantTrackerObject::setInstantTracker(std::shared_ptr<sdk::InstantTracker> tracker) {
    instantTracker_ = std::move(tracker);
}

void InstantTrackerObject::releaseInstantTracker() {
    EngineLockGuard guard(engine_);
    const std::vector<sdk_core::InstantTrackable*> trackables = std::move(trackables_);
    trackables_.clear();
    ++generation_;
    for (sdk_core::InstantTrackable* trackable : trackables) {
        trackable->objectDestroyed(this);
    }
    std::shared_ptr<sdk::InstantTracker> tracker = std::move(instantTracker_);
    if (tracker) {
        // Its release flushes the frame under the tracking layer's frame lock, which a report
        // waiting for the engine lock may hold.
        EngineLockGap gap(engine_);
        tracker.reset();
    }
}

template <class Call>
bool InstantTrackerObject::callTracker(Call&& call) {
    std::shared_ptr<sdk::InstantTracker> tracker = instantTracker_;
    if (!tracker) {
        return false;
    }
    EngineLockGap gap(engine_);
    call(*tracker);
    return true;
}

void InstantTrackerObject::setEnabled(bool enabled) {
    callTracker([enabled](sdk::InstantTracker& t) { t.setEnabled(enabled); });
    enabled_ = enabled;
}

void InstantTrackerObject::setActiveInstantTrackingState(sdk::InstantTrackingState state) {
    callTracker([state](sdk::InstantTracker& t) { t.setActiveInstantTrackingState(state); });
}

bool InstantTrackerObject::canStartTracking() {
    bool can = false;
    callTracker([&can](sdk::InstantTracker& t) { can = t.canStartTracking(); });
    return can;
}

void InstantTrackerObject::setDeviceHeightAboveGround(float metres) {
    callTracker([metres](sdk::InstantTracker& t) { t.setDeviceHeightAboveGround(metres); });
    deviceHeightAboveGround_ = metres;
}

void InstantTrackerObject::setTrackingPlaneOrientation(float degrees) {
    callTracker([degrees](sdk::InstantTracker& t) { t.setTrackingPlaneOrientation(degrees); });
    trackingPlaneOrientation_ = degrees;
}

void InstantTrackerObject::saveCurrentInstantTarget(const std::string& path,
                                                    std::function<void(const std::string&)> onSaved,
                                                    std::function<void(const sdk::Error&)> onError) {
    callTracker([&](sdk::InstantTracker& t) { t.saveCurrentInstantTarget(path, std::move(onSaved), std::move(onError)); });
}

void InstantTrackerObject::loadExistingInstantTarget(
    std::shared_ptr<sdk::TargetCollectionResource> resource,
    std::function<void(sdk::InstantTargetRestorationConfiguration&)> configure,
    std::function<void(const std::string&)> onLoaded, std::function<void(const sdk::Error&)> onError) {
    callTracker([&](sdk::InstantTracker& t) {
        t.loadExistingInstantTarget(std::move(resource), std::move(configure), std::move(onLoaded), std::move(onError));
    });
}

bool InstantTrackerObject::convertScreenCoordinate(sdk::Point<float> point,
                                                   std::function<void(bool, sdk::Point3D<float>)> completion) {
    return callTracker([&](sdk::InstantTracker& t) { t.convertScreenCoordinate(point, std::move(completion)); });
}

void InstantTrackerObject::registerTrackable(sdk_core::InstantTrackable* trackable) {
    if (trackable == nullptr) {
        return;
    }
    EngineLockGuard guard(engine_);
    trackables_.push_back(trackable);
    ++generation_;
}

void InstantTrackerObject::unregisterTrackable(sdk_core::InstantTrackable* trackable) {
    EngineLockGuard guard(engine_);
    const auto found = std::find(trackables_.begin(), trackables_.end(), trackable);
    if (found != trackables_.end()) {
        trackables_.erase(found);
        ++generation_;
    }
}

void InstantTrackerObject::setProjectionMatrix(const sdk::Matrix4& projection) {
    EngineLockGuard guard(engine_);
    projectionMatrix_ = projection;
}

sdk::Matrix4 InstantTrackerObject::modelView(const sdk::Matrix4& adjustedModelView) {
    static const sdk::Matrix4 upright = sdk::Matrix4().rotateX(-90.0f);
    // The product of Matrix4::operator*, summed in its order, where the compiler sees the loops:
    // every tracked report takes it.
    float product[16];
    pvrt_detail::multiplyColumnMajor(product, adjustedModelView.get(), upright.get());
    return sdk::Matrix4(product);
}

std::string InstantTrackerObject::printObject() {
    return "InstantTrackerObject:<br/>\nenabled: " + std::string(enabled_ ? "true" : "false") +
           "<br/>\nstate: " + std::to_string(activeInstantTrackingState_) + "<br/>\n";
}

bool InstantTrackerObject::stillRegistered(const sdk_core::InstantTrackable* trackable) const {
    return std::find(trackables_.begin(), trackables_.end(), trackable) != trackables_.end();
}

template <class Call>
void InstantTrackerObject::forEachTrackable(Call&& call) {
    // A call may send an event, which gives the engine lock up meanwhile: the walk goes over a
    // copy, and once the list changed it skips trackables that left.
    // Every frame: a few trackables are copied without the heap.
    constexpr std::size_t kInline = 8;
    const std::size_t count = trackables_.size();
    std::array<sdk_core::InstantTrackable*, kInline> inlineCopy;
    std::vector<sdk_core::InstantTrackable*> heapCopy;
    sdk_core::InstantTrackable** copy = inlineCopy.data();
    if (count > kInline) {
        heapCopy = trackables_;
        copy = heapCopy.data();
    } else {
        std::copy(trackables_.begin(), trackables_.end(), copy);
    }
    const uint64_t generation = generation_;
    for (std::size_t i = 0; i < count; ++i) {
        if (generation_ != generation && !stillRegistered(copy[i])) {
            continue;
        }
        call(*copy[i]);
    }
}

void InstantTrackerObject::trackingUpdatesBegin(const sdk::TrackingInfo& info) {
    observer_.trackingUpdatesBegin(*this, info);
}

void InstantTrackerObject::changedState(sdk::InstantTrackingState state) {
    EngineLockGuard guard(engine_);
    activeInstantTrackingState_ = static_cast<uint32_t>(state);
    observer_.changedState(*this, state);
}

void InstantTrackerObject::failedStateChange(sdk::InstantTrackingState state, const sdk::Error& error) {
    EngineLockGuard guard(engine_);
    observer_.failedStateChange(*this, state, error);
}

void InstantTrackerObject::failedWithError(const sdk::Error& error) {
    EngineLockGuard guard(engine_);
    observer_.failedWithError(*this, error);
}

void InstantTrackerObject::changedInitializationPose(sdk::InitializationPose& pose) {
    EngineLockGuard guard(engine_);
    observer_.changedInitializationPose(*this, pose);
    const sdk::Matrix4 viewed = modelView(pose.getAdjustedModelViewMatrix());
    const sdk::Matrix4 projection = projectionMatrix_;
    forEachTrackable([&](sdk_core::InstantTrackable& trackable) {
        PVRTMat4 modelViewCopy(viewed.get());
        PVRTMat4 projectionCopy(projection.get());
        PVRTMat4 modelViewProjection = projectionCopy * modelViewCopy;
        trackable.updateInitialization(modelViewCopy, projectionCopy, modelViewProjection);
    });
}

void InstantTrackerObject::startedTracking(sdk::InstantTarget& target) {
    EngineLockGuard guard(engine_);
    observer_.startedTracking(*this, target);
    // The content is placed at the target's pose before it is shown: a start whose first tracked
    // pose comes a frame later (a loaded map found again) would otherwise show it for that frame
    // where the last session left it.
    const sdk::Matrix4 viewed = modelView(target.getAdjustedModelViewMatrix());
    const sdk::Matrix4 projection = projectionMatrix_;
    forEachTrackable([&](sdk_core::InstantTrackable& trackable) {
        trackable.updateTracking(viewed, projection);
        if (trackable.setIsTracking(true)) {
            trackable.setVisibility(true);
        }
    });
}

void InstantTrackerObject::didTrack(sdk::InstantTarget& target) {
    EngineLockGuard guard(engine_);
    observer_.didTrack(*this, target);
    const sdk::Matrix4 projection = projectionMatrix_;
    const sdk::Matrix4 viewed = modelView(target.getAdjustedModelViewMatrix());
    forEachTrackable([&](sdk_core::InstantTrackable& trackable) { trackable.updateTracking(viewed, projection); });
}

void InstantTrackerObject::stoppedTracking() {
    EngineLockGuard guard(engine_);
    observer_.stoppedTracking(*this);
    forEachTrackable([](sdk_core::InstantTrackable& trackable) {
        if (trackable.setIsTracking(false)) {
            trackable.setVisibility(false);
        }
    });
}

void InstantTrackerObject::recognizedPlane(sdk::Plane& plane) { observer_.recognizedPlane(*this, plane); }

void InstantTrackerObject::trackedPlane(sdk::Plane& plane) { observer_.trackedPlane(*this, plane); }

void InstantTrackerObject::lostPlane(sdk::Plane& plane) { observer_.lostPlane(*this, plane); }

}  // namespace norvaso::sdk_core
