#include "sdk/plugins/instant_tracker_internal.h"

#include <utility>

#include "sdk/foundation/logger.h"

namespace norvaso::universal_sdk {

namespace instant_tracker_detail {

const char* const kSaveWhileInitializingMessage =
    "Unable to save current instant target. The current state 'Initializing' indicates that no map "
    "is currently available that could be stored. Please switch to state 'Tracking' and try again.";
const char* const kPlaneOrientationMessage =
    "Tried to set the tracking plane orientation when not in initialization state.";
const char* const kScreenConversionMessage =
    "Could not convert screen coordinate due to being requested in initialization state. The "
    "conversion may only be requested in tracking state.";
const char* const kPointCloudMessage =
    "Could not provide point cloud data due to being called in initialization state. The point "
    "cloud may only be queried in tracking state.";

// The frame a flush runs: no entry, and the rendering parameters of an unturned back camera.
sdk::CameraRenderingParameters flushRenderingParameters() {
    sdk::CameraRenderingParameters parameters;
    parameters.cameraToSurfaceAngle = 0.0f;
    parameters.cameraPosition = sdk::CameraPosition::Back;
    return parameters;
}

// `failure` when callable, else the observer.
void reportTo(const sdk::InstantTracker::LoadFailure& failure, sdk::InstantTrackerObserver& observer,
              const sdk::Error& error) {
    if (failure) {
        failure(error);
    } else {
        observer.failedWithError(error);
    }
}

}  // namespace instant_tracker_detail

sdk::Error createInstantTrackerError(InstantTrackerError code, const std::string& message,
                                     std::unique_ptr<sdk::Error> underlying) {
    return sdk::Error(static_cast<int>(code), kInstantTrackerErrorDomain, message,
                      std::move(underlying), false);
}

InstantTrackerInternal::InstantTrackerInternal(
    std::string cvEngineIdentifier,
    const std::shared_ptr<InstantTrackerConfigurationInternal>& configuration,
    std::shared_ptr<sdk::InstantTrackerObserver> observer)
    : BaseTracker(std::move(cvEngineIdentifier), *configuration),
      observer_(std::move(observer)),
      trackerEfficiencyMode_(configuration->getTrackerEfficiencyMode()),
      existingInstantTarget_(configuration->getExistingInstantTargetResource()),
      restorationConfiguration_(configuration->getRestorationConfiguration()) {
    parameter_.setDeviceHeightAboveGround(configuration->getDeviceHeightAboveGround());
    parameter_.setInstantTrackingPlaneOrientation(configuration->getTrackingPlaneOrientation());
    if (configuration->isPlaneDetectionEnabled()) {
        const PlaneDetectionConfigurationInternal& planes =
            configuration->getPlaneDetectionConfigurationInternal();
        parameter_.enablePlaneDetection();
        if (planes.isConvexHullEnabled()) parameter_.enableConvexHull();
        parameter_.setPlaneFilter(planes.getPlaneFilter());
    }
}

InstantTrackerInternal::~InstantTrackerInternal() {
    {
        std::lock_guard lock(liveness_->mutex);
        liveness_->alive = false;
    }
    flush();
    std::shared_ptr<TargetCollectionResourceInternal> resource;
    {
        std::lock_guard lock(handlersMutex_);
        resource = existingInstantTarget_;
    }
    if (resource) {
        if (resource->isLoading()) resource->cancelLoading();
        resource->removeObserver(*this);
    }
}

std::string InstantTrackerInternal::getIdentifier() const {
    return "InstantTrackerInternal";
}

// ---- Handlers.

template <typename Handler>
Handler InstantTrackerInternal::handler(Handler InstantTrackerInternalHandlers::*member,
                                        const char* operation) const {
    Handler found;
    {
        std::lock_guard lock(handlersMutex_);
        found = handlers_.*member;
    }
    if (!found) {
        common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::Tracking,
                                 "Instant tracker: no tracking module serves the tracker yet; %s "
                                 "is not carried out",
                                 operation);
    }
    return found;
}

