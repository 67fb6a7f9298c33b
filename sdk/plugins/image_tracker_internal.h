#pragma once

// The runtime object behind an image tracker. The tracker manager builds it on a target
// collection resource or on a cloud recognition service; the image tracking module of the
// vision plug-in takes it and installs its handlers, through which the tracker asks for its
// engine dataset to be made, switched and dropped. Once per render frame the computer vision
// service hands it the frame's image state: the tracker turns it into image targets, sorts them
// into new, tracked and lost (KnownTargetCoordinator), tells its observer, and reports the
// distances, rotations and translations between tracked targets that changed by more than its
// thresholds.
//
// Per frame the observer hears trackingUpdatesBegin, recognizedTarget per new target,
// trackedTarget per tracked target, lostTarget per lost target, then the extended-tracking
// quality changes. A target recognised in a frame joins the tracked list in the next one, so
// pair reports start one frame after a target was first seen.
//
// Threads: processState on the render thread. setHandlers when the module takes the tracker;
// setEnabled, the threshold setters and stopExtendedTracking on the scene layer's thread, which
// serialises them with creation and release. Resource and cloud events come on the thread the
// resource or service reports from. `mutex_` is held while cloud data is handled and while the
// destructor reports the last losses. The frame lock (frameLock, recursive) is held by
// processState, by the render pass from before it asks isEnabled until it has handed the
// tracked targets on, and by the reports of every loss that setEnabled(false) and the destructor
// make: a tracker disabled on the scene thread never changes the target lists a frame is reading.
//
// Owned through a shared pointer; the observer must outlive the tracker.

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sdk/foundation/matrix4.h"
#include "sdk/plugins/cloud_recognition_service_internal.h"
#include "sdk/plugins/image_target_geometry.h"
#include "sdk/plugins/image_target_internal.h"
#include "sdk/plugins/image_tracker.h"
#include "sdk/plugins/image_tracker_configuration_internal.h"
#include "sdk/plugins/image_tracker_internal_handlers.h"
#include "sdk/plugins/image_tracker_internal_parameter.h"
#include "sdk/plugins/known_target_coordinator.h"
#include "sdk/plugins/target_collection_resource_internal.h"
#include "sdk/plugins/tracking_states.h"
#include "sdk/runtime/base_tracker.h"
#include "sdk/runtime/tracker_observers.h"

