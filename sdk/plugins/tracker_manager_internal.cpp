#include "sdk/plugins/tracker_manager_internal.h"

#include <cstdio>
#include <utility>

#include "sdk/foundation/logger.h"
#include "sdk/foundation/network_url_storage.h"
#include "sdk/foundation/url_validation.h"
#include "sdk/plugins/falvin_ir_plugin.h"
#include "sdk/plugins/target_collection_resource_internal.h"
#include "sdk/runtime/platform/platform_component.h"
#include "sdk/runtime/platform/platform_rendering_module.h"
#include "sdk/runtime/platform/platform_tracking_interface.h"
#include "sdk/runtime/platform/platform_tracking_module.h"
#include "sdk/runtime/plugin_manager_internal.h"
#include "sdk/runtime/service_identifier.h"

namespace norvaso::universal_sdk {

std::atomic<std::int32_t> GlobalTrackerManagerInternalState{2};

namespace tracker_manager_detail {

constexpr std::int32_t kManagerDestroyed = 1;
constexpr sdk::ImageRecognitionRangeExtension kDefaultRangeExtension{2};

template <typename Configuration>
std::shared_ptr<Configuration> defaultConfiguration() {
    using C = Configuration;
    return std::make_shared<C>(C::Enabled::On, C::OnLoadedTriggerState::On,
                               C::OnErrorTriggerState::On, C::OnDisabledTriggerState::On,
                               kDefaultRangeExtension);
}

template <>
std::shared_ptr<ImageTrackerConfigurationInternal> defaultConfiguration() {
    using C = ImageTrackerConfigurationInternal;
    return std::make_shared<C>(C::Enabled::On, C::OnLoadedTriggerState::On,
                               C::OnErrorTriggerState::On, C::OnDisabledTriggerState::On,
                               kDefaultRangeExtension, C::PerformRecognitionOnly::Off);
}

template <>
std::shared_ptr<TrackerManagerInternal::Kinds::Instant::Configuration> defaultConfiguration() {
    using C = TrackerManagerInternal::Kinds::Instant::Configuration;
    return std::make_shared<C>(C::Enabled::On, C::OnLoadedTriggerState::On,
                               C::OnErrorTriggerState::On, C::OnDisabledTriggerState::On,
                               kDefaultRangeExtension, C::OnStateChangedTriggerState::On);
}

// The configuration with the defaults, adjusted by the caller's function when there is one.
template <typename Configuration, typename PublicConfiguration>
std::shared_ptr<Configuration> configured(
    const std::function<void(PublicConfiguration&)>& configure) {
    auto configuration = defaultConfiguration<Configuration>();
    if (configure) configure(*configuration);
    return configuration;
}

// How each kind's observer hears that no module serves its tracker.
void reportRefusal(sdk::ImageTrackerObserver& observer, const sdk::Error& error) {
    observer.failedLoadingTargets(error);
}
void reportRefusal(sdk::ObjectTrackerObserver& observer, const sdk::Error& error) {
    observer.failedLoadingTargets(error);
}
void reportRefusal(sdk::InstantTrackerObserver& observer, const sdk::Error& error) {
    observer.failedWithError(error);
}

// A tracker keeps its observer and source for its whole life and calls them without asking:
// a null one, or a source of another make, is refused before anything is made or registered.
sdk::Error argumentError(TrackerManagerError code, const char* factory, const char* argument) {
    return sdk::Error(static_cast<int>(code), kTrackerManagerErrorDomain,
                      std::string(factory) + " refused: " +
                          (code == TrackerManagerError::MissingArgument
                               ? std::string("no ") + argument
                               : std::string("a ") + argument + " this SDK did not make"),
                      nullptr, false);
}

template <typename Value>
sdk::CallValue<Value> refused(TrackerManagerError code, const char* factory, const char* argument) {
    return sdk::CallValue<Value>::Failure(argumentError(code, factory, argument));
}

}  // namespace tracker_manager_detail

// The release action of every tracker handle: the manager's release while the manager lives,
// else only the deletion. The tracker asks its own manager, not the process-wide state, which
// speaks of the manager destroyed last: with two SDK objects in one process it would make a
// tracker of the living one skip its release (leaving the service bound to a deleted tracker),
// or a tracker of a destroyed one reach the freed manager once another manager was made.
template <typename Tracker>
struct TrackerManagerInternal::Release {
    std::shared_ptr<Link> link;
    Kind kind;
    bool platformAssisted;

