#pragma once

// What the tracker manager's tests share: the real SDK object over the recording platform
// component with the product's computer vision service and tracker manager installed, recording
// observers of the object and instant trackers, and a resource that stays quiet.

#include <memory>
#include <string>

#include "sdk/foundation/private_temporary_directory.h"
#include "sdk/plugins/computer_vision_service_types.h"
#include "sdk/plugins/image_tracker_testing.h"
#include "sdk/plugins/plugin_test_events.h"
#include "sdk/plugins/target_collection_resource_internal.h"
#include "sdk/plugins/tracker_manager_internal.h"
#include "sdk/runtime/norvaso_universal_sdk_internal.h"
#include "sdk/runtime/testing/recording_component.h"

namespace norvaso::tracker_manager_testing {

using universal_sdk::ComputerVisionService;
using universal_sdk::NorvasoUniversalSDKInternal;
using universal_sdk::ServiceIdentifier;
using universal_sdk::TrackerManagerInternal;

struct ManagedSdk {
    ManagedSdk() : component(std::make_shared<runtime_testing::RecordingComponent>()) {
        // The resource cache keeps files only in a folder of this user's alone.
        component->metadata.temporaryDirectory = common_code::privateTemporaryDirectory();
        component->metadata.documentDirectory = component->metadata.temporaryDirectory;
        sdk = std::make_unique<NorvasoUniversalSDKInternal>(component);
        sdk->setComputerVisionServiceMaker(universal_sdk::computerVisionServiceMaker());
        sdk->setTrackerManagerMaker(universal_sdk::trackerManagerMaker());
    }

    TrackerManagerInternal& manager() const { return sdk->getTrackerManager(); }
    bool serviceRegistered() const {
        return sdk->getServiceManager().isServiceRegistered(ServiceIdentifier::ComputerVision);
    }
    std::shared_ptr<ComputerVisionService> service() const {
        return std::dynamic_pointer_cast<ComputerVisionService>(
            sdk->getServiceManager().getServiceForName(ServiceIdentifier::ComputerVision));
    }
    std::shared_ptr<sdk::Plugin> plugin(const std::string& identifier) const {
        return sdk->getInternalPluginManager().getPlugin(identifier);
    }
    void start() {
        sdk->start([](sdk::StartupConfiguration& c) { c.setEnsureRunningCameraOnStartup(true); }, {});
    }

    std::shared_ptr<runtime_testing::RecordingComponent> component;
    std::unique_ptr<NorvasoUniversalSDKInternal> sdk;
};

// Records "failed <error>" and the target reports.
class RecordingObjectObserver : public sdk::ObjectTrackerObserver {
public:
    explicit RecordingObjectObserver(plugin_testing::Events& events) : events_(events) {}
    void finishedLoadingTargets() override { events_.record("finished"); }
    void failedLoadingTargets(const sdk::Error& error) override {
        events_.record("failed " + image_tracker_testing::errorText(error));
    }
    void recognizedTarget(sdk::ObjectTarget&) override { events_.record("recognized"); }
    void trackedTarget(sdk::ObjectTarget&) override { events_.record("tracked"); }
    void lostTarget(sdk::ObjectTarget&) override { events_.record("lost"); }

private:
    plugin_testing::Events& events_;
};

// Records "error <error>" and the state reports.
class RecordingInstantObserver : public sdk::InstantTrackerObserver {
public:
    explicit RecordingInstantObserver(plugin_testing::Events& events) : events_(events) {}
    void failedWithError(const sdk::Error& error) override {
        events_.record("error " + image_tracker_testing::errorText(error));
    }
    void changedInitializationPose(sdk::InitializationPose&) override { events_.record("pose"); }
    void startedTracking(sdk::InstantTarget&) override { events_.record("started"); }
    void didTrack(sdk::InstantTarget&) override { events_.record("tracked"); }
    void stoppedTracking() override { events_.record("stopped"); }

private:
    plugin_testing::Events& events_;
};

// A fetcher that never answers: a resource on it stays loading, so a tracker on it has a source
// and hears nothing of it (and a tracker that outlives its SDK object reaches no fetcher of it).
class SilentFetcher : public universal_sdk::CollectionFileFetcher {
public:
    void newRequest(const std::string&, const void*,
                    universal_sdk::ResourceManagerCallbackInterface&) override {}
    void cancelRequest(const std::string&, const void*) override {}
};

inline std::shared_ptr<sdk::TargetCollectionResource> quietResource() {
    using R = universal_sdk::TargetCollectionResourceInternal;
    return std::make_shared<R>(std::make_shared<SilentFetcher>(), "file:///quiet/collection.nvc",
                               R::OnProgressTriggerState::On, R::OnLoadedTriggerState::On,
                               R::OnErrorTriggerState::On);
}

}  // namespace norvaso::tracker_manager_testing