namespace norvaso::universal_sdk {

inline constexpr const char* kImageTrackerErrorDomain = "com.norvaso.image_tracker";
inline constexpr const char* kImageTrackingModuleIdentifier =
    "com.norvaso.falvinir_image_tracking_module";

enum class ImageTrackerError : int {
    CollectionFailedToLoad = 6001,        // the resource could not be fetched
    CollectionFailedExtraction = 6002,    // the engine dataset could not be made of it
    CloudRecognitionServiceFailed = 6003,
    // A call that needs the tracking module came before a module took the tracker.
    NotAttached = 6004,
};

class ImageTrackerInternal : public sdk::ImageTracker,
                             public BaseTracker,
                             public TargetCollectionResourceInternalObservable,
                             public CloudRecognitionServiceInternalObservable {
public:
    using Targets = KnownTargetCoordinator<ImageTargetInternal>::Targets;

    // The observer must not be null; a null source leaves the tracker without one. Neither
    // constructor observes the source or starts loading: setHandlers does. A tracker on a cloud service keeps the parameter's default
    // thresholds (1 mm, 1 degree, 0.01) until its setters are called.
    ImageTrackerInternal(std::shared_ptr<TargetCollectionResourceInternal> resource,
                         const std::shared_ptr<ImageTrackerConfigurationInternal>& configuration,
                         std::shared_ptr<sdk::ImageTrackerObserver> observer);
    ImageTrackerInternal(std::shared_ptr<CloudRecognitionServiceInternal> service,
                         const std::shared_ptr<ImageTrackerConfigurationInternal>& configuration,
                         std::shared_ptr<sdk::ImageTrackerObserver> observer);
    // Leaves the resource's or service's observers (cancelling a load in progress), then
    // reports every known target lost.
    ~ImageTrackerInternal() override;

    // sdk::ImageTracker
    void setEnabled(bool enabled) override;
    // Both the base's flag and the public one.
    bool isEnabled() const override;
    void setExtendedTargets(std::set<std::string> targets) override;
    // Without handlers: error 6004 to the observer's failedLoadingTargets.
    void stopExtendedTracking() override;
    bool isExtendedTrackingActive() const override;
    void setDistanceChangedThreshold(unsigned int millimetres) override;
    void setRotationChangedThreshold(float degrees) override;
    void setTranslationChangedThreshold(float units) override;

    // "ImageTracker".
    std::string getIdentifier() const override;

    // Installs the module's handlers, then observes the resource or the service and starts its
    // loading unless it is loading, loaded or failed already (a resource may report at once).
    using BaseTracker::setHandlers;
    void setHandlers(ImageTrackerInternalHandlers handlers);
    ImageTrackerInternalParameter& getParameters() { return parameter_; }

    // One frame; returns the tracked targets (valid until the next call, and while the frame
    // lock is held). The view matrix is not used.
    Targets& processState(const ImageState& state, sdk::Matrix4& viewMatrix,
                          sdk::CameraRenderingParameters renderingParameters);
    // The frame lock, for the render pass around a frame (see the threads above).
    std::unique_lock<std::recursive_mutex> frameLock() { return std::unique_lock(frameMutex_); }

    int maximumNumberOfConcurrentlyTrackableTargets() const {
        return maximumNumberOfConcurrentlyTrackableTargets_;
    }
    sdk::TrackerEfficiencyMode getTrackerEfficiencyMode() const { return trackerEfficiencyMode_; }
    std::shared_ptr<TargetCollectionResourceInternal> getTargetCollectionResource() const {
        return targetCollectionResource_;
    }
    std::shared_ptr<CloudRecognitionServiceInternal> getCloudRecognitionService() const {
        return cloudRecognitionService_;
    }
    // Replaces the resource; observes a new one that is not null.
    void setTargetCollectionResource(std::shared_ptr<TargetCollectionResourceInternal> resource);
    // The configured height of the target, or null.
    const sdk::Unit<int>::Millimeter* getPhysicalHeightForTargetImage(const std::string& name) const;

    // TargetCollectionResourceInternalObservable
    void targetCollectionResourceInitialized(const TargetCollectionResourceInternal& resource) override;
    void targetCollectionResourceFailed(const TargetCollectionResourceInternal& resource,
                                        const sdk::Error& error) override;
    void targetCollectionResourceDestroyed() override;

    // CloudRecognitionServiceInternalObservable
    void cloudRecognitionServiceInitialized(const CloudRecognitionServiceInternal& service) override;
    // A conflict the module raises is given to the service's solver, or without one resolved
    // at once with the target tracked now.
    void cloudRecognitionServiceReceivedTrackingData(CloudRecognitionServiceInternal& service,
                                                     CloudRecognitionData& data) override;
    void cloudRecognitionServiceFailed(CloudRecognitionServiceInternal& service,
                                       const std::string& message) override;
    // Empty: the tracker offers no solver of its own.
    sdk::TargetConflictSolver getCloudRecognitionServiceConflictSolutionHandler() override;

    // The pair rules of processState for one pair, for callers that want one value.
    // a's view-space distance to b times a's physical height; -1 when that height is below 1.
    static float getRealWorldDistanceBetweenTargets(const ImageTargetInternal& a,
                                                    const ImageTargetInternal& b);
    // The angles (x, y, z) in degrees reported for the pair.
    static std::array<float, 3> getRotationBetweenTargets(const ImageTargetInternal& a,
                                                          const ImageTargetInternal& b);
    // The translation reported for the pair.
    static std::array<float, 3> getTranslationBetweenTargets(const ImageTargetInternal& a,
                                                             const ImageTargetInternal& b);
    // True when an axis differs by more than `threshold` degrees, both angles taken in
    // [0, 360).
    static bool compareRotationOffsets(const std::array<float, 3>& previous,
                                       const std::array<float, 3>& next, float threshold);
    // b's pose in a's coordinates from the view * model matrices (not the adjusted ones).
    static sdk::Matrix4 getTransformationBetweenTargets(const ImageTargetInternal& a,
                                                        const ImageTargetInternal& b);
    // The quality reports of processState for one list: new targets report (quality,
    // quality), others (previous, quality).
    void evaluateExtendedTrackingQuality(Targets& targets, bool newTargets);

protected:
    void doEnabledInternal(bool enabled) override;

private:
    // An ordered pair of target instances, and the same as views of the pair's names, by which
    // a pair seen before is found without copying them.
    struct PairKey {
        std::string firstTargetName;
        std::string secondTargetName;
        std::int64_t firstUniqueId;
        std::int64_t secondUniqueId;
    };
    struct PairKeyView {
        std::string_view firstTargetName;
        std::string_view secondTargetName;
        std::int64_t firstUniqueId;
        std::int64_t secondUniqueId;
    };
    struct PairKeyHash {
        using is_transparent = void;
        std::size_t operator()(const PairKey& key) const;
        std::size_t operator()(const PairKeyView& key) const;
    };
    struct PairKeyEqual {
        using is_transparent = void;
        static PairKeyView view(const PairKey& key) {
            return {key.firstTargetName, key.secondTargetName, key.firstUniqueId, key.secondUniqueId};
        }
        static PairKeyView view(const PairKeyView& key) { return key; }
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            const PairKeyView x = view(a), y = view(b);
            return x.firstUniqueId == y.firstUniqueId && x.secondUniqueId == y.secondUniqueId &&
                   x.firstTargetName == y.firstTargetName && x.secondTargetName == y.secondTargetName;
        }
    };
    // The last values reported for a pair; a value not reported yet has its flag clear.
    struct PairRecord {
        float distance = 0.0f;
        std::array<float, 3> rotation{};
        std::array<float, 3> translation{};
        bool hasDistance = false, hasRotation = false, hasTranslation = false;
    };