    void operator()(Tracker* tracker) const {
        const TrackerManagerInternal* manager = link->manager.load();
        if (manager == nullptr) {
            std::printf(
                "Norvaso SDK detected that tracker '%p' was deleted after the Norvaso SDK itself "
                "was destructed. This is ok but the situation might be unintentionally.\n",
                static_cast<void*>(tracker));
            std::fflush(stdout);
            delete tracker;
            return;
        }
        manager->release(kind, *tracker, platformAssisted, [tracker] { delete tracker; });
    }
};

TrackerManagerInternal::TrackerManagerInternal(SDKInterface& sdk, ResourceManager& resourceManager,
                                               CalibrationManagerInternal& calibrationManager)
    : sdk_(sdk),
      serviceManager_(sdk.getServiceManager()),
      calibrationManager_(calibrationManager),
      link_(std::make_shared<Link>()),
      resourceLink_(std::make_shared<ResourceManagerLink>(&resourceManager)),
      sdkPresent_(std::make_shared<std::atomic<bool>>(true)) {
    link_->manager.store(this);
    GlobalTrackerManagerInternalState.store(0);
}

TrackerManagerInternal::~TrackerManagerInternal() {
    link_->manager.store(nullptr);
    resourceLink_->manager.store(nullptr);
    sdkPresent_->store(false);
    GlobalTrackerManagerInternalState.store(tracker_manager_detail::kManagerDestroyed);
}

void TrackerManagerInternal::isPlatformAssistedTrackingAvailable(
    std::function<void(sdk::VintraAvailability)> completion) const {
    sdk_.getPlatformComponent()->getPlatformTrackingModule()->isPlatformAssistedTrackingAvailable(
        std::move(completion));
}

sdk::VintraAvailability TrackerManagerInternal::getCurrentPlatformAssistedTrackingAvailableStatus()
    const {
    return sdk_.getPlatformComponent()
        ->getPlatformTrackingModule()
        ->getCurrentPlatformAssistedTrackingAvailableStatus();
}

sdk::CallValue<std::shared_ptr<sdk::TargetCollectionResource>>
TrackerManagerInternal::createTargetCollectionResource(const std::string& url) const {
    using R = TargetCollectionResourceInternal;
    std::shared_ptr<sdk::TargetCollectionResource> resource =
        std::make_shared<R>(std::shared_ptr<const ResourceManagerLink>(resourceLink_), url, R::OnProgressTriggerState::On,
                            R::OnLoadedTriggerState::On, R::OnErrorTriggerState::On);
    return sdk::CallValue<std::shared_ptr<sdk::TargetCollectionResource>>::SuccessCallValue(
        std::move(resource));
}

sdk::CallValue<std::shared_ptr<sdk::CloudRecognitionService>>
TrackerManagerInternal::createCloudRecognitionService(
    const std::string& clientToken, const std::string& groupId,
    const std::string& targetCollectionId,
    std::function<void(sdk::CloudRecognitionServiceConfiguration&)> configure) const {
    CloudRecognitionServiceConfigurationInternal configuration;
    if (configure) configure(configuration);
    const std::string baseURL =
        getCloudRecognitionServerBaseURL(configuration.getCloudRecognitionServerURL());
    auto service = std::make_shared<CloudRecognitionServiceInternal>(sdk_, clientToken, groupId,
                                                                     targetCollectionId, baseURL,
                                                                     configuration.getTargetConflictSolver());
    service->setSdkPresence(sdkPresent_);
    return sdk::CallValue<std::shared_ptr<sdk::CloudRecognitionService>>::SuccessCallValue(
        std::move(service));
}

sdk::CallValue<std::shared_ptr<sdk::ImageTracker>> TrackerManagerInternal::createImageTracker(
    std::shared_ptr<sdk::TargetCollectionResource> resource,
    std::shared_ptr<sdk::ImageTrackerObserver> observer,
    std::function<void(sdk::ImageTrackerConfiguration&)> configure) const {
    using tracker_manager_detail::refused;
    using Value = std::shared_ptr<sdk::ImageTracker>;
    constexpr const char* kFactory = "createImageTracker";
    if (!resource) return refused<Value>(TrackerManagerError::MissingArgument, kFactory, "resource");
    if (!observer) return refused<Value>(TrackerManagerError::MissingArgument, kFactory, "observer");
    auto own = std::dynamic_pointer_cast<TargetCollectionResourceInternal>(std::move(resource));
    if (!own) return refused<Value>(TrackerManagerError::ForeignArgument, kFactory, "resource");
    auto configuration =
        tracker_manager_detail::configured<Kinds::Image::Configuration>(configure);
    std::shared_ptr<sdk::ImageTracker> tracker =
        createImageTracker(std::move(own), std::move(observer), configuration);
    return sdk::CallValue<std::shared_ptr<sdk::ImageTracker>>::SuccessCallValue(
        std::move(tracker));
}

sdk::CallValue<std::shared_ptr<sdk::ImageTracker>> TrackerManagerInternal::createImageTracker(
    std::shared_ptr<sdk::CloudRecognitionService> service,
    std::shared_ptr<sdk::ImageTrackerObserver> observer,
    std::function<void(sdk::ImageTrackerConfiguration&)> configure) const {
    using tracker_manager_detail::refused;
    using Value = std::shared_ptr<sdk::ImageTracker>;
    constexpr const char* kFactory = "createImageTracker";
    if (!service) {
        return refused<Value>(TrackerManagerError::MissingArgument, kFactory,
                              "cloud recognition service");
    }
    if (!observer) return refused<Value>(TrackerManagerError::MissingArgument, kFactory, "observer");
    auto own = std::dynamic_pointer_cast<CloudRecognitionServiceInternal>(std::move(service));
    if (!own) {
        return refused<Value>(TrackerManagerError::ForeignArgument, kFactory,
                              "cloud recognition service");
    }
    auto configuration =
        tracker_manager_detail::configured<Kinds::Image::Configuration>(configure);
    std::shared_ptr<sdk::ImageTracker> tracker =
        createImageTracker(std::move(own), std::move(observer), configuration);
    return sdk::CallValue<std::shared_ptr<sdk::ImageTracker>>::SuccessCallValue(
        std::move(tracker));
}

sdk::CallValue<std::shared_ptr<TrackerManagerInternal::InstantTracker>>
TrackerManagerInternal::createInstantTracker(
    std::shared_ptr<sdk::InstantTrackerObserver> observer,
    std::function<void(InstantTrackerConfiguration&)> configure) const {
    if (!observer) {
        return tracker_manager_detail::refused<std::shared_ptr<InstantTracker>>(
            TrackerManagerError::MissingArgument, "createInstantTracker", "observer");
    }
    auto configuration =
        tracker_manager_detail::configured<Kinds::Instant::Configuration>(configure);
    std::shared_ptr<InstantTracker> tracker =
        createInstantTracker(std::move(observer), configuration);
    return sdk::CallValue<std::shared_ptr<InstantTracker>>::SuccessCallValue(std::move(tracker));
}

sdk::CallValue<std::shared_ptr<TrackerManagerInternal::ObjectTracker>>
TrackerManagerInternal::createObjectTracker(
    std::shared_ptr<sdk::TargetCollectionResource> resource,
    std::shared_ptr<sdk::ObjectTrackerObserver> observer,
    std::function<void(ObjectTrackerConfiguration&)> configure) const {
    using tracker_manager_detail::refused;
    using Value = std::shared_ptr<ObjectTracker>;
    constexpr const char* kFactory = "createObjectTracker";
    if (!resource) return refused<Value>(TrackerManagerError::MissingArgument, kFactory, "resource");
    if (!observer) return refused<Value>(TrackerManagerError::MissingArgument, kFactory, "observer");
    auto own = std::dynamic_pointer_cast<TargetCollectionResourceInternal>(std::move(resource));
    if (!own) return refused<Value>(TrackerManagerError::ForeignArgument, kFactory, "resource");
    auto configuration =
        tracker_manager_detail::configured<Kinds::Object::Configuration>(configure);
    std::shared_ptr<ObjectTracker> tracker =
        createObjectTracker(std::move(own), std::move(observer), configuration);
    return sdk::CallValue<std::shared_ptr<ObjectTracker>>::SuccessCallValue(std::move(tracker));
}

const sdk::RecognizedTargetsBucket& TrackerManagerInternal::getRecognizedTargetsBucket() const {
    // The bucket belongs to the tracking interface, which lives as long as the SDK object.
    return sdk_.getTrackingInterface()->getRecognizedTargetsBucket();
}

sdk::CallStatus TrackerManagerInternal::setCustomTrackerConfiguration(
    const std::string& text) const {
    return FalvinIrPlugin::setCustomTrackerConfiguration(text);
}

std::shared_ptr<TrackerManagerInternal::Kinds::Image::Tracker>
TrackerManagerInternal::createImageTracker(
    std::shared_ptr<TargetCollectionResourceInternal> resource,
    std::shared_ptr<sdk::ImageTrackerObserver> observer,
    const std::shared_ptr<Kinds::Image::Configuration>& configuration) const {
    ensureRunningComputerVisionService();
    ensureRegisteredFalvinIrPlugin();
    return adopt(new Kinds::Image::Tracker(std::move(resource), configuration, observer),
                 Kind::Image, false, observer);
}

std::shared_ptr<TrackerManagerInternal::Kinds::Image::Tracker>
TrackerManagerInternal::createImageTracker(
    std::shared_ptr<CloudRecognitionServiceInternal> service,
    std::shared_ptr<sdk::ImageTrackerObserver> observer,
    const std::shared_ptr<Kinds::Image::Configuration>& configuration) const {
    ensureRunningComputerVisionService();
    ensureRegisteredFalvinIrPlugin();
    return adopt(new Kinds::Image::Tracker(std::move(service), configuration, observer),
                 Kind::Image, false, observer);
}

std::shared_ptr<TrackerManagerInternal::Kinds::Object::Tracker>
TrackerManagerInternal::createObjectTracker(
    std::shared_ptr<TargetCollectionResourceInternal> resource,
    std::shared_ptr<sdk::ObjectTrackerObserver> observer,
    const std::shared_ptr<Kinds::Object::Configuration>& configuration) const {
    ensureRunningComputerVisionService();
    ensureRegisteredFalvinIrPlugin();
    return adopt(new Kinds::Object::Tracker(std::move(resource), configuration, observer),
                 Kind::Object, false, observer);
}

std::shared_ptr<TrackerManagerInternal::Kinds::Instant::Tracker>
TrackerManagerInternal::createInstantTracker(
    std::shared_ptr<sdk::InstantTrackerObserver> observer,
    const std::shared_ptr<Kinds::Instant::Configuration>& configuration) const {
    ensureRunningComputerVisionService();
    // The platform's own world tracking serves the tracker when it is asked for and available
    // (3 or 4); otherwise the vision engine does.
    const bool platformAssisted =
        configuration->isVINTRAEnabled() &&
        static_cast<int>(getCurrentPlatformAssistedTrackingAvailableStatus()) >
            static_cast<int>(sdk::VintraAvailability::UNSUPPORTED);
    if (platformAssisted) {
        addPlatformAssistedTrackingPluginUnlessRegistered();
    } else {
        ensureRegisteredFalvinIrPlugin();
    }
    const char* identifier =
        platformAssisted ? kPlatformAssistedModuleIdentifier : kInstantTrackingModuleIdentifier;
    return adopt(new Kinds::Instant::Tracker(identifier, configuration, observer), Kind::Instant,
                 platformAssisted, observer);
}

template <typename Tracker, typename Observer>
std::shared_ptr<Tracker> TrackerManagerInternal::adopt(
    Tracker* tracker, Kind kind, bool platformAssisted,
    const std::shared_ptr<Observer>& observer) const {
    std::shared_ptr<Tracker> handle(tracker, Release<Tracker>{link_, kind, platformAssisted});
    ++count(kind);
    if (platformAssisted) ++platformAssistedInstantTrackerCount_;
    const sdk::CallStatus bound = bind(kind, *tracker);
    if (!bound.success) {
        common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Services,
                                 "%s '%s' is not served: %s", tracker->getIdentifier().c_str(),
                                 tracker->getCVEngineIdentifier().c_str(),
                                 bound.error.getMessage().c_str());
        if (observer) tracker_manager_detail::reportRefusal(*observer, bound.error);
    }
    return handle;
}

