#pragma once

// The SDK object's tracker manager: the factory of sdk::TrackerManager and the bookkeeping
// around every tracker. The computer vision service is registered while at least one image,
// instant or object tracker lives; the vision plug-in ("com.norvaso.falvinir") is added before
// the first tracker that needs it and stays; the platform-assisted tracking plug-in is added
// for the first instant tracker the platform serves and removed with the last. Every tracker is
// handed to the computer vision service, which binds it to the module whose identifier equals
// the tracker's vision engine identifier. A tracker no module serves is still returned: the
// refusal is logged and told to its observer (image and object trackers failedLoadingTargets,
// instant trackers failedWithError); the service, which holds nothing of it, ignores its
// release.
//
// A tracker is a shared pointer whose release action belongs to the manager that made it. A
// tracker that outlives its manager is only deleted, with one line on standard output; the
// manager and what it used are not touched then. A target collection resource or cloud service
// that outlives its manager likewise goes without reaching what the SDK object owned.
//
// Threads: the manager takes no lock. Create operations and tracker releases must not run at
// the same time (the scene layer serialises them under its engine lock); the service manager
// and the plug-in manager lock for themselves, so the render loop may run meanwhile.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sdk/foundation/resource_manager.h"
#include "sdk/plugins/cloud_recognition_service_configuration.h"
#include "sdk/plugins/cloud_recognition_service_internal.h"
#include "sdk/plugins/computer_vision_service_types.h"
#include "sdk/plugins/target_collection_resource_internal.h"
#include "sdk/plugins/tracker_manager.h"
#include "sdk/runtime/calibration_manager_internal.h"
#include "sdk/runtime/norvaso_universal_sdk_internal.h"
#include "sdk/runtime/sdk_interface.h"
#include "sdk/runtime/service_manager.h"

namespace norvaso::universal_sdk {

// Errors of the manager's own factories: an argument the new object cannot work without.
inline constexpr const char* kTrackerManagerErrorDomain = "com.norvaso.tracker_manager";
enum class TrackerManagerError : int {
    MissingArgument = 1,  // a null observer, resource or service
    ForeignArgument = 2,  // a resource or service this SDK did not make
};

// 2 before any manager was made, 0 while one lives, 1 after one was destroyed.
extern std::atomic<std::int32_t> GlobalTrackerManagerInternalState;

class TrackerManagerInternal : public sdk::TrackerManager {
public:
    using Kinds = ProductTrackerManagerKinds;

    static constexpr const char* kInstantTrackingModuleIdentifier =
        "com.norvaso.falvinir_instant_tracking_module";
    static constexpr const char* kPlatformAssistedModuleIdentifier = "com.norvaso.vintra";
    static constexpr const char* kPlatformAssistedPlugins[] = {"com.norvaso.arkit",
                                                               "com.norvaso.arcore"};

    // The three outlive the manager (the SDK object owns them and destroys the manager first).
    TrackerManagerInternal(SDKInterface& sdk, ResourceManager& resourceManager,
                           CalibrationManagerInternal& calibrationManager);
    ~TrackerManagerInternal() override;
    TrackerManagerInternal(const TrackerManagerInternal&) = delete;
    TrackerManagerInternal& operator=(const TrackerManagerInternal&) = delete;

    void isPlatformAssistedTrackingAvailable(
        std::function<void(sdk::VintraAvailability)> completion) const override;
    sdk::VintraAvailability getCurrentPlatformAssistedTrackingAvailableStatus() const;

    sdk::CallValue<std::shared_ptr<sdk::TargetCollectionResource>> createTargetCollectionResource(
        const std::string& url) const override;
    sdk::CallValue<std::shared_ptr<sdk::CloudRecognitionService>> createCloudRecognitionService(
        const std::string& clientToken, const std::string& groupId,
        const std::string& targetCollectionId,
        std::function<void(sdk::CloudRecognitionServiceConfiguration&)> configure) const override;
    // A resource or service not made by a manager leaves the tracker without a source.
    sdk::CallValue<std::shared_ptr<sdk::ImageTracker>> createImageTracker(
        std::shared_ptr<sdk::TargetCollectionResource> resource,
        std::shared_ptr<sdk::ImageTrackerObserver> observer,
        std::function<void(sdk::ImageTrackerConfiguration&)> configure) const override;
    sdk::CallValue<std::shared_ptr<sdk::ImageTracker>> createImageTracker(
        std::shared_ptr<sdk::CloudRecognitionService> service,
        std::shared_ptr<sdk::ImageTrackerObserver> observer,
        std::function<void(sdk::ImageTrackerConfiguration&)> configure) const override;
    sdk::CallValue<std::shared_ptr<InstantTracker>> createInstantTracker(
        std::shared_ptr<sdk::InstantTrackerObserver> observer,
        std::function<void(InstantTrackerConfiguration&)> configure) const override;
    sdk::CallValue<std::shared_ptr<ObjectTracker>> createObjectTracker(
        std::shared_ptr<sdk::TargetCollectionResource> resource,
        std::shared_ptr<sdk::ObjectTrackerObserver> observer,
        std::function<void(ObjectTrackerConfiguration&)> configure) const override;
    const sdk::RecognizedTargetsBucket& getRecognizedTargetsBucket() const override;
    sdk::CallStatus setCustomTrackerConfiguration(const std::string& text) const override;