    ImageTrackerInternal(const std::shared_ptr<ImageTrackerConfigurationInternal>& configuration,
                         std::shared_ptr<sdk::ImageTrackerObserver> observer);
    // Each tracked target's geometry and each pair's record, once per frame for the reports.
    void preparePairs(Targets& tracked);
    void reportDistances(Targets& tracked);
    void reportRotationsAndTranslations(Targets& tracked);
    // Reports every known target lost: processState with an empty state.
    void reportAllLost();
    // Error 6004 to the observer when `handler` is empty; false then.
    template <typename Handler>
    bool attached(const Handler& handler, const char* operation);
    void reportLoadingFailure(ImageTrackerError code, const std::string& message,
                              const sdk::Error* underlying, bool markBase);

    // Read by the render thread's pass while the scene layer sets it.
    std::atomic<bool> publicEnabled_{true};
    const std::shared_ptr<sdk::ImageTrackerObserver> observer_;
    ImageTrackerInternalHandlers handlers_;
    ImageTrackerInternalParameter parameter_;
    std::shared_ptr<TargetCollectionResourceInternal> targetCollectionResource_;
    std::shared_ptr<CloudRecognitionServiceInternal> cloudRecognitionService_;
    std::unordered_map<std::string, sdk::Unit<int>::Millimeter> physicalTargetImageHeights_;
    KnownTargetCoordinator<ImageTargetInternal> knownTargetCoordinator_;
    const sdk::TrackerEfficiencyMode trackerEfficiencyMode_;
    const int maximumNumberOfConcurrentlyTrackableTargets_;
    // Records of every pair seen; the node-based map keeps each record where it is.
    std::unordered_map<PairKey, PairRecord, PairKeyHash, PairKeyEqual> pairRecords_;
    // This frame's tracked targets' geometry, and per pair (in report order) its record and
    // its transformation, shared by the three reports.
    std::vector<TargetPairGeometry> pairGeometry_;
    std::vector<PairRecord*> framePairs_;
    std::vector<sdk::Matrix4> pairTransformations_;
    std::mutex mutex_;
    // Taken after `mutex_` where both are held; recursive, so that an observer's report may
    // disable the tracker from inside a frame.
    std::recursive_mutex frameMutex_;
};

}  // namespace norvaso::universal_sdk