sdk::Error InstantTrackerInternal::notAttachedError(const char* operation) const {
    return createInstantTrackerError(
        InstantTrackerError::NotAttached,
        std::string("The instant tracker is not served by a tracking module yet: ") + operation +
            " is not possible.");
}

void InstantTrackerInternal::reportFailure(const LoadFailure& failure, const sdk::Error& error) const {
    instant_tracker_detail::reportTo(failure, *observer_, error);
}

void InstantTrackerInternal::setHandlers(InstantTrackerInternalHandlers handlers) {
    std::shared_ptr<TargetCollectionResourceInternal> resource;
    {
        std::lock_guard lock(handlersMutex_);
        handlers_ = std::move(handlers);
        resource = existingInstantTarget_;
    }
    setActiveInstantTrackingState(getActiveInstantTrackingState());
    if (resource) observeAndLoad(resource);
}

void InstantTrackerInternal::observeAndLoad(const std::shared_ptr<TargetCollectionResourceInternal>& resource) {
    // A resource that has loaded or failed reports to a new observer at once.
    resource->addObserver(*this);
    const LoadingState state = resource->getLoadingState();
    if (state == LoadingState::Idle || state == LoadingState::Cancelled) resource->load({});
}

// ---- Public operations.

void InstantTrackerInternal::setEnabled(bool enabled) {
    flush();
    publicEnabled_ = enabled;
}

void InstantTrackerInternal::setDeviceHeightAboveGround(float metres) {
    parameter_.setDeviceHeightAboveGround(metres);
}

void InstantTrackerInternal::setTrackingPlaneOrientation(float degrees) {
    if (getActiveInstantTrackingState() != sdk::InstantTrackingState::Initializing) {
        observer_->failedWithError(createInstantTrackerError(
            InstantTrackerError::PlaneOrientationOutsideInitialization,
            instant_tracker_detail::kPlaneOrientationMessage));
    }
    parameter_.setInstantTrackingPlaneOrientation(degrees);
}

bool InstantTrackerInternal::canStartTracking() const {
    auto canStart = handler(&InstantTrackerInternalHandlers::canStartTracking, "canStartTracking");
    if (!canStart) {
        observer_->failedWithError(notAttachedError("canStartTracking"));
        return false;
    }
    return canStart().success;
}

void InstantTrackerInternal::setActiveInstantTrackingState(sdk::InstantTrackingState requested) {
    auto change = handler(&InstantTrackerInternalHandlers::changeInstantTrackingState,
                          "a state change");
    if (!change) {
        handleStateChangeFailure(requested, notAttachedError("a state change"));
        return;
    }
    change(*this, requested, [this, liveness = liveness_, requested](sdk::CallStatus status,
                                                                     sdk::InstantTrackingState reported) {
        std::lock_guard lock(liveness->mutex);
        if (!liveness->alive) return;
        if (status.success) {
            trackingState_ = requested;
            observer_->changedState(reported);
        } else {
            handleStateChangeFailure(requested, status.error);
        }
    });
}

void InstantTrackerInternal::handleStateChangeFailure(sdk::InstantTrackingState state,
                                                      const sdk::Error& error) {
    observer_->failedStateChange(state, error);
}

void InstantTrackerInternal::saveCurrentInstantTarget(const std::string& path, SaveSuccess success,
                                                      LoadFailure failure) {
    if (getActiveInstantTrackingState() == sdk::InstantTrackingState::Initializing) {
        reportFailure(failure, createInstantTrackerError(InstantTrackerError::SaveWhileInitializing,
                                                         instant_tracker_detail::kSaveWhileInitializingMessage));
        return;
    }
    auto save = handler(&InstantTrackerInternalHandlers::saveCurrentScene, "saving the instant target");
    if (!save) {
        reportFailure(failure, notAttachedError("saving the instant target"));
        return;
    }
    save(*this, path, [success = std::move(success)](const std::string& saved) {
             if (success) success(saved);
         },
         // Save completions reach the caller even after the tracker has gone: the observer is
         // kept, not the tracker.
         [observer = observer_, failure = std::move(failure)](sdk::Error& error) {
             instant_tracker_detail::reportTo(failure, *observer, error);
         });
}