sdk::CallStatus TrackerManagerInternal::bind(Kind kind, BaseTracker& tracker) const {
    using Core = ComputerVisionServiceCore;
    const std::shared_ptr<ComputerVisionService> service = computerVisionService();
    switch (kind) {
        case Kind::Image:
            return service ? service->addImageTracker(tracker)
                           : Core::bindingFailure(Core::TrackerKind::Image);
        case Kind::Object:
            return service ? service->addObjectTracker(tracker)
                           : Core::bindingFailure(Core::TrackerKind::Object);
        case Kind::Instant:
            return service ? service->addInstantTracker(tracker)
                           : Core::bindingFailure(Core::TrackerKind::Instant);
    }
    return Core::bindingFailure(Core::TrackerKind::Image);
}

void TrackerManagerInternal::release(Kind kind, BaseTracker& tracker, bool platformAssisted,
                                     const std::function<void()>& deleteTracker) const {
    // The service holds nothing of a tracker it refused and only logs its removal; an instant
    // tracker's removal also ends the device rotation stream its addition started.
    if (const std::shared_ptr<ComputerVisionService> service = computerVisionService()) {
        switch (kind) {
            case Kind::Image: service->removeImageTracker(tracker); break;
            case Kind::Object: service->removeObjectTracker(tracker); break;
            case Kind::Instant: service->removeInstantTracker(tracker); break;
        }
    }
    deleteTracker();
    --count(kind);
    verifyNeedOfARunningComputerVisionService();
    if (platformAssisted && --platformAssistedInstantTrackerCount_ == 0) {
        removePlatformAssistedTrackingPlugin();
    }
}

