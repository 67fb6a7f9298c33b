#pragma once

// A tracker manager whose resources, services and image trackers do what a test, fuzz input or
// benchmark says: loads and recognitions complete when told (on any thread), trackers report
// recognitions, tracked frames, losses and loading outcomes on the calling thread, as the
// render thread would. Behaviour is tested on the real trackers; this bench serves fuzzing,
// benchmarks and the odd timing case. Tests, fuzz targets and benchmarks only.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/plugins/cloud_recognition_service.h"
#include "sdk/plugins/image_target.h"
#include "sdk/plugins/image_tracker.h"
#include "sdk/plugins/instant_target.h"
#include "sdk/plugins/instant_tracker.h"
#include "sdk/plugins/target_collection_resource.h"
#include "sdk/plugins/tracker_manager.h"
#include "scene/tracking/testing/scripted_object_tracker.h"

namespace norvaso::sdk_core::testing {

// A target with a name, a unique id and a model-view matrix; keeps its change handlers.
class ScriptedImageTarget : public sdk::ImageTarget {
public:
    ScriptedImageTarget(std::string name, int64_t uniqueId, sdk::Matrix4 modelView = sdk::Matrix4())
        : name_(std::move(name)), id_(uniqueId), modelView_(modelView) {}

    const std::string& getName() const override { return name_; }
    int64_t getUniqueId() const override { return id_; }
    const sdk::ImageTracker& getTracker() const override;
    float getDepthFactor() const override { return 1.0f; }
    sdk::Size<int> getTargetSize() const override { return targetSize; }
    sdk::Scale2D<float> getTargetScale() const override { return {1.0f, 0.75f}; }
    sdk::Unit<int>::Millimeter getPhysicalTargetHeight() const override {
        return sdk::Unit<int>::Millimeter(physicalHeight);
    }
    sdk::Unit<int>::Millimeter getDistanceToTarget() const override {
        return sdk::Unit<int>::Millimeter(distanceToTarget);
    }
    int getDistanceTo(const ImageTarget& other) const override { return &other == this ? -1 : distanceTo; }
    void setDistanceToTargetChangedHandler(DistanceChangedHandler handler) override { distance = std::move(handler); }
    sdk::Vector3 getRotationTo(const ImageTarget& other, bool) const override {
        return &other == this ? sdk::Vector3() : rotationTo;
    }
    void setRotationToTargetChangedHandler(RotationChangedHandler handler) override { rotation = std::move(handler); }
    sdk::Vector3 getTranslationTo(const ImageTarget& other, bool) const override {
        return &other == this ? sdk::Vector3() : translationTo;
    }
    void setTranslationToTargetChangedHandler(TranslationChangedHandler handler) override {
        translation = std::move(handler);
    }
    sdk::Rectangle<int> getTargetAreaInCameraFrame() const override { return {}; }
    sdk::Rectangle<int> getTargetAreaInScreenSpace(sdk::Size<int>, sdk::Size<int>, const sdk::Matrix4&,
                                                   float) const override {
        return {};
    }
    sdk::Matrix4 getMatrix() const override { return modelView_; }
    const sdk::Matrix4& getModelMatrix() const override { return modelView_; }
    const sdk::Matrix4& getViewMatrix() const override { return identity_; }
    sdk::CameraRenderingParameters getCameraRenderingParameters() const override { return {}; }
    sdk::Matrix4 getAdjustedModelViewMatrix() const override { return modelView_; }
    int getImageTargetType() const override { return 0; }
    sdk::Unit<int>::Millimeter getCircumferenceBase() const override { return {}; }
    sdk::Unit<int>::Millimeter getCircumferenceTop() const override { return {}; }

    void setModelView(const sdk::Matrix4& modelView) { modelView_ = modelView; }