void InstantTrackerInternal::loadExistingInstantTarget(std::shared_ptr<sdk::TargetCollectionResource> resource,
                                                       RestorationConfigurator configure,
                                                       SaveSuccess success, LoadFailure failure) {
    auto internal = std::dynamic_pointer_cast<TargetCollectionResourceInternal>(std::move(resource));
    {
        std::lock_guard lock(handlersMutex_);
        existingInstantTarget_ = internal;
        loadSuccess_ = std::move(success);
        loadFailure_ = std::move(failure);
        restorationConfiguration_ = InstantTargetRestorationConfigurationInternal();
        if (configure) configure(restorationConfiguration_);
    }
    if (internal) observeAndLoad(internal);
}

void InstantTrackerInternal::convertScreenCoordinate(sdk::Point<float> point,
                                                     ScreenConversionCompletion completion) {
    if (getActiveInstantTrackingState() != sdk::InstantTrackingState::Tracking) {
        observer_->failedWithError(createInstantTrackerError(
            InstantTrackerError::ScreenConversionOutsideTracking,
            instant_tracker_detail::kScreenConversionMessage));
        return;
    }
    auto convert = handler(&InstantTrackerInternalHandlers::convertScreenCoordinate,
                           "a screen coordinate conversion");
    if (!convert) {
        observer_->failedWithError(notAttachedError("a screen coordinate conversion"));
        return;
    }
    if (!completion) completion = [](bool, sdk::Point3D<float>) {};
    convert(point, std::move(completion));
}

void InstantTrackerInternal::requestCurrentPointCloud(PointCloudCompletion completion) {
    if (getActiveInstantTrackingState() != sdk::InstantTrackingState::Tracking) {
        observer_->failedWithError(createInstantTrackerError(
            InstantTrackerError::PointCloudOutsideTracking, instant_tracker_detail::kPointCloudMessage));
        return;
    }
    auto request = handler(&InstantTrackerInternalHandlers::requestCurrentPointCloud,
                           "a point cloud request");
    if (!request) {
        observer_->failedWithError(notAttachedError("a point cloud request"));
        return;
    }
    if (!completion) completion = [](const std::vector<sdk::Point3D<float>>&) {};
    request(std::move(completion));
}

// ---- Resource events.

void InstantTrackerInternal::targetCollectionResourceInitialized(const TargetCollectionResourceInternal& resource) {
    auto load = handler(&InstantTrackerInternalHandlers::loadScene, "loading the instant target");
    SaveSuccess success;
    LoadFailure failure;
    {
        std::lock_guard lock(handlersMutex_);
        success = loadSuccess_;
        failure = loadFailure_;
    }
    if (!load) {
        reportFailure(failure, notAttachedError("loading the instant target"));
        return;
    }
    // The module reads the options during the call; a later loadExistingInstantTarget may
    // replace them, so it gets a copy.
    InstantTargetRestorationConfigurationInternal restoration;
    {
        std::lock_guard lock(handlersMutex_);
        restoration = restorationConfiguration_;
    }
    load(*this, resource.getLocalFilePath(), restoration,
         [success](const std::string& path) {
             if (success) success(path);
         },
         [failure](const sdk::Error& error) {
             if (failure) failure(error);
         });
    trackingState_ = sdk::InstantTrackingState::Tracking;
    observer_->changedState(sdk::InstantTrackingState::Tracking);
}

