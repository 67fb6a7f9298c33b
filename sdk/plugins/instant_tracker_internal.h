#pragma once

// The runtime object behind an instant tracker. It tracks without a prepared target: it starts
// Initializing, where the engine proposes a pose for the tracking plane, and on request switches
// to Tracking, where the engine builds a map on the fly and reports an instant target and the
// planes it finds. It saves the map as an instant target file and loads one back through a
// target collection resource. It does no vision work itself: every engine request goes through
// the handler set the serving module installs (the vision engine's instant tracking module or
// the platform's), and once per render frame the computer vision service hands it the module's
// InstantState (processState).
//
// Per frame the observer hears, when the frame has an instant target entry:
// trackingUpdatesBegin; startedTracking, didTrack or stoppedTracking (then lostPlane for every
// plane held); then in Tracking recognizedPlane, trackedPlane and lostPlane, in Initializing
// changedInitializationPose. A plane recognised in a frame is tracked from the next one. A frame
// without an entry reports only the end of tracking, if tracking was on.
//
// A disabled tracker (setEnabled(false)) is skipped by the computer vision service's pass: it
// reports nothing and its map and the engine's tracker stay; enabling it resumes from the map.
// setEnabled flushes first either way: a tracked target is reported stopped, its planes lost.
//
// Threads: processState on the render thread; the public operations on the scene layer's
// thread; handler completions on the engine's step (render thread); resource events on the
// resource's thread. `frameMutex_` serialises processState with the flushes (setEnabled, the
// destructor) and is held while the frame's reports are made, so an observer must not call
// setEnabled from a report. `handlersMutex_` guards the handler set, the existing instant
// target resource and the load callbacks; handlers and callbacks run outside it. The tracking
// state and the enabled flag are atomics. A state change's completion holds `liveness_` while it
// reports, and the destructor takes it first, so a release waits for such a report.
//
// Owned through a shared pointer; the observer must outlive the tracker.

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "sdk/plugins/initialization_pose_internal.h"
#include "sdk/plugins/instant_target_internal.h"
#include "sdk/plugins/instant_tracker.h"
#include "sdk/plugins/instant_tracker_configuration_internal.h"
#include "sdk/plugins/instant_tracker_internal_handlers.h"
#include "sdk/plugins/instant_tracker_internal_parameter.h"
#include "sdk/plugins/known_target_coordinator.h"
#include "sdk/plugins/plane_internal.h"
#include "sdk/plugins/target_collection_resource_internal.h"
#include "sdk/plugins/tracking_states.h"
#include "sdk/runtime/base_tracker.h"
#include "sdk/runtime/tracker_observers.h"

