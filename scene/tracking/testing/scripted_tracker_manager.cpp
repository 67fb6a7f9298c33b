#include "scene/tracking/testing/scripted_tracker_manager.h"

#include <algorithm>
#include <stdexcept>

#include "sdk/plugins/cloud_recognition_service_configuration.h"
#include "sdk/plugins/cloud_recognition_service_response.h"

namespace norvaso::sdk_core::testing {
namespace {

sdk::Error scriptedError(int code, const std::string& message) {
    return sdk::Error(code, "com.norvaso.scripted", message, nullptr, true);
}

// The options an image tracker is created with, kept for the test.
class RecordedConfiguration : public sdk::ImageTrackerConfiguration {
public:
    explicit RecordedConfiguration(ScriptedTracker& tracker) : tracker_(tracker) {}
    void setMaximumNumberOfConcurrentlyTrackableTargets(int count) override { tracker_.maximumTargets = count; }
    void setExtendedTargets(const std::set<std::string>& targets) override { tracker_.extended = targets; }
    void setPhysicalTargetImageHeights(const std::unordered_map<std::string, sdk::Unit<int>::Millimeter>& heights) override {
        for (const auto& [name, height] : heights) tracker_.heights[name] = height.getValue();
    }
    void setTrackerEfficiencyMode(sdk::TrackerEfficiencyMode mode) override { tracker_.efficiency = static_cast<int>(mode); }
    void setImageRecognitionRangeExtension(sdk::ImageRecognitionRangeExtension extension) override {
        tracker_.rangeExtension = static_cast<int>(extension);
    }
    void setDistanceChangedThreshold(unsigned int millimetres) override { tracker_.distanceThreshold = millimetres; }
    void setRotationChangedThreshold(float degrees) override { tracker_.rotationThreshold = degrees; }
    void setTranslationChangedThreshold(float units) override { tracker_.translationThreshold = units; }

private:
    ScriptedTracker& tracker_;
};

class RecordedServiceConfiguration : public sdk::CloudRecognitionServiceConfiguration {
public:
    void setCloudRecognitionServerURL(const std::string& url) override { server = url; }
    void setTargetConflictSolver(sdk::TargetConflictSolver) override {}
    std::string server;
};

}  // namespace

const sdk::ImageTracker& ScriptedImageTarget::getTracker() const {
    throw std::logic_error("a scripted target names no tracker");
}

void ScriptedResource::load(LoadCompletion completion) {
    std::lock_guard lock(mutex_);
    completion_ = std::move(completion);
    loading_ = true;
}

bool ScriptedResource::isLoading() const {
    std::lock_guard lock(mutex_);
    return loading_;
}

void ScriptedResource::cancelLoading() {
    std::lock_guard lock(mutex_);
    loading_ = false;
    completion_ = nullptr;
}

void ScriptedResource::complete(bool success) {
    LoadCompletion completion;
    {
        std::lock_guard lock(mutex_);
        completion = std::move(completion_);
        completion_ = nullptr;
        loading_ = false;
    }
    if (!completion) return;
    completion(success, success ? nullptr
                                : std::make_unique<sdk::Error>(
                                      1001, "com.norvaso.target_collection_resource",
                                      "The target collection resouce is not accessible from the given URL '" + url_ + "'",
                                      nullptr, true));
}

void ScriptedService::load(LoadCompletion completion) {
    std::lock_guard lock(mutex_);
    load_ = std::move(completion);
}

void ScriptedService::recognize(ResponseHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void ScriptedService::startContinuousRecognitionWithInterval(std::chrono::milliseconds interval,
                                                             InterruptionHandler interruption,
                                                             ResponseHandler handler) {
    std::lock_guard lock(mutex_);
    interval_ = interval;
    interruption_ = std::move(interruption);
    handler_ = std::move(handler);
    running_.store(true);
    ++starts_;
}

std::chrono::milliseconds ScriptedService::lastInterval() const {
    std::lock_guard lock(mutex_);
    return interval_;
}

void ScriptedService::completeLoad(bool success) {
    LoadCompletion completion;
    {
        std::lock_guard lock(mutex_);
        completion = std::move(load_);
        load_ = nullptr;
    }
    if (completion) {
        completion(success, success ? nullptr
                                    : std::make_unique<sdk::Error>(scriptedError(1001, "initialization failed")));
    }
}

void ScriptedService::answer(bool recognized, const std::string& name, int rating, const std::string& metadata,
                             int errorCode, const std::string& message) {
    ResponseHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    if (!handler) return;
    if (errorCode != 0) {
        handler(nullptr, std::make_unique<sdk::Error>(scriptedError(errorCode, message)));
    } else {
        handler(std::make_unique<universal_sdk::CloudRecognitionServiceResponseInternal>(
                    recognized, universal_sdk::TargetInformationsInternal(name, rating), metadata),
                nullptr);
    }
}

void ScriptedService::interrupt(std::chrono::milliseconds suggested) {
    InterruptionHandler interruption;
    {
        std::lock_guard lock(mutex_);
        interruption = interruption_;
    }
    if (interruption) interruption(suggested);
}

ScriptedTracker::~ScriptedTracker() {
    for (const auto& target : targets_) observer_->lostTarget(*target);
}

void ScriptedTracker::setEnabled(bool enabled) {
    const bool was = enabled_;
    enabled_ = enabled;
    if (was && !enabled) {
        for (const auto& target : targets_) observer_->lostTarget(*target);
        lostLastFrame_.insert(lostLastFrame_.end(), std::make_move_iterator(targets_.begin()),
                              std::make_move_iterator(targets_.end()));
        targets_.clear();
        observer_->forceDisabled();
    }
}

ScriptedImageTarget& ScriptedTracker::target(const std::string& name, int64_t uniqueId) {
    for (const auto& held : targets_) {
        if (held->getName() == name && held->getUniqueId() == uniqueId) return *held;
    }
    targets_.push_back(std::make_unique<ScriptedImageTarget>(name, uniqueId));
    return *targets_.back();
}

void ScriptedTracker::frame(const std::vector<std::pair<char, ScriptedImageTarget*>>& reports) {
    lostLastFrame_.clear();
    for (const auto& [kind, target] : reports) {
        switch (kind) {
            case 'r': observer_->recognizedTarget(*target); break;
            case 't': observer_->trackedTarget(*target); break;
            case 'l': observer_->lostTarget(*target); break;
            default: break;
        }
    }
    for (const auto& [kind, target] : reports) {
        if (kind != 'l') continue;
        const auto held = std::find_if(targets_.begin(), targets_.end(),
                                       [t = target](const auto& p) { return p.get() == t; });
        if (held != targets_.end()) {
            lostLastFrame_.push_back(std::move(*held));
            targets_.erase(held);
        }
    }
}

void ScriptedTracker::recognize(const std::string& name, int64_t uniqueId) { frame({{'r', &target(name, uniqueId)}}); }
void ScriptedTracker::track(const std::string& name, int64_t uniqueId) { frame({{'t', &target(name, uniqueId)}}); }
void ScriptedTracker::lose(const std::string& name, int64_t uniqueId) { frame({{'l', &target(name, uniqueId)}}); }

void ScriptedTracker::failLoading(const std::string& message) {
    observer_->failedLoadingTargets(scriptedError(6001, message));
}

template <class T>
std::vector<std::shared_ptr<T>> ScriptedTrackerManager::alive(const std::vector<std::weak_ptr<T>>& made) {
    std::vector<std::shared_ptr<T>> live;
    for (const auto& weak : made) {
        if (auto strong = weak.lock()) live.push_back(std::move(strong));
    }
    return live;
}

std::vector<std::shared_ptr<ScriptedResource>> ScriptedTrackerManager::resources() const {
    std::lock_guard lock(mutex_);
    return alive(resources_);
}

std::vector<std::shared_ptr<ScriptedService>> ScriptedTrackerManager::services() const {
    std::lock_guard lock(mutex_);
    return alive(services_);
}

std::vector<std::shared_ptr<ScriptedTracker>> ScriptedTrackerManager::trackers() const {
    std::lock_guard lock(mutex_);
    return alive(trackers_);
}

sdk::CallValue<std::shared_ptr<sdk::TargetCollectionResource>> ScriptedTrackerManager::createTargetCollectionResource(
    const std::string& url) const {
    using Value = sdk::CallValue<std::shared_ptr<sdk::TargetCollectionResource>>;
    if (failing.load()) return Value::Failure(scriptedError(1, "no resource"));
    auto resource = std::make_shared<ScriptedResource>(url);
    std::lock_guard lock(mutex_);
    resources_.push_back(resource);
    return Value::SuccessCallValue(resource);
}

sdk::CallValue<std::shared_ptr<sdk::CloudRecognitionService>> ScriptedTrackerManager::createCloudRecognitionService(
    const std::string& clientToken, const std::string& groupId, const std::string& targetCollectionId,
    std::function<void(sdk::CloudRecognitionServiceConfiguration&)> configure) const {
    using Value = sdk::CallValue<std::shared_ptr<sdk::CloudRecognitionService>>;
    RecordedServiceConfiguration configuration;
    if (configure) configure(configuration);
    if (failing.load()) return Value::Failure(scriptedError(1, "no service"));
    auto service = std::make_shared<ScriptedService>(clientToken, groupId, targetCollectionId, configuration.server);
    std::lock_guard lock(mutex_);
    services_.push_back(service);
    return Value::SuccessCallValue(service);
}

sdk::CallValue<std::shared_ptr<sdk::ImageTracker>> ScriptedTrackerManager::makeTracker(
    std::shared_ptr<sdk::ImageTrackerObserver> observer, std::string source,
    const std::function<void(sdk::ImageTrackerConfiguration&)>& configure) const {
    using Value = sdk::CallValue<std::shared_ptr<sdk::ImageTracker>>;
    if (failing.load() || !observer) return Value::Failure(scriptedError(1, "no tracker"));
    auto tracker = std::make_shared<ScriptedTracker>(std::move(observer), std::move(source));
    RecordedConfiguration configuration(*tracker);
    if (configure) configure(configuration);
    std::lock_guard lock(mutex_);
    trackers_.push_back(tracker);
    return Value::SuccessCallValue(tracker);
}

sdk::CallValue<std::shared_ptr<sdk::ImageTracker>> ScriptedTrackerManager::createImageTracker(
    std::shared_ptr<sdk::TargetCollectionResource> resource, std::shared_ptr<sdk::ImageTrackerObserver> observer,
    std::function<void(sdk::ImageTrackerConfiguration&)> configure) const {
    return makeTracker(std::move(observer), "resource " + (resource ? resource->getURL() : std::string()), configure);
}

sdk::CallValue<std::shared_ptr<sdk::ImageTracker>> ScriptedTrackerManager::createImageTracker(
    std::shared_ptr<sdk::CloudRecognitionService> service, std::shared_ptr<sdk::ImageTrackerObserver> observer,
    std::function<void(sdk::ImageTrackerConfiguration&)> configure) const {
    return makeTracker(std::move(observer), "service " + (service ? service->getToken() : std::string()), configure);
}

namespace {

// The options an instant tracker is created with, kept for the test.
class ScriptedInstantConfiguration : public sdk::InstantTrackerConfiguration {
public:
    explicit ScriptedInstantConfiguration(ScriptedInstantTracker& tracker) : tracker_(tracker) {}
    void setVINTRAEnabled(bool enabled) override { tracker_.platformAssisted = enabled; }
    void setDeviceHeightAboveGround(float metres) override { tracker_.configuredHeight = metres; }
    void setTrackingPlaneOrientation(float degrees) override { tracker_.configuredOrientation = degrees; }
    void setTrackerEfficiencyMode(sdk::TrackerEfficiencyMode mode) override {
        tracker_.efficiency = static_cast<int>(mode);
    }
    void enablePlaneDetection(std::function<void(sdk::PlaneDetectionConfiguration&)>) override {}
    void preloadExistingInstantTarget(std::shared_ptr<sdk::TargetCollectionResource>,
                                      sdk::InstantTracker::RestorationConfigurator) override {}

private:
    ScriptedInstantTracker& tracker_;
};

class ScriptedRestoration : public sdk::InstantTargetRestorationConfiguration {
public:
    void setInstantTargetExpansionPolicy(sdk::InstantTargetExpansionPolicy policy) override {
        this->policy = static_cast<int>(policy);
    }
    int policy = -1;
};

}  // namespace

ScriptedInstantTracker::~ScriptedInstantTracker() {
    if (finalState) {
        observer_->changedState(static_cast<sdk::InstantTrackingState>(*finalState));
    }
}

void ScriptedInstantTracker::saveCurrentInstantTarget(const std::string& path, SaveSuccess success,
                                                      LoadFailure failure) {
    savedPath = path;
    saveSuccess_ = std::move(success);
    saveFailure_ = std::move(failure);
}

void ScriptedInstantTracker::loadExistingInstantTarget(std::shared_ptr<sdk::TargetCollectionResource> resource,
                                                       RestorationConfigurator configure, SaveSuccess success,
                                                       LoadFailure failure) {
    loadedResource = std::move(resource);
    ScriptedRestoration restoration;
    if (configure) configure(restoration);
    expansionPolicy = restoration.policy;
    loadSuccess_ = std::move(success);
    loadFailure_ = std::move(failure);
}

void ScriptedInstantTracker::convertScreenCoordinate(sdk::Point<float> point, ScreenConversionCompletion completion) {
    conversionPoints.push_back(point);
    conversions_.push_back(std::move(completion));
}

void ScriptedInstantTracker::failStateChange(int state, int code, const std::string& message) {
    observer_->failedStateChange(static_cast<sdk::InstantTrackingState>(state), scriptedError(code, message));
}

void ScriptedInstantTracker::fail(int code, const std::string& message) {
    observer_->failedWithError(scriptedError(code, message));
}

void ScriptedInstantTracker::initialize(const sdk::Matrix4& modelView) {
    pose_ = ScriptedInstantPose(modelView);
    observer_->changedInitializationPose(pose_);
}

void ScriptedInstantTracker::start(const sdk::Matrix4& modelView) {
    pose_ = ScriptedInstantPose(modelView);
    observer_->startedTracking(pose_);
}

void ScriptedInstantTracker::track(const sdk::Matrix4& modelView) {
    pose_ = ScriptedInstantPose(modelView);
    observer_->didTrack(pose_);
}

void ScriptedInstantTracker::completeSave(bool success, int code, const std::string& message) {
    SaveSuccess done = std::move(saveSuccess_);
    LoadFailure failed = std::move(saveFailure_);
    if (success && done) done(savedPath);
    if (!success && failed) failed(scriptedError(code, message));
}

void ScriptedInstantTracker::completeLoad(bool success, int code, const std::string& message) {
    SaveSuccess done = std::move(loadSuccess_);
    LoadFailure failed = std::move(loadFailure_);
    if (success && done) done(std::string());
    if (!success && failed) failed(scriptedError(code, message));
}

void ScriptedInstantTracker::completeConversions(bool hit, sdk::Point3D<float> point) {
    std::vector<ScreenConversionCompletion> pending = std::move(conversions_);
    conversions_.clear();
    for (auto& completion : pending) {
        if (completion) completion(hit, point);
    }
}

sdk::CallValue<std::shared_ptr<ScriptedTrackerManager::InstantTracker>> ScriptedTrackerManager::createInstantTracker(
    std::shared_ptr<sdk::InstantTrackerObserver> observer,
    std::function<void(InstantTrackerConfiguration&)> configure) const {
    if (failing.load() || !observer) {
        return sdk::CallValue<std::shared_ptr<InstantTracker>>::Failure(scriptedError(1, "no instant tracker"));
    }
    auto tracker = std::make_shared<ScriptedInstantTracker>(std::move(observer));
    ScriptedInstantConfiguration configuration(*tracker);
    if (configure) configure(configuration);
    std::lock_guard lock(mutex_);
    instantTrackers_.push_back(tracker);
    return sdk::CallValue<std::shared_ptr<InstantTracker>>::SuccessCallValue(tracker);
}

std::vector<std::shared_ptr<ScriptedInstantTracker>> ScriptedTrackerManager::instantTrackers() const {
    std::lock_guard lock(mutex_);
    return alive(instantTrackers_);
}

namespace {

class RecordedObjectConfiguration : public sdk::ObjectTrackerConfiguration {
public:
    explicit RecordedObjectConfiguration(ScriptedObjectTracker& tracker) : tracker_(tracker) {}
    void setExtendedTargets(const std::set<std::string>& targets) override { tracker_.extended = targets; }
    void setTrackerEfficiencyMode(sdk::TrackerEfficiencyMode mode) override {
        tracker_.efficiency = static_cast<int>(mode);
    }
    void setMaximumNumberOfConcurrentlyTrackableTargets(int) override {}

private:
    ScriptedObjectTracker& tracker_;
};

}  // namespace

sdk::CallValue<std::shared_ptr<ScriptedTrackerManager::ObjectTracker>> ScriptedTrackerManager::createObjectTracker(
    std::shared_ptr<sdk::TargetCollectionResource> resource, std::shared_ptr<sdk::ObjectTrackerObserver> observer,
    std::function<void(ObjectTrackerConfiguration&)> configure) const {
    using Value = sdk::CallValue<std::shared_ptr<ObjectTracker>>;
    if (failing.load() || !observer) return Value::Failure(scriptedError(1, "no tracker"));
    auto tracker = std::make_shared<ScriptedObjectTracker>(std::move(observer), resource ? resource->getURL() : "");
    RecordedObjectConfiguration configuration(*tracker);
    if (configure) configure(configuration);
    if (objectLoadingAtCreation.load() == 1) tracker->finishLoading();
    if (objectLoadingAtCreation.load() == 2) tracker->failLoading(1002, "early");
    std::lock_guard lock(mutex_);
    objectTrackers_.push_back(tracker);
    return Value::SuccessCallValue(tracker);
}

std::vector<std::shared_ptr<ScriptedObjectTracker>> ScriptedTrackerManager::objectTrackers() const {
    std::lock_guard lock(mutex_);
    return alive(objectTrackers_);
}

const sdk::RecognizedTargetsBucket& ScriptedTrackerManager::getRecognizedTargetsBucket() const {
    throw std::logic_error("the scripted manager keeps no bucket");
}

sdk::CallStatus ScriptedTrackerManager::setCustomTrackerConfiguration(const std::string&) const {
    return sdk::CallStatus(false, scriptedError(1, "no configuration here"));
}

}  // namespace norvaso::sdk_core::testing