    // What the target answers: millimetres to the camera, and towards any other target.
    int distanceToTarget = -1;
    int distanceTo = -1;
    sdk::Vector3 translationTo, rotationTo;
    // Its picture's size in pixels and its printed height in millimetres.
    sdk::Size<int> targetSize{320, 240};
    int physicalHeight = -1;
    DistanceChangedHandler distance;
    RotationChangedHandler rotation;
    TranslationChangedHandler translation;

private:
    std::string name_;
    int64_t id_;
    sdk::Matrix4 modelView_;
    sdk::Matrix4 identity_;
};

// Its load completes when the test says.
class ScriptedResource : public sdk::TargetCollectionResource {
public:
    explicit ScriptedResource(std::string url) : url_(std::move(url)) {}
    const std::string& getURL() const override { return url_; }
    void load(LoadCompletion completion) override;
    bool isLoading() const override;
    void cancelLoading() override;
    // Calls the completion once (nothing when none waits or it was cancelled).
    void complete(bool success);

private:
    mutable std::mutex mutex_;
    std::string url_;
    LoadCompletion completion_;
    bool loading_ = false;
};

// Initialisation, answers and interruptions come when the test says.
class ScriptedService : public sdk::CloudRecognitionService {
public:
    ScriptedService(std::string token, std::string group, std::string collection, std::string server)
        : server(std::move(server)), token_(std::move(token)), group_(std::move(group)),
          collection_(std::move(collection)) {}
    const std::string& getToken() const override { return token_; }
    const std::string& getGroupId() const override { return group_; }
    const std::string& getTargetCollectionId() const override { return collection_; }
    bool isLoaded() const override { return false; }
    bool isInitialized() const override { return false; }
    void load(LoadCompletion completion) override;
    void recognize(ResponseHandler handler) override;
    void startContinuousRecognitionWithInterval(std::chrono::milliseconds interval, InterruptionHandler interruption,
                                                ResponseHandler handler) override;
    bool isContinuousRecognitionRunning() const override { return running_.load(); }
    void stopContinuousRecognition() override { running_.store(false); }

    void completeLoad(bool success);
    // An answer to the current handler: a response, or the error when `errorCode` is not 0.
    void answer(bool recognized, const std::string& name, int rating, const std::string& metadata,
                int errorCode = 0, const std::string& message = std::string());
    void interrupt(std::chrono::milliseconds suggested);
    std::chrono::milliseconds lastInterval() const;
    int starts() const { return starts_.load(); }

    const std::string server;  // the configuration's server setting

private:
    mutable std::mutex mutex_;
    std::string token_, group_, collection_;
    LoadCompletion load_;
    ResponseHandler handler_;
    InterruptionHandler interruption_;
    std::chrono::milliseconds interval_{0};
    std::atomic<bool> running_{false};
    std::atomic<int> starts_{0};
};

// Reports to its observer what the test says, on the calling thread.
class ScriptedTracker : public sdk::ImageTracker {
public:
    ScriptedTracker(std::shared_ptr<sdk::ImageTrackerObserver> observer, std::string source)
        : source(std::move(source)), observer_(std::move(observer)) {}
    // Reports every held target lost, as the tracking layer's tracker does when it goes.
    ~ScriptedTracker() override;

    void setEnabled(bool enabled) override;
    bool isEnabled() const override { return enabled_; }
    void setExtendedTargets(std::set<std::string> targets) override { extended = std::move(targets); }
    void stopExtendedTracking() override { ++extendedStops; }
    bool isExtendedTrackingActive() const override { return !extended.empty(); }
    void setDistanceChangedThreshold(unsigned int millimetres) override { distanceThreshold = millimetres; }
    void setRotationChangedThreshold(float degrees) override { rotationThreshold = degrees; }
    void setTranslationChangedThreshold(float units) override { translationThreshold = units; }

    // One frame: targets lost in the previous frame are freed, then the reports of this one.
    void frame(const std::vector<std::pair<char, ScriptedImageTarget*>>& reports);
    // Shortcuts for one report each; the target is kept until it is lost and the next frame.
    ScriptedImageTarget& target(const std::string& name, int64_t uniqueId);
    void recognize(const std::string& name, int64_t uniqueId);
    void track(const std::string& name, int64_t uniqueId);
    void lose(const std::string& name, int64_t uniqueId);
    void finishLoading() { observer_->finishedLoadingTargets(); }
    // A quality change of a held (or new) target.
    void quality(const std::string& name, int64_t uniqueId, sdk::ExtendedTrackingQuality previous,
                 sdk::ExtendedTrackingQuality current) {
        observer_->updatedExtendedTrackingQuality(target(name, uniqueId), previous, current);
    }
    void failLoading(const std::string& message);