    // The internal overloads, with a configuration made already.
    std::shared_ptr<Kinds::Image::Tracker> createImageTracker(
        std::shared_ptr<TargetCollectionResourceInternal> resource,
        std::shared_ptr<sdk::ImageTrackerObserver> observer,
        const std::shared_ptr<Kinds::Image::Configuration>& configuration) const;
    std::shared_ptr<Kinds::Image::Tracker> createImageTracker(
        std::shared_ptr<CloudRecognitionServiceInternal> service,
        std::shared_ptr<sdk::ImageTrackerObserver> observer,
        const std::shared_ptr<Kinds::Image::Configuration>& configuration) const;
    std::shared_ptr<Kinds::Instant::Tracker> createInstantTracker(
        std::shared_ptr<sdk::InstantTrackerObserver> observer,
        const std::shared_ptr<Kinds::Instant::Configuration>& configuration) const;
    std::shared_ptr<Kinds::Object::Tracker> createObjectTracker(
        std::shared_ptr<TargetCollectionResourceInternal> resource,
        std::shared_ptr<sdk::ObjectTrackerObserver> observer,
        const std::shared_ptr<Kinds::Object::Configuration>& configuration) const;

    // The server base URL of a cloud service for its configuration's setting: the region's base
    // URL (a setting of the host, see NetworkURLStorage) for a region name, the setting itself
    // for a valid https URL, else "" (logged), with which every request of the service fails.
    // A custom server is reached only over https, since every request carries the client token.
    static std::string getCloudRecognitionServerBaseURL(const std::string& setting);

    void ensureRunningComputerVisionService() const;
    void verifyNeedOfARunningComputerVisionService() const;
    void ensureRegisteredFalvinIrPlugin() const;

    int getImageTrackerCount() const { return imageTrackerCount_; }
    int getInstantTrackerCount() const { return instantTrackerCount_; }
    int getPlatformAssistedInstantTrackerCount() const { return platformAssistedInstantTrackerCount_; }
    int getObjectTrackerCount() const { return objectTrackerCount_; }

private:
    enum class Kind { Image, Object, Instant };
    // What a tracker's release needs: the manager, while it lives.
    struct Link {
        std::atomic<const TrackerManagerInternal*> manager;
    };
    template <typename Tracker>
    struct Release;

    // Steps 4 to 6 of every tracker's creation: the handle with its release action, the count,
    // the binding (and the report of a refusal).
    template <typename Tracker, typename Observer>
    std::shared_ptr<Tracker> adopt(Tracker* tracker, Kind kind, bool platformAssisted,
                                   const std::shared_ptr<Observer>& observer) const;
    sdk::CallStatus bind(Kind kind, BaseTracker& tracker) const;
    void release(Kind kind, BaseTracker& tracker, bool platformAssisted,
                 const std::function<void()>& deleteTracker) const;
    int& count(Kind kind) const;
    void addPlatformAssistedTrackingPluginUnlessRegistered() const;
    void removePlatformAssistedTrackingPlugin() const;
    std::shared_ptr<ComputerVisionService> computerVisionService() const;

    SDKInterface& sdk_;
    ServiceManager& serviceManager_;
    // Kept for the object trackers' display calibration, which no tracker kind asks for yet.
    [[maybe_unused]] CalibrationManagerInternal& calibrationManager_;
    mutable int imageTrackerCount_ = 0;
    mutable int instantTrackerCount_ = 0;
    mutable int platformAssistedInstantTrackerCount_ = 0;
    mutable int objectTrackerCount_ = 0;
    const std::shared_ptr<Link> link_;
    // What the resources made here reach the resource manager through; cleared with the manager.
    const std::shared_ptr<ResourceManagerLink> resourceLink_;
    // Whether the SDK object lives, for the cloud services made here; false with the manager.
    const std::shared_ptr<std::atomic<bool>> sdkPresent_;
};

// What the SDK object installs (setTrackerManagerMaker) to make the manager above.
NorvasoUniversalSDKInternal::TrackerManagerMaker trackerManagerMaker();

}  // namespace norvaso::universal_sdk
