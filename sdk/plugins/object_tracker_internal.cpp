#include "sdk/plugins/object_tracker_internal.h"

#include <utility>

#include "sdk/runtime/tracking_info.h"

namespace norvaso::universal_sdk {

ObjectTrackerInternal::ObjectTrackerInternal(
    std::shared_ptr<TargetCollectionResourceInternal> resource,
    const std::shared_ptr<ObjectTrackerConfigurationInternal>& configuration,
    std::shared_ptr<sdk::ObjectTrackerObserver> observer)
    : BaseTracker(kObjectTrackingModuleIdentifier, *configuration),
      observer_(std::move(observer)),
      targetCollectionResource_(std::move(resource)),
      trackerEfficiencyMode_(configuration->getTrackerEfficiencyMode()),
      maximumNumberOfConcurrentlyTrackableTargets_(
          configuration->getMaximumNumberOfConcurrentlyTrackableTargets()) {
    parameters_.setExtendedTargets(configuration->getExtendedTargets());
}

ObjectTrackerInternal::~ObjectTrackerInternal() {
    if (targetCollectionResource_) {
        if (targetCollectionResource_->isLoading()) targetCollectionResource_->cancelLoading();
        targetCollectionResource_->removeObserver(*this);
    }
    reportAllLost();
}

void ObjectTrackerInternal::setEnabled(bool enabled) {
    publicEnabled_ = enabled;
    setEnabledInternal(enabled);
}

bool ObjectTrackerInternal::isEnabled() const {
    return isEnabledInternal() && publicEnabled_;
}

void ObjectTrackerInternal::setExtendedTargets(std::set<std::string> targets) {
    parameters_.setExtendedTargets(std::move(targets));
}

void ObjectTrackerInternal::stopExtendedTracking() {
    if (attached(handlers_.stopExtendedTrackingHandler, "stopping extended tracking")) {
        handlers_.stopExtendedTrackingHandler();
    }
}

bool ObjectTrackerInternal::isExtendedTrackingActive() const {
    return parameters_.isExtendedTrackingActive();
}

void ObjectTrackerInternal::changeRecognitionType(std::string targetName,
                                                  sdk::ObjectTrackerRecognitionType type,
                                                  std::function<void(sdk::CallStatus)> completion) {
    if (handlers_.changeRecognitionTypeHandler) {
        handlers_.changeRecognitionTypeHandler(*this, targetName, type, std::move(completion));
        return;
    }
    // The caller waits on its completion: it hears the refusal too.
    const sdk::Error error = reportLoadingFailure(
        ObjectTrackerError::NotAttached,
        "The object tracker is not attached to a computer vision engine; ignored changing the "
        "recognition type of '" + targetName + "'",
        nullptr, false);
    if (completion) completion(sdk::CallStatus(false, error));
}

void ObjectTrackerInternal::updateAlignmentPose(sdk::Matrix4 pose) {
    if (attached(handlers_.updateAlignmentPoseHandler, "updating the alignment pose")) {
        handlers_.updateAlignmentPoseHandler(pose);
    }
}

std::string ObjectTrackerInternal::getIdentifier() const {
    return "ObjectTracker";
}

void ObjectTrackerInternal::setHandlers(ObjectTrackerInternalHandlers handlers) {
    handlers_ = std::move(handlers);
    if (!targetCollectionResource_) return;
    targetCollectionResource_->addObserver(*this);
    const LoadingState state = targetCollectionResource_->getLoadingState();
    if (state == LoadingState::Idle || state == LoadingState::Cancelled) {
        targetCollectionResource_->load({});
    }
}

void ObjectTrackerInternal::setTargetCollectionResource(
    std::shared_ptr<TargetCollectionResourceInternal> resource) {
    targetCollectionResource_ = std::move(resource);
    if (targetCollectionResource_) targetCollectionResource_->addObserver(*this);
}

// -- Per frame -------------------------------------------------------------------------------

ObjectTrackerInternal::Targets& ObjectTrackerInternal::processState(
    const ObjectState& state, sdk::Matrix4& /*viewMatrix*/,
    sdk::CameraRenderingParameters renderingParameters) {
    Targets latest;
    for (const ObjectTargetState& entry : state.targets) {
        if (!entry.tracking) continue;
        latest.emplace_back(*this, entry, renderingParameters);
        latest.back().calculateDistanceToTarget();
    }
    knownTargetCoordinator_.processTargets(std::move(latest));

    const TrackingInfoInternal info(state.frameId, state.timestamp);
    observer_->trackingUpdatesBegin(sdk::TrackingInfo(info));
    // The frame's end reaches the observer also when a report throws: it may hold something
    // for the run of the frame's reports.
    struct FrameEnd {
        sdk::ObjectTrackerObserver& observer;
        ~FrameEnd() { observer.trackingUpdatesEnd(); }
    } frameEnd{*observer_};
    Targets& recognized = knownTargetCoordinator_.getNewTargets();
    Targets& tracked = knownTargetCoordinator_.getTrackedTargets();
    for (ObjectTargetInternal& target : recognized) observer_->recognizedTarget(target);
    for (ObjectTargetInternal& target : tracked) observer_->trackedTarget(target);
    for (ObjectTargetInternal& target : knownTargetCoordinator_.getLostTargets()) {
        observer_->lostTarget(target);
    }
    evaluateExtendedTrackingQuality(recognized, true);
    evaluateExtendedTrackingQuality(tracked, false);
    return tracked;
}

void ObjectTrackerInternal::evaluateExtendedTrackingQuality(Targets& targets, bool newTargets) {
    for (ObjectTargetInternal& target : targets) {
        if (target.extendedTrackingEnabled == 0 ||
            target.extendedTrackingQuality == target.previousExtendedTrackingQuality) {
            continue;
        }
        const auto current = static_cast<sdk::ExtendedTrackingQuality>(target.extendedTrackingQuality);
        const auto previous =
            newTargets ? current
                       : static_cast<sdk::ExtendedTrackingQuality>(target.previousExtendedTrackingQuality);
        observer_->updatedExtendedTrackingQuality(target, previous, current);
    }
}

void ObjectTrackerInternal::reportAllLost() {
    sdk::Matrix4 identity;
    processState(ObjectState(), identity, {0.0f, sdk::CameraPosition::Back});
}

// -- Enabling --------------------------------------------------------------------------------

void ObjectTrackerInternal::doEnabledInternal(bool enabled) {
    if (attached(handlers_.changeDatasetStateHandler, enabled ? "enabling" : "disabling")) {
        handlers_.changeDatasetStateHandler(*this, enabled);
    }
    if (enabled) return;
    reportAllLost();
    observer_->forceDisabled();
}

template <typename Handler>
bool ObjectTrackerInternal::attached(const Handler& handler, const char* operation) {
    if (handler) return true;
    // A world script may reach a tracker that no tracking module took; telling it beats
    // ending the process.
    reportLoadingFailure(ObjectTrackerError::NotAttached,
                         std::string("The object tracker is not attached to a computer vision "
                                     "engine; ignored ") + operation,
                         nullptr, false);
    return false;
}

sdk::Error ObjectTrackerInternal::reportLoadingFailure(ObjectTrackerError code,
                                                       const std::string& message,
                                                       const sdk::Error* underlying,
                                                       bool markBase) {
    // Not silent: making the error logs it.
    sdk::Error error(static_cast<int>(code), kObjectTrackerErrorDomain, message,
                     underlying != nullptr ? std::make_unique<sdk::Error>(*underlying) : nullptr,
                     false);
    if (markBase) errorLoading(error);
    observer_->failedLoadingTargets(error);
    return error;
}

// -- Resource events -------------------------------------------------------------------------

void ObjectTrackerInternal::targetCollectionResourceInitialized(
    const TargetCollectionResourceInternal& resource) {
    if (!attached(handlers_.createDatasetHandler, "loading the map collection")) return;
    handlers_.createDatasetHandler(*this, resource.getLocalFilePath(), [this](sdk::CallStatus status) {
        if (status.success) {
            observer_->finishedLoadingTargets();
            if (attached(handlers_.changeDatasetStateHandler, "activating the objects")) {
                handlers_.changeDatasetStateHandler(*this, true);
            }
            return;
        }
        reportLoadingFailure(ObjectTrackerError::CollectionFailedExtraction,
                             "The associated object target collection failed extraction",
                             &status.error, false);
    });
}

void ObjectTrackerInternal::targetCollectionResourceFailed(
    const TargetCollectionResourceInternal& /*resource*/, const sdk::Error& error) {
    reportLoadingFailure(ObjectTrackerError::CollectionFailedToLoad,
                         "The associated object target collection failed to load", &error, true);
}

void ObjectTrackerInternal::targetCollectionResourceDestroyed() {
    if (handlers_.destroyDatasetHandler) handlers_.destroyDatasetHandler(*this);
    // Out of the member and out of its observers before it goes: when this was the last
    // reference, its destruction tells its observers again, and this one must not be among them.
    if (auto resource = std::move(targetCollectionResource_)) resource->removeObserver(*this);
}

}  // namespace norvaso::universal_sdk