    const std::string source;  // "resource <url>" or "service <token>"
    std::set<std::string> extended;
    int extendedStops = 0;
    unsigned distanceThreshold = 0;
    float rotationThreshold = 0.0f, translationThreshold = 0.0f;
    // What the configuration was given.
    int rangeExtension = -1, efficiency = -1, maximumTargets = -1;
    std::unordered_map<std::string, int> heights;

private:
    std::shared_ptr<sdk::ImageTrackerObserver> observer_;
    bool enabled_ = false;
    std::vector<std::unique_ptr<ScriptedImageTarget>> targets_;
    std::vector<std::unique_ptr<ScriptedImageTarget>> lostLastFrame_;
};

// A pose with a given adjusted model-view, as an initialization pose or an instant target.
class ScriptedInstantPose : public sdk::InitializationPose, public sdk::InstantTarget {
public:
    explicit ScriptedInstantPose(sdk::Matrix4 modelView = sdk::Matrix4()) : modelView_(modelView) {}
    sdk::Matrix4 getMatrix() const override { return modelView_; }
    const sdk::Matrix4& getModelMatrix() const override { return modelView_; }
    const sdk::Matrix4& getViewMatrix() const override { return identity_; }
    sdk::CameraRenderingParameters getCameraRenderingParameters() const override { return {}; }
    sdk::Matrix4 getAdjustedModelViewMatrix() const override { return modelView_; }

private:
    sdk::Matrix4 modelView_;
    sdk::Matrix4 identity_;
};

// An instant tracker that keeps what it is asked and reports to its observer what the test
// says, on the calling thread. Save, load and conversion completions are kept until the test
// calls them.
class ScriptedInstantTracker : public sdk::InstantTracker {
public:
    explicit ScriptedInstantTracker(std::shared_ptr<sdk::InstantTrackerObserver> observer)
        : observer_(std::move(observer)) {}
    // Reports `finalState` as a state change when set, as a tracker may while it goes.
    ~ScriptedInstantTracker() override;

    void setEnabled(bool enabled) override { enabledCalls.push_back(enabled); }
    void setDeviceHeightAboveGround(float metres) override { height = metres; }
    void setTrackingPlaneOrientation(float degrees) override { orientation = degrees; }
    bool canStartTracking() const override { return canStart; }
    void setActiveInstantTrackingState(sdk::InstantTrackingState state) override {
        stateRequests.push_back(static_cast<int>(state));
    }
    void saveCurrentInstantTarget(const std::string& path, SaveSuccess success, LoadFailure failure) override;
    void loadExistingInstantTarget(std::shared_ptr<sdk::TargetCollectionResource> resource,
                                   RestorationConfigurator configure, SaveSuccess success,
                                   LoadFailure failure) override;
    void convertScreenCoordinate(sdk::Point<float> point, ScreenConversionCompletion completion) override;
    void requestCurrentPointCloud(PointCloudCompletion completion) override { completion({}); }

    // Reports.
    void changeState(int state) { observer_->changedState(static_cast<sdk::InstantTrackingState>(state)); }
    void failStateChange(int state, int code, const std::string& message);
    void fail(int code, const std::string& message);
    void initialize(const sdk::Matrix4& modelView);
    void start(const sdk::Matrix4& modelView = sdk::Matrix4());
    void track(const sdk::Matrix4& modelView);
    void stop() { observer_->stoppedTracking(); }
    // Calls the kept completions (and forgets them).
    void completeSave(bool success, int code = 0, const std::string& message = std::string());
    void completeLoad(bool success, int code = 0, const std::string& message = std::string());
    void completeConversions(bool hit, sdk::Point3D<float> point);