int& TrackerManagerInternal::count(Kind kind) const {
    switch (kind) {
        case Kind::Object: return objectTrackerCount_;
        case Kind::Instant: return instantTrackerCount_;
        case Kind::Image: break;
    }
    return imageTrackerCount_;
}

std::shared_ptr<ComputerVisionService> TrackerManagerInternal::computerVisionService() const {
    return std::dynamic_pointer_cast<ComputerVisionService>(
        serviceManager_.getServiceForName(ServiceIdentifier::ComputerVision));
}

void TrackerManagerInternal::ensureRunningComputerVisionService() const {
    if (!serviceManager_.isServiceRegistered(ServiceIdentifier::ComputerVision)) {
        serviceManager_.registerService(ServiceIdentifier::ComputerVision);
    }
}

void TrackerManagerInternal::verifyNeedOfARunningComputerVisionService() const {
    if (imageTrackerCount_ + instantTrackerCount_ + objectTrackerCount_ == 0 &&
        serviceManager_.isServiceRegistered(ServiceIdentifier::ComputerVision)) {
        serviceManager_.unregisterService(ServiceIdentifier::ComputerVision);
    }
}

void TrackerManagerInternal::ensureRegisteredFalvinIrPlugin() const {
    PluginManagerInternal& plugins = sdk_.getInternalPluginManager();
    if (plugins.getPlugin(FalvinIrPlugin::kIdentifier)) return;
    auto plugin = std::make_shared<FalvinIrPlugin>(Kinds::moduleFactories());
    // A refusal has logged itself; the tracker is made all the same.
    plugins.addPlugin(plugin);
    plugin->initializeRenderingAPI(
        sdk_.getPlatformComponent()->getPlatformRenderingModule()->getActiveRenderingAPI());
}