void InstantTrackerInternal::targetCollectionResourceFailed(const TargetCollectionResourceInternal& resource,
                                                            const sdk::Error& error) {
    LoadFailure failure;
    {
        std::lock_guard lock(handlersMutex_);
        failure = loadFailure_;
    }
    reportFailure(failure,
                  createInstantTrackerError(InstantTrackerError::ExistingInstantTargetFailed,
                                            "Instant target collection resource failed to load from URL '" +
                                                resource.getURL() + "'.",
                                            std::make_unique<sdk::Error>(error)));
}

// ---- Frames.

InstantTrackerInternal::FrameResult& InstantTrackerInternal::processState(
    const InstantState& state, sdk::CameraRenderingParameters renderingParameters) {
    std::lock_guard lock(frameMutex_);
    processStateLocked(state, renderingParameters);
    result_.initializationPoses.assign(1, initializationPose_.get());
    result_.instantTargets.assign(1, instantTarget_.get());
    // The lists keep their nodes from frame to frame: a frame allocates only when more planes
    // are tracked than ever before.
    KnownTargetCoordinator<PlaneInternal>::Targets& tracked = planeCoordinator_.getTrackedTargets();
    result_.planes.resize(tracked.size());
    auto slot = result_.planes.begin();
    for (PlaneInternal& plane : tracked) *slot++ = &plane;
    return result_;
}

void InstantTrackerInternal::flush() {
    processState(InstantState(), instant_tracker_detail::flushRenderingParameters());
}

void InstantTrackerInternal::processStateLocked(const InstantState& state,
                                                sdk::CameraRenderingParameters parameters) {
    if (state.targets.empty()) {
        if (targetTracked_) reportTrackingStopped();
        return;
    }
    const InstantTargetState& entry = state.targets.front();
    InstantTargetInternal seen(entry, parameters);
    const TrackingInfoInternal info(state.frameId, state.timestamp);
    observer_->trackingUpdatesBegin(sdk::TrackingInfo(info));
    if (entry.tracking) {
        if (targetTracked_) {
            instantTarget_->updateTrackingData(seen);
            observer_->didTrack(*instantTarget_);
        } else {
            targetTracked_ = true;
            instantTarget_ = std::make_unique<InstantTargetInternal>(seen);
            observer_->startedTracking(*instantTarget_);
        }
    } else if (targetTracked_) {
        reportTrackingStopped();
    }
    switch (getActiveInstantTrackingState()) {
        case sdk::InstantTrackingState::Tracking:
            processPlanes(state, parameters);
            break;
        case sdk::InstantTrackingState::Initializing:
            processInitializationPose(entry, parameters);
            break;
    }
}

void InstantTrackerInternal::reportTrackingStopped() {
    targetTracked_ = false;
    observer_->stoppedTracking();
    planeCoordinator_.processTargets({});
    for (PlaneInternal& plane : planeCoordinator_.getLostTargets()) observer_->lostPlane(plane);
}

void InstantTrackerInternal::processPlanes(const InstantState& state,
                                           sdk::CameraRenderingParameters parameters) {
    KnownTargetCoordinator<PlaneInternal>::Targets seen;
    for (const PlaneState& plane : state.planes) seen.emplace_back(plane, parameters);
    planeCoordinator_.processTargets(std::move(seen));
    for (PlaneInternal& plane : planeCoordinator_.getNewTargets()) observer_->recognizedPlane(plane);
    for (PlaneInternal& plane : planeCoordinator_.getTrackedTargets()) observer_->trackedPlane(plane);
    for (PlaneInternal& plane : planeCoordinator_.getLostTargets()) observer_->lostPlane(plane);
}

void InstantTrackerInternal::processInitializationPose(const InstantTargetState& entry,
                                                       sdk::CameraRenderingParameters parameters) {
    if (initializationPose_) {
        initializationPose_->updateTrackingData(entry);
    } else {
        initializationPose_ = std::make_unique<InitializationPoseInternal>(entry, parameters);
    }
    initializationPose_->setCameraRenderingParameters(parameters);
    observer_->changedInitializationPose(*initializationPose_);
}

}  // namespace norvaso::universal_sdk