    // What the configuration was given.
    bool platformAssisted = false;
    float configuredHeight = -1.0f, configuredOrientation = -1.0f;
    int efficiency = -1;
    // What was asked since.
    std::vector<bool> enabledCalls;
    float height = -1.0f, orientation = -1.0f;
    std::vector<int> stateRequests;
    bool canStart = false;
    std::string savedPath;
    std::shared_ptr<sdk::TargetCollectionResource> loadedResource;
    int expansionPolicy = -1;
    std::vector<sdk::Point<float>> conversionPoints;
    std::optional<int> finalState;

private:
    std::shared_ptr<sdk::InstantTrackerObserver> observer_;
    ScriptedInstantPose pose_;
    SaveSuccess saveSuccess_, loadSuccess_;
    LoadFailure saveFailure_, loadFailure_;
    std::vector<ScreenConversionCompletion> conversions_;
};

class ScriptedTrackerManager : public sdk::TrackerManager {
public:
    void isPlatformAssistedTrackingAvailable(std::function<void(sdk::VintraAvailability)>) const override {}
    sdk::CallValue<std::shared_ptr<sdk::TargetCollectionResource>> createTargetCollectionResource(
        const std::string& url) const override;
    sdk::CallValue<std::shared_ptr<sdk::CloudRecognitionService>> createCloudRecognitionService(
        const std::string& clientToken, const std::string& groupId, const std::string& targetCollectionId,
        std::function<void(sdk::CloudRecognitionServiceConfiguration&)> configure) const override;
    sdk::CallValue<std::shared_ptr<sdk::ImageTracker>> createImageTracker(
        std::shared_ptr<sdk::TargetCollectionResource> resource, std::shared_ptr<sdk::ImageTrackerObserver> observer,
        std::function<void(sdk::ImageTrackerConfiguration&)> configure) const override;
    sdk::CallValue<std::shared_ptr<sdk::ImageTracker>> createImageTracker(
        std::shared_ptr<sdk::CloudRecognitionService> service, std::shared_ptr<sdk::ImageTrackerObserver> observer,
        std::function<void(sdk::ImageTrackerConfiguration&)> configure) const override;
    sdk::CallValue<std::shared_ptr<InstantTracker>> createInstantTracker(
        std::shared_ptr<sdk::InstantTrackerObserver>, std::function<void(InstantTrackerConfiguration&)>) const override;
    sdk::CallValue<std::shared_ptr<ObjectTracker>> createObjectTracker(
        std::shared_ptr<sdk::TargetCollectionResource>, std::shared_ptr<sdk::ObjectTrackerObserver>,
        std::function<void(ObjectTrackerConfiguration&)>) const override;
    const sdk::RecognizedTargetsBucket& getRecognizedTargetsBucket() const override;
    sdk::CallStatus setCustomTrackerConfiguration(const std::string&) const override;

    // Every factory fails while set.
    std::atomic<bool> failing{false};
    // Object trackers report their loading outcome while they are made: 1 finished, 2 failed.
    std::atomic<int> objectLoadingAtCreation{0};

    // What was made, oldest first; the scene objects hold the only strong references.
    std::vector<std::shared_ptr<ScriptedResource>> resources() const;
    std::vector<std::shared_ptr<ScriptedService>> services() const;
    std::vector<std::shared_ptr<ScriptedTracker>> trackers() const;
    std::vector<std::shared_ptr<ScriptedInstantTracker>> instantTrackers() const;
    std::vector<std::shared_ptr<ScriptedObjectTracker>> objectTrackers() const;

private:
    template <class T>
    static std::vector<std::shared_ptr<T>> alive(const std::vector<std::weak_ptr<T>>& made);
    sdk::CallValue<std::shared_ptr<sdk::ImageTracker>> makeTracker(
        std::shared_ptr<sdk::ImageTrackerObserver> observer, std::string source,
        const std::function<void(sdk::ImageTrackerConfiguration&)>& configure) const;

    mutable std::mutex mutex_;
    mutable std::vector<std::weak_ptr<ScriptedResource>> resources_;
    mutable std::vector<std::weak_ptr<ScriptedService>> services_;
    mutable std::vector<std::weak_ptr<ScriptedTracker>> trackers_;
    mutable std::vector<std::weak_ptr<ScriptedInstantTracker>> instantTrackers_;
    mutable std::vector<std::weak_ptr<ScriptedObjectTracker>> objectTrackers_;
};

}  // namespace norvaso::sdk_core::testing