namespace norvaso::universal_sdk {

inline constexpr const char* kInstantTrackerErrorDomain = "com.norvaso.instant_tracker";

enum class InstantTrackerError : int {
    SaveWhileInitializing = 1002,
    ExistingInstantTargetFailed = 1003,
    PlaneOrientationOutsideInitialization = 1005,
    ScreenConversionOutsideTracking = 1009,
    PointCloudOutsideTracking = 1010,
    // A request that needs the serving module came before a module took the tracker.
    NotAttached = 1011,
};

// Not silent: the error is logged when it is made. `underlying` may be empty.
sdk::Error createInstantTrackerError(InstantTrackerError code, const std::string& message,
                                     std::unique_ptr<sdk::Error> underlying = nullptr);

class InstantTrackerInternal : public sdk::InstantTracker,
                               public BaseTracker,
                               public TargetCollectionResourceInternalObservable {
public:
    // What one frame hands the recognised-targets bucket; valid until the next processState.
    struct FrameResult {
        std::list<InitializationPoseInternal*> initializationPoses;  // one entry, may be null
        std::list<InstantTargetInternal*> instantTargets;            // one entry, may be null
        std::list<PlaneInternal*> planes;                            // the tracked planes
    };

    // `cvEngineIdentifier` names the module that is to serve the tracker. The configuration's
    // height and orientation are set on the parameters, so a module's handlers get them at once;
    // its plane detection options are copied. A preloaded resource is observed and loaded only
    // once a module installs its handlers. The observer must not be null.
    InstantTrackerInternal(std::string cvEngineIdentifier,
                           const std::shared_ptr<InstantTrackerConfigurationInternal>& configuration,
                           std::shared_ptr<sdk::InstantTrackerObserver> observer);
    // Flushes, then cancels a load of the existing instant target and leaves its observers.
    ~InstantTrackerInternal() override;

    // sdk::InstantTracker
    // Flushes (a tracked target is reported stopped, its planes lost), then records the flag the
    // computer vision service's pass reads.
    void setEnabled(bool enabled) override;
    void setDeviceHeightAboveGround(float metres) override;
    // Outside Initializing error 1005 to the observer; the orientation changes in any state.
    void setTrackingPlaneOrientation(float degrees) override;
    // The module's answer; false without a module.
    bool canStartTracking() const override;
    // The state changes when the module's completion reports success (changedState), else
    // failedStateChange.
    void setActiveInstantTrackingState(sdk::InstantTrackingState state) override;
    // In Initializing error 1002 to `failure` and nothing is sent; otherwise the module saves.
    // An empty `failure` reports to the observer's failedWithError instead.
    void saveCurrentInstantTarget(const std::string& path, SaveSuccess success,
                                  LoadFailure failure) override;
    // Replaces the stored resource and callbacks, resets the restoration options (disallow
    // expansion) and lets `configure` change them, then observes the resource and starts its
    // loading unless it is loading, loaded or failed already. A resource that has loaded reports
    // at once: the module's load starts during this call and the tracker switches to Tracking.
    void loadExistingInstantTarget(std::shared_ptr<sdk::TargetCollectionResource> resource,
                                   RestorationConfigurator configure, SaveSuccess success,
                                   LoadFailure failure) override;
    // Tracking only; otherwise error 1009 (1010) to the observer and the completion is not
    // called.
    void convertScreenCoordinate(sdk::Point<float> point,
                                 ScreenConversionCompletion completion) override;
    void requestCurrentPointCloud(PointCloudCompletion completion) override;

    // "InstantTrackerInternal".
    std::string getIdentifier() const override;
    // The flag setEnabled records: a disabled tracker is not run.
    bool isEnabled() const { return publicEnabled_.load(); }
    sdk::InstantTrackingState getActiveInstantTrackingState() const { return trackingState_.load(); }
    sdk::TrackerEfficiencyMode getTrackerEfficiencyMode() const { return trackerEfficiencyMode_; }
    InstantTrackerInternalParameter& getParameters() { return parameter_; }

    // Installs the module's handlers, tells the module the current state, then observes the
    // existing instant target resource, if any, and starts its loading when it is Idle or
    // Cancelled.
    using BaseTracker::setHandlers;
    void setHandlers(InstantTrackerInternalHandlers handlers);
    void handleStateChangeFailure(sdk::InstantTrackingState state, const sdk::Error& error);

    // One frame (only the first instant target entry is read).
    FrameResult& processState(const InstantState& state,
                              sdk::CameraRenderingParameters renderingParameters);

    // TargetCollectionResourceInternalObservable
    void targetCollectionResourceInitialized(const TargetCollectionResourceInternal& resource) override;
    void targetCollectionResourceFailed(const TargetCollectionResourceInternal& resource,
                                        const sdk::Error& error) override;
    void targetCollectionResourceDestroyed() override {}

protected:
    void doEnabledInternal(bool /*enabled*/) override {}

private:
    void processStateLocked(const InstantState& state,
                            sdk::CameraRenderingParameters renderingParameters);
    void reportTrackingStopped();
    void processPlanes(const InstantState& state, sdk::CameraRenderingParameters parameters);
    void processInitializationPose(const InstantTargetState& entry,
                                   sdk::CameraRenderingParameters parameters);
    // processState with an empty state, the result dropped.
    void flush();
    // The handler under the lock; logs and returns an empty one when none is installed.
    template <typename Handler>
    Handler handler(Handler InstantTrackerInternalHandlers::*member, const char* operation) const;
    sdk::Error notAttachedError(const char* operation) const;
    // `failure` when callable, else the observer's failedWithError.
    void reportFailure(const LoadFailure& failure, const sdk::Error& error) const;
    void observeAndLoad(const std::shared_ptr<TargetCollectionResourceInternal>& resource);

    const std::shared_ptr<sdk::InstantTrackerObserver> observer_;
    InstantTrackerInternalParameter parameter_;
    const sdk::TrackerEfficiencyMode trackerEfficiencyMode_;
    std::atomic<sdk::InstantTrackingState> trackingState_{sdk::InstantTrackingState::Initializing};
    std::atomic<bool> publicEnabled_{true};

    // State-change completions run on the engine's step and may meet the tracker's release on
    // another thread: they reach the tracker only while it lives, and the destructor waits for
    // one in flight. Recursive, so an observer may release the tracker from its report.
    struct Liveness {
        std::recursive_mutex mutex;
        bool alive = true;
    };
    const std::shared_ptr<Liveness> liveness_ = std::make_shared<Liveness>();

    mutable std::mutex handlersMutex_;
    InstantTrackerInternalHandlers handlers_;
    std::shared_ptr<TargetCollectionResourceInternal> existingInstantTarget_;
    SaveSuccess loadSuccess_;
    LoadFailure loadFailure_;
    // Read by the module during the load handler's call.
    InstantTargetRestorationConfigurationInternal restorationConfiguration_;

    std::mutex frameMutex_;
    std::unique_ptr<InitializationPoseInternal> initializationPose_;
    std::unique_ptr<InstantTargetInternal> instantTarget_;
    KnownTargetCoordinator<PlaneInternal> planeCoordinator_;
    bool targetTracked_ = false;
    FrameResult result_;
};

}  // namespace norvaso::universal_sdk
