#include "scene/tracking/image/image_tracker_object.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "scene/core/quorvel_engine.h"
#include "scene/tracking/engine_lock_gap.h"
#include "scene/tracking/frame_engine_lock.h"
#include "scene/tracking/image/image_trackable.h"
#include "scene/tracking/matrix_product.h"

namespace norvaso::sdk_core {

ImageTrackerObject::ImageTrackerObject(QuorvelEngine& engine, ImageTrackerObjectObservable& observable,
                                       long resourceId, const CallbackInterface& callbackInterface,
                                       OnLoadedTriggerState onLoaded, OnDisabledTriggerState onDisabled,
                                       OnErrorTriggerState onError)
    : QuorvelObject(Tracker),
      engine_(engine),
      observable_(observable),
      onLoadedTriggerActive_(onLoaded.isOn()),
      onDisabledTriggerActive_(onDisabled.isOn()),
      onErrorTriggerActive_(onError.isOn()),
      resourceId_(resourceId),
      callbackInterface_(callbackInterface) {}

ImageTrackerObject::~ImageTrackerObject() {
    releaseImageTracker();
    const std::vector<sdk_core::ImageTrackable*> trackables = registeredTrackables_;
    for (sdk_core::ImageTrackable* trackable : trackables) {
        trackable->objectDestroyed(this);
    }
    registeredTrackables_.clear();
    pendingTrackables_.clear();
    heldPropertyUpdates_.clear();
    ++generation_;
}

void ImageTrackerObject::setImageTracker(std::shared_ptr<sdk::ImageTracker> tracker) {
    imageTracker_ = std::move(tracker);
}

void ImageTrackerObject::releaseImageTracker() {
    EngineLockGuard guard(engine_);
    released_.store(true);
    releaseTrackerWhenCallsEnd(engine_, callsInFlight_, std::move(imageTracker_));
}

template <class Call>
void ImageTrackerObject::callTracker(Call&& call) {
    callTrackerOutsideEngineLock(engine_, callsInFlight_, imageTracker_, std::forward<Call>(call));
}

void ImageTrackerObject::setEnabled(bool enabled) {
    callTracker([enabled](sdk::ImageTracker& t) { t.setEnabled(enabled); });
}

bool ImageTrackerObject::isEnabled() const { return imageTracker_ && imageTracker_->isEnabled(); }

void ImageTrackerObject::setExtendedTargets(std::set<std::string> targets) {
    callTracker([&targets](sdk::ImageTracker& t) { t.setExtendedTargets(std::move(targets)); });
}

void ImageTrackerObject::stopExtendedTracking() {
    callTracker([](sdk::ImageTracker& t) { t.stopExtendedTracking(); });
}

void ImageTrackerObject::setDistanceChangedThreshold(unsigned int millimetres) {
    callTracker([millimetres](sdk::ImageTracker& t) { t.setDistanceChangedThreshold(millimetres); });
}

void ImageTrackerObject::setTranslationChangedThreshold(float units) {
    callTracker([units](sdk::ImageTracker& t) { t.setTranslationChangedThreshold(units); });
}

void ImageTrackerObject::setRotationChangedThreshold(float degrees) {
    callTracker([degrees](sdk::ImageTracker& t) { t.setRotationChangedThreshold(degrees); });
}

void ImageTrackerObject::setOnLoadedTriggerActive(bool active) {
    const bool before = onLoadedTriggerActive_.load();
    onLoadedTriggerActive_.store(active && imageTracker_);
    if (!before && targetsLoaded_) {
        // A listener attached after the targets loaded still hears of it, once.
        observable_.finishedLoadingTargets(*this);
    }
}

void ImageTrackerObject::setOnDisabledTriggerActive(bool active) {
    onDisabledTriggerActive_.store(active && imageTracker_);
}

void ImageTrackerObject::setOnErrorTriggerActive(bool active) { onErrorTriggerActive_.store(active); }

void ImageTrackerObject::registerTrackable(sdk_core::ImageTrackable* trackable) {
    if (trackable == nullptr) {
        return;
    }
    EngineLockGuard guard(engine_);
    if (currentTrackingState_ < NotTracked) {
        pendingTrackables_.push_back(trackable);
    }
    registeredTrackables_.push_back(trackable);
    ++generation_;
}

void ImageTrackerObject::unregisterTrackable(sdk_core::ImageTrackable* trackable) {
    EngineLockGuard guard(engine_);
    pendingTrackables_.erase(std::remove(pendingTrackables_.begin(), pendingTrackables_.end(), trackable),
                             pendingTrackables_.end());
    registeredTrackables_.erase(
        std::remove(registeredTrackables_.begin(), registeredTrackables_.end(), trackable),
        registeredTrackables_.end());
    ++generation_;
}

void ImageTrackerObject::setProjectionMatrix(const sdk::Matrix4& projection) { projectionMatrix_ = projection; }

sdk::Matrix4 ImageTrackerObject::pose(const sdk::Matrix4& projection, const sdk::Matrix4& modelView) {
    static const sdk::Matrix4 upright = sdk::Matrix4().rotateX(-90.0f);
    float viewed[16];
    float result[16];
    tracking_detail::multiply4x4(projection.get(), modelView.get(), viewed);
    tracking_detail::multiply4x4(viewed, upright.get(), result);
    return sdk::Matrix4(result);
}

bool ImageTrackerObject::stillRegistered(const sdk_core::ImageTrackable* trackable) const {
    return std::find(registeredTrackables_.begin(), registeredTrackables_.end(), trackable) !=
           registeredTrackables_.end();
}

template <class Call>
void ImageTrackerObject::forEachTrackable(Call&& call) {
    forEachTrackableOf(registeredTrackables_, std::forward<Call>(call));
}

template <class Call>
void ImageTrackerObject::forEachTrackableOf(const std::vector<sdk_core::ImageTrackable*>& trackables, Call&& call) {
    // A call may send an event, which gives the engine lock up meanwhile: the walk goes over a
    // copy (on the stack for the usual few trackables: this runs per report, every frame), and
    // once the list changed it skips trackables that left.
    constexpr std::size_t kInline = 16;
    const std::size_t count = trackables.size();
    std::array<sdk_core::ImageTrackable*, kInline> inlineCopy;
    std::vector<sdk_core::ImageTrackable*> heapCopy;
    sdk_core::ImageTrackable** copy = inlineCopy.data();
    if (count > kInline) {
        heapCopy = trackables;
        copy = heapCopy.data();
    } else {
        std::copy(trackables.begin(), trackables.end(), copy);
    }
    const uint64_t generation = generation_;
    for (std::size_t i = 0; i < count; ++i) {
        if (released_.load(std::memory_order_relaxed)) {
            return;
        }
        if (generation_ != generation && !stillRegistered(copy[i])) {
            continue;
        }
        call(*copy[i]);
    }
}

void ImageTrackerObject::finishedLoadingTargets() {
    FrameEngineLock::ReportGuard guard(frame_);
    if (released_.load()) {
        return;
    }
    targetsLoaded_ = true;
    observable_.finishedLoadingTargets(*this);
}

void ImageTrackerObject::failedLoadingTargets(const sdk::Error& error) {
    FrameEngineLock::ReportGuard guard(frame_);
    if (!released_.load()) {
        observable_.failedLoadingTargets(*this, error);
    }
}

void ImageTrackerObject::trackingUpdatesBegin(const sdk::TrackingInfo& info) {
    if (released_.load()) {
        return;
    }
    // The frame's reports follow on this thread until its end: the engine lock is taken once
    // for all of them.
    frame_.begin();
    observable_.trackingUpdatesBegin(*this, info);
}

void ImageTrackerObject::trackingUpdatesEnd() {
    if (frame_.heldHere()) {
        runHeldPropertyUpdates();
    }
    frame_.end();
}

void ImageTrackerObject::runHeldPropertyUpdates() {
    runningHeldUpdates_ = true;
    // A trackable destroyed during the run left the list of registered ones.
    while (!heldPropertyUpdates_.empty()) {
        std::vector<sdk_core::ImageTrackable*> held;
        held.swap(heldPropertyUpdates_);
        for (sdk_core::ImageTrackable* trackable : held) {
            if (stillRegistered(trackable)) {
                trackable->propertyUpdated();
            }
        }
    }
    runningHeldUpdates_ = false;
}

void ImageTrackerObject::recognizedTarget(sdk::ImageTarget& target) {
    FrameEngineLock::ReportGuard guard(frame_);
    if (released_.load()) {
        return;
    }
    currentTrackingState_ = Recognized;
    // The tracking layer calls them inside its frame, which ends before this object goes.
    target.setDistanceToTargetChangedHandler(
        [this](int distance, sdk::ImageTarget& t, sdk::ImageTarget& other) { targetDistanceChanged(distance, t, other); });
    target.setRotationToTargetChangedHandler(
        [this](std::array<float, 3> xyz, sdk::ImageTarget& t, sdk::ImageTarget& other) {
            targetRotationChanged(xyz, t, other);
        });
    target.setTranslationToTargetChangedHandler(
        [this](std::array<float, 3> xyz, sdk::ImageTarget& t, sdk::ImageTarget& other) {
            targetTranslationChanged(xyz, t, other);
        });
    observable_.recognizedTarget(*this, target);
    const sdk::Matrix4 projection = projectionMatrix_;
    const sdk::Matrix4 targetPose = pose(projection, target.getAdjustedModelViewMatrix());
    forEachTrackable([&](sdk_core::ImageTrackable& trackable) { trackable.recognized(target, projection, targetPose); });
}

void ImageTrackerObject::trackedTarget(sdk::ImageTarget& target) {
    FrameEngineLock::ReportGuard guard(frame_);
    if (released_.load()) {
        return;
    }
    const sdk::Matrix4 projection = projectionMatrix_;
    const sdk::Matrix4 targetPose = pose(projection, target.getAdjustedModelViewMatrix());
    while (!pendingTrackables_.empty() && !released_.load()) {
        sdk_core::ImageTrackable* pending = pendingTrackables_.front();
        pendingTrackables_.erase(pendingTrackables_.begin());
        pending->recognized(target, projection, targetPose);
    }
    currentTrackingState_ = Tracked;
    observable_.trackedTarget(*this, target);
    const std::vector<sdk_core::ImageTrackable*>& hearing = hearing_.find(
        target, target.getName(), registeredTrackables_, generation_,
        [](const sdk_core::ImageTrackable& t, const std::string& name) { return t.hearsTrackedReportsOf(name); });
    if (hearing.empty()) {
        return;
    }
    // What every trackable of the target takes alike from the report, once.
    const sdk_core::ImageTrackable::TrackedReport report(target, projection, targetPose,
                                                         engine_.getCalibrationManager());
    forEachTrackableOf(hearing, [&](sdk_core::ImageTrackable& trackable) { trackable.updateTracking(report); });
}

void ImageTrackerObject::lostTarget(sdk::ImageTarget& target) {
    FrameEngineLock::ReportGuard guard(frame_);
    if (released_.load()) {
        return;
    }
    currentTrackingState_ = NotTracked;
    observable_.lostTarget(*this, target);
    forEachTrackable([&](sdk_core::ImageTrackable& trackable) { trackable.lost(target); });
}

void ImageTrackerObject::updatedExtendedTrackingQuality(sdk::ImageTarget& target,
                                                        sdk::ExtendedTrackingQuality previous,
                                                        sdk::ExtendedTrackingQuality current) {
    FrameEngineLock::ReportGuard guard(frame_);
    if (released_.load()) {
        return;
    }
    observable_.updatedExtendedTrackingQuality(*this, target, previous, current);
    forEachTrackable([&](sdk_core::ImageTrackable& trackable) {
        trackable.extendedTrackingQualityChanged(target, previous, current);
    });
}

void ImageTrackerObject::forceDisabled() {
    if (!released_.load()) {
        observable_.forceDisabled(*this);
    }
}

namespace {

bool concerns(const sdk_core::ImageTrackable& trackable, const sdk::ImageTarget& target) {
    return trackable.getTargetName() == "*" || trackable.getTargetName() == target.getName();
}

}  // namespace

void ImageTrackerObject::targetDistanceChanged(int distance, sdk::ImageTarget& target, sdk::ImageTarget& other) {
    FrameEngineLock::ReportGuard guard(frame_);
    forEachTrackable([&](sdk_core::ImageTrackable& trackable) {
        if (concerns(trackable, target) &&
            trackable.isImageTargetOnDistanceChangedTriggerActive(target.getName(), target.getUniqueId())) {
            callbackInterface_.CallImageTrackable_onImageTargetDistanceChanged(
                static_cast<long>(trackable.getId()), distance, target, other);
        }
    });
}

void ImageTrackerObject::targetRotationChanged(std::array<float, 3> xyz, sdk::ImageTarget& target,
                                               sdk::ImageTarget& other) {
    FrameEngineLock::ReportGuard guard(frame_);
    forEachTrackable([&](sdk_core::ImageTrackable& trackable) {
        if (concerns(trackable, target) &&
            trackable.isImageTargetOnRotationChangedTriggerActive(target.getName(), target.getUniqueId())) {
            callbackInterface_.CallImageTrackable_onImageTargetRotationChanged(
                static_cast<long>(trackable.getId()), xyz, target, other);
        }
    });
}

void ImageTrackerObject::targetTranslationChanged(std::array<float, 3> xyz, sdk::ImageTarget& target,
                                                  sdk::ImageTarget& other) {
    FrameEngineLock::ReportGuard guard(frame_);
    forEachTrackable([&](sdk_core::ImageTrackable& trackable) {
        if (concerns(trackable, target) &&
            trackable.isImageTargetOnTranslationChangedTriggerActive(target.getName(), target.getUniqueId())) {
            callbackInterface_.CallImageTrackable_onImageTargetTranslationChanged(
                static_cast<long>(trackable.getId()), xyz, target, other);
        }
    });
}

}  // namespace norvaso::sdk_core
