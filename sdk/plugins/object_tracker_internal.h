#pragma once

// The runtime object behind an object tracker. The tracker manager builds it on a target
// collection resource holding a map collection (.nvo); the object tracking module of the vision
// plug-in takes it and installs its handlers, through which the tracker asks for its engine
// dataset to be made, switched and dropped, for a target's recognition type to change and for
// an alignment pose to reach the engine. Once per render frame the computer vision service hands
// it the frame's object state: the tracker turns the entries the engine tracks into object
// targets, sorts them into new, tracked and lost (KnownTargetCoordinator) and tells its
// observer.
//
// Per frame the observer hears trackingUpdatesBegin, recognizedTarget per new target,
// trackedTarget per tracked target, lostTarget per lost target, then the extended-tracking
// quality changes.
//
// Threads: processState on the render thread. setHandlers when the module takes the tracker;
// setEnabled, stopExtendedTracking, changeRecognitionType and updateAlignmentPose on the scene
// layer's thread, which serialises them with creation and release. Resource events come on the
// thread the resource reports from; the completion of a dataset creation on the module's loader
// thread. The tracker takes no lock of its own.
//
// Owned through a shared pointer; the observer must outlive the tracker.

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "sdk/foundation/matrix4.h"
#include "sdk/plugins/known_target_coordinator.h"
#include "sdk/plugins/object_target_internal.h"
#include "sdk/plugins/object_tracker.h"
#include "sdk/plugins/object_tracker_configuration_internal.h"
#include "sdk/plugins/object_tracker_internal_handlers.h"
#include "sdk/plugins/object_tracker_internal_parameters.h"
#include "sdk/plugins/target_collection_resource_internal.h"
#include "sdk/plugins/tracking_states.h"
#include "sdk/runtime/base_tracker.h"
#include "sdk/runtime/tracker_observers.h"

namespace norvaso::universal_sdk {

inline constexpr const char* kObjectTrackerErrorDomain = "com.norvaso.object_tracker";
inline constexpr const char* kObjectTrackingModuleIdentifier =
    "com.norvaso.falvinir_object_tracking_module";

enum class ObjectTrackerError : int {
    CollectionFailedToLoad = 1001,      // the resource could not be fetched
    CollectionFailedExtraction = 1002,  // the engine dataset could not be made of it
    // A call that needs the tracking module came before a module took the tracker.
    NotAttached = 1003,
};

class ObjectTrackerInternal : public sdk::ObjectTracker,
                             public BaseTracker,
                             public TargetCollectionResourceInternalObservable {
public:
    using Targets = KnownTargetCoordinator<ObjectTargetInternal>::Targets;

    // The observer must not be null; a null resource leaves the tracker without one. Neither
    // observing the resource nor loading starts here: setHandlers does.
    ObjectTrackerInternal(std::shared_ptr<TargetCollectionResourceInternal> resource,
                          const std::shared_ptr<ObjectTrackerConfigurationInternal>& configuration,
                          std::shared_ptr<sdk::ObjectTrackerObserver> observer);
    // Leaves the resource's observers (cancelling a load in progress), then reports every known
    // target lost.
    ~ObjectTrackerInternal() override;

    // sdk::ObjectTracker
    void setEnabled(bool enabled) override;
    // Both the base's flag and the public one.
    bool isEnabled() const override;
    void setExtendedTargets(std::set<std::string> targets) override;
    // Without handlers (no module took the tracker): error 1003 to the observer's
    // failedLoadingTargets, here and in changeRecognitionType (whose completion hears it too).
    void stopExtendedTracking() override;
    bool isExtendedTrackingActive() const override;
    void changeRecognitionType(std::string targetName, sdk::ObjectTrackerRecognitionType type,
                               std::function<void(sdk::CallStatus)> completion) override;
    // Without handlers the pose is dropped with error 1003.
    void updateAlignmentPose(sdk::Matrix4 pose) override;

    // "ObjectTracker".
    std::string getIdentifier() const override;

    // Installs the module's handlers, then observes the resource and starts its loading unless
    // it is loading, loaded or failed already (a resource may report at once).
    using BaseTracker::setHandlers;
    void setHandlers(ObjectTrackerInternalHandlers handlers);
    ObjectTrackerInternalParameters& getParameters() { return parameters_; }

    // One frame; returns the tracked targets (valid until the next call). Entries the engine
    // does not track give no target. The view matrix is not used.
    Targets& processState(const ObjectState& state, sdk::Matrix4& viewMatrix,
                          sdk::CameraRenderingParameters renderingParameters);
    // The quality reports of processState for one list: new targets report (quality, quality),
    // others (previous, quality); only targets tracked with extended tracking whose quality
    // changed.
    void evaluateExtendedTrackingQuality(Targets& targets, bool newTargets);

    int maximumNumberOfConcurrentlyTrackableTargets() const {
        return maximumNumberOfConcurrentlyTrackableTargets_;
    }
    sdk::TrackerEfficiencyMode getTrackerEfficiencyMode() const { return trackerEfficiencyMode_; }
    std::shared_ptr<TargetCollectionResourceInternal> getTargetCollectionResource() const {
        return targetCollectionResource_;
    }
    // Replaces the resource; observes a new one that is not null.
    void setTargetCollectionResource(std::shared_ptr<TargetCollectionResourceInternal> resource);

    // TargetCollectionResourceInternalObservable
    // Asks the module for a dataset of the loaded file: success is finishedLoadingTargets and
    // the dataset switched on; failure error 1002 over the module's error.
    void targetCollectionResourceInitialized(const TargetCollectionResourceInternal& resource) override;
    // Error 1001 over the resource's error; the base's load state becomes failed.
    void targetCollectionResourceFailed(const TargetCollectionResourceInternal& resource,
                                        const sdk::Error& error) override;
    // The dataset made of the resource goes, and the tracker lets go of the resource.
    void targetCollectionResourceDestroyed() override;

protected:
    // Switches the dataset; disabling reports every known target lost, then forceDisabled.
    void doEnabledInternal(bool enabled) override;

private:
    // Reports every known target lost: processState with an empty state.
    void reportAllLost();
    // Error 1003 to the observer when `handler` is empty; false then.
    template <typename Handler>
    bool attached(const Handler& handler, const char* operation);
    sdk::Error reportLoadingFailure(ObjectTrackerError code, const std::string& message,
                                    const sdk::Error* underlying, bool markBase);

    // Read by the render thread's pass while the scene layer sets it.
    std::atomic<bool> publicEnabled_{true};
    const std::shared_ptr<sdk::ObjectTrackerObserver> observer_;
    ObjectTrackerInternalHandlers handlers_;
    ObjectTrackerInternalParameters parameters_;
    std::shared_ptr<TargetCollectionResourceInternal> targetCollectionResource_;
    KnownTargetCoordinator<ObjectTargetInternal> knownTargetCoordinator_;
    const sdk::TrackerEfficiencyMode trackerEfficiencyMode_;
    const int maximumNumberOfConcurrentlyTrackableTargets_;
};

}  // namespace norvaso::universal_sdk