void TrackerManagerInternal::addPlatformAssistedTrackingPluginUnlessRegistered() const {
    PluginManagerInternal& plugins = sdk_.getInternalPluginManager();
    for (const char* identifier : kPlatformAssistedPlugins) {
        if (plugins.getPlugin(identifier)) return;
    }
    // A refusal (or a platform without such a plug-in) has logged itself.
    if (auto plugin =
            sdk_.getPlatformComponent()->getPlatformTrackingModule()->createPlatformAssistedTrackingPlugin(
                true)) {
        plugins.addPlugin(std::move(plugin));
    }
}

void TrackerManagerInternal::removePlatformAssistedTrackingPlugin() const {
    PluginManagerInternal& plugins = sdk_.getInternalPluginManager();
    for (const char* identifier : kPlatformAssistedPlugins) {
        if (plugins.getPlugin(identifier)) {
            plugins.removePlugin(identifier);
            return;
        }
    }
}

std::string TrackerManagerInternal::getCloudRecognitionServerBaseURL(const std::string& setting) {
    using Storage = common_code::NetworkURLStorage;
    using Configuration = sdk::CloudRecognitionServiceConfiguration;
    if (setting == Configuration::CloudRecognitionServerURL_Europe) {
        return Storage::cloudRecognitionServerRegionURL(Storage::CloudRecognitionRegion::Europe);
    }
    if (setting == Configuration::CloudRecognitionServerURL_Americas) {
        return Storage::cloudRecognitionServerRegionURL(Storage::CloudRecognitionRegion::Americas);
    }
    if (setting.rfind("https://", 0) == 0 && common_code::validateUrl(setting)) return setting;
    common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Services,
                             "The cloud recognition server URL is neither a region nor a valid "
                             "https URL; the service's requests will fail");
    return "";
}

NorvasoUniversalSDKInternal::TrackerManagerMaker trackerManagerMaker() {
    return [](SDKInterface& sdk, ResourceManager& resources, CalibrationManagerInternal& calibration) {
        return NorvasoUniversalSDKInternal::TrackerManagerHolder(
            new TrackerManagerInternal(sdk, resources, calibration),
            [](TrackerManagerInternal* manager) { delete manager; });
    };
}

}  // namespace norvaso::universal_sdk
