// The tracker manager over the real SDK object and the recording platform component: the
// bookkeeping of services and plug-ins around trackers of each kind, trackers that outlive
// their SDK object, the server URL of cloud services, refused trackers, and, end to end, an
// image tracker on a collection served by a loopback HTTP peer and one on a cloud service whose
// region points at the loopback recognition server.
#include "sdk/plugins/tracker_manager_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sdk/foundation/network_test_peers.h"
#include "sdk/foundation/network_url_storage.h"
#include "sdk/foundation/private_temporary_directory.h"
#include "sdk/plugins/cloud_recognition_service_testing.h"
#include "sdk/plugins/cloud_recognition_testing.h"
#include "sdk/plugins/collection_file_testing.h"
#include "sdk/plugins/falvin_ir_plugin.h"
#include "sdk/plugins/tracker_manager_testing.h"
#include "testsupport/capture.h"
#include "vision/base/image_test_material.h"

namespace norvaso::universal_sdk {
namespace {

using image_tracker_testing::RecordingImageObserver;
using plugin_testing::Events;
using tracker_manager_testing::ManagedSdk;
using tracker_manager_testing::RecordingInstantObserver;
using tracker_manager_testing::RecordingObjectObserver;
using Strings = std::vector<std::string>;

constexpr const char* kVisionPlugin = FalvinIrPlugin::kIdentifier;

std::shared_ptr<sdk::ImageTracker> imageTrackerOn(
    TrackerManagerInternal& manager, std::shared_ptr<sdk::TargetCollectionResource> resource,
    Events& events) {
    auto made = manager.createImageTracker(std::move(resource),
                                           std::make_shared<RecordingImageObserver>(events), {});
    EXPECT_TRUE(made.isSuccess());
    return made.value;
}

std::shared_ptr<sdk::ImageTracker> imageTracker(TrackerManagerInternal& manager, Events& events) {
    return imageTrackerOn(manager, tracker_manager_testing::quietResource(), events);
}

std::shared_ptr<TrackerManagerInternal::ObjectTracker> objectTracker(
    TrackerManagerInternal& manager, Events& events) {
    auto made = manager.createObjectTracker(tracker_manager_testing::quietResource(),
                                            std::make_shared<RecordingObjectObserver>(events), {});
    EXPECT_TRUE(made.isSuccess());
    return made.value;
}

std::shared_ptr<TrackerManagerInternal::InstantTracker> instantTracker(
    TrackerManagerInternal& manager, Events& events, bool platformAssisted) {
    auto made = manager.createInstantTracker(
        std::make_shared<RecordingInstantObserver>(events),
        [platformAssisted](TrackerManagerInternal::InstantTrackerConfiguration& configuration) {
            configuration.setVINTRAEnabled(platformAssisted);
        });
    EXPECT_TRUE(made.isSuccess());
    return made.value;
}

template <typename Tracker>
std::string engineOf(const std::shared_ptr<Tracker>& tracker) {
    return dynamic_cast<const BaseTracker&>(*tracker).getCVEngineIdentifier();
}

// The events that begin with `prefix`.
Strings startingWith(const Events& events, const std::string& prefix) {
    Strings selected;
    for (const std::string& event : events.all()) {
        if (event.compare(0, prefix.size(), prefix) == 0) selected.push_back(event);
    }
    return selected;
}

TEST(TrackerManagerTest, TheSdkObjectHandsOutTheOneManagerItMadeWithItself) {
    ManagedSdk s;
    TrackerManagerInternal& manager = s.manager();
    s.sdk->setTrackerManagerMaker(trackerManagerMaker());
    EXPECT_EQ(&manager, &s.sdk->getTrackerManager()) << "a second maker changes nothing";
    EXPECT_EQ(GlobalTrackerManagerInternalState.load(), 0);

    NorvasoUniversalSDKInternal bare(std::make_shared<runtime_testing::RecordingComponent>());
    EXPECT_THROW(bare.getTrackerManager(), std::logic_error);

    EXPECT_EQ(&manager.getRecognizedTargetsBucket(),
              &s.sdk->getTrackingInterface()->getRecognizedTargetsBucket());
    for (const auto availability : {sdk::VintraAvailability::UNSUPPORTED, sdk::VintraAvailability::SUPPORTED}) {
        s.component->tracking.availability = availability;
        std::optional<sdk::VintraAvailability> answered;
        manager.isPlatformAssistedTrackingAvailable([&](sdk::VintraAvailability a) { answered = a; });
        EXPECT_EQ(answered, availability);
        EXPECT_EQ(manager.getCurrentPlatformAssistedTrackingAvailableStatus(), availability);
    }
    const sdk::CallStatus refused = manager.setCustomTrackerConfiguration("not json");
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.error.getDomain(), "ConfigurationInterface");
}

// One image tracker registers the service and the vision plug-in with its modules, a second
// adds nothing; releasing both unregisters the service and keeps the plug-in.
TEST(TrackerManagerTest, ImageTrackersRegisterTheServiceAndTheVisionPluginOnce) {
    ManagedSdk s;
    Events events;
    ASSERT_FALSE(s.serviceRegistered());
    ASSERT_EQ(s.plugin(kVisionPlugin), nullptr);

    auto first = imageTracker(s.manager(), events);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(s.serviceRegistered());
    const auto plugin = s.plugin(kVisionPlugin);
    ASSERT_NE(plugin, nullptr);
    EXPECT_NE(plugin->getImageTrackingPluginModule(), nullptr);
    const auto service = s.service();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->getImageTrackerCount(), 1u) << "bound to the image module";
    EXPECT_EQ(engineOf(first), kImageTrackingModuleIdentifier);

    auto second = imageTracker(s.manager(), events);
    EXPECT_EQ(s.plugin(kVisionPlugin), plugin);
    EXPECT_EQ(s.service(), service);
    EXPECT_EQ(service->getImageTrackerCount(), 2u);
    EXPECT_EQ(s.manager().getImageTrackerCount(), 2);

    first.reset();
    EXPECT_TRUE(s.serviceRegistered());
    EXPECT_EQ(service->getImageTrackerCount(), 1u);
    second.reset();
    EXPECT_FALSE(s.serviceRegistered());
    EXPECT_EQ(service->getImageTrackerCount(), 0u);
    EXPECT_EQ(s.plugin(kVisionPlugin), plugin);
    EXPECT_EQ(s.manager().getImageTrackerCount(), 0);
    EXPECT_TRUE(startingWith(events, "failed").empty());
}

TEST(TrackerManagerTest, ImageAndObjectTrackersKeepTheServiceTogether) {
    for (const bool imageFirst : {true, false}) {
        ManagedSdk s;
        Events events;
        auto image = imageTracker(s.manager(), events);
        auto object = objectTracker(s.manager(), events);
        EXPECT_EQ(s.manager().getObjectTrackerCount(), 1);
        if (imageFirst) {
            image.reset();
        } else {
            object.reset();
        }
        EXPECT_TRUE(s.serviceRegistered()) << imageFirst;
        image.reset();
        object.reset();
        EXPECT_FALSE(s.serviceRegistered()) << imageFirst;
    }
}

// Availability 2 or less (or no platform assistance asked) gives the vision engine's module;
// 3 and 4 the platform's, whose plug-in is made unless one of either name is there.
TEST(TrackerManagerTest, InstantTrackersChooseTheirEngine) {
    struct Case {
        bool asked;
        sdk::VintraAvailability availability;
        const char* present;  // a platform plug-in registered beforehand, or ""
        const char* engine;
        bool visionPlugin;
        bool pluginMade;
    };
    using A = sdk::VintraAvailability;
    const std::string vision = TrackerManagerInternal::kInstantTrackingModuleIdentifier;
    const std::string platform = TrackerManagerInternal::kPlatformAssistedModuleIdentifier;
    const Case cases[] = {
        {false, A::SUPPORTED, "", vision.c_str(), true, false},
        {true, A::INDETERMINATE_QUERY_FAILED, "", vision.c_str(), true, false},
        {true, A::CHECKING_QUERY_ONGOING, "", vision.c_str(), true, false},
        {true, A::UNSUPPORTED, "", vision.c_str(), true, false},
        {true, A::SUPPORTED_UPDATE_REQUIRED, "", platform.c_str(), false, true},
        {true, A::SUPPORTED, "", platform.c_str(), false, true},
        {true, A::SUPPORTED, "com.norvaso.arkit", platform.c_str(), false, false},
        {true, A::SUPPORTED, "com.norvaso.arcore", platform.c_str(), false, false},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.asked) + " " +
                                  std::to_string(static_cast<int>(c.availability)) + " " + c.present;
        ManagedSdk s;
        s.component->tracking.availability = c.availability;
        s.component->tracking.platformAssistedTrackingPlugin =
            std::make_shared<sdk::Plugin>("com.norvaso.arkit");
        if (*c.present != '\0') {
            ASSERT_TRUE(s.sdk->getInternalPluginManager()
                            .addPlugin(std::make_shared<sdk::Plugin>(c.present))
                            .success);
        }
        Events events;
        auto tracker = instantTracker(s.manager(), events, c.asked);
        EXPECT_EQ(engineOf(tracker), c.engine) << label;
        EXPECT_EQ(s.plugin(kVisionPlugin) != nullptr, c.visionPlugin) << label;
        EXPECT_EQ(s.component->trace.callsStartingWith("tracking createPlatformAssistedTrackingPlugin"),
                  c.pluginMade ? Strings{"tracking createPlatformAssistedTrackingPlugin enabled"} : Strings{})
            << label;
        EXPECT_TRUE(s.serviceRegistered()) << label;
        const bool platformAssisted = c.engine == platform;
        EXPECT_EQ(s.manager().getPlatformAssistedInstantTrackerCount(), platformAssisted ? 1 : 0);
        tracker.reset();
        EXPECT_FALSE(s.serviceRegistered()) << label;
        // Whoever registered it, the platform plug-in goes with the last tracker it served.
        EXPECT_EQ(s.plugin("com.norvaso.arkit"), nullptr) << label;
        EXPECT_EQ(s.plugin("com.norvaso.arcore"), nullptr) << label;
        EXPECT_EQ(s.plugin(kVisionPlugin) != nullptr, c.visionPlugin) << label;
    }
}

TEST(TrackerManagerTest, ThePlatformPluginGoesWithTheLastPlatformAssistedTracker) {
    ManagedSdk s;
    s.component->tracking.availability = sdk::VintraAvailability::SUPPORTED;
    s.component->tracking.platformAssistedTrackingPlugin =
        std::make_shared<sdk::Plugin>("com.norvaso.arkit");
    Events events;
    auto first = instantTracker(s.manager(), events, true);
    auto second = instantTracker(s.manager(), events, true);
    auto engine = instantTracker(s.manager(), events, false);
    EXPECT_EQ(s.component->trace.callsStartingWith("tracking createPlatformAssistedTrackingPlugin").size(), 1u);
    EXPECT_EQ(s.manager().getInstantTrackerCount(), 3);
    first.reset();
    EXPECT_NE(s.plugin("com.norvaso.arkit"), nullptr);
    second.reset();
    EXPECT_EQ(s.plugin("com.norvaso.arkit"), nullptr);
    EXPECT_TRUE(s.serviceRegistered()) << "the engine's instant tracker lives on";
    engine.reset();
    EXPECT_FALSE(s.serviceRegistered());
}

int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Released after its SDK object went, a tracker is deleted with one line and reaches nothing
// (anything it reached would be freed memory). This holds also when a new SDK object and
// manager exist by then: the tracker must not reach the new manager, which never counted it.
// And a tracker whose SDK object lives is released as usual when another SDK object went.
TEST(TrackerManagerTest, ATrackerThatOutlivesItsSdkObjectIsOnlyDeleted) {
    const std::string line =
        "' was deleted after the Norvaso SDK itself was destructed. This is ok but the situation "
        "might be unintentionally.\n";
    Events events;
    std::shared_ptr<sdk::ImageTracker> image;
    std::shared_ptr<TrackerManagerInternal::InstantTracker> instant;
    {
        ManagedSdk old;
        old.component->tracking.availability = sdk::VintraAvailability::SUPPORTED;
        old.component->tracking.platformAssistedTrackingPlugin =
            std::make_shared<sdk::Plugin>("com.norvaso.arkit");
        image = imageTracker(old.manager(), events);
        instant = instantTracker(old.manager(), events, true);
    }
    EXPECT_EQ(GlobalTrackerManagerInternalState.load(), 1);
    {
        testing::CapturedFd out(1);
        const void* address = image.get();
        image.reset();
        const std::string text = out.text();
        EXPECT_EQ(occurrences(text, line), 1) << text;
        char expected[64];
        std::snprintf(expected, sizeof expected, "tracker '%p", const_cast<void*>(address));
        EXPECT_NE(text.find(std::string("Norvaso SDK detected that ") + expected), std::string::npos) << text;
    }

    ManagedSdk next;
    EXPECT_EQ(GlobalTrackerManagerInternalState.load(), 0);
    auto live = imageTracker(next.manager(), events);
    {
        testing::CapturedFd out(1);
        instant.reset();
        EXPECT_EQ(occurrences(out.text(), line), 1);
    }
    EXPECT_EQ(next.manager().getInstantTrackerCount(), 0);
    EXPECT_EQ(next.manager().getImageTrackerCount(), 1);
    EXPECT_TRUE(next.serviceRegistered());
    EXPECT_EQ(next.component->trace.callsStartingWith("tracking create").size(), 0u);

    // Another SDK object going leaves the trackers of this one to their manager.
    { ManagedSdk other; }
    EXPECT_EQ(GlobalTrackerManagerInternalState.load(), 1);
    {
        testing::CapturedFd out(1);
        live.reset();
        EXPECT_EQ(occurrences(out.text(), line), 0);
    }
    EXPECT_EQ(next.manager().getImageTrackerCount(), 0);
    EXPECT_EQ(next.service(), nullptr);
    EXPECT_FALSE(next.serviceRegistered());
}

// A resource in each state outlives its SDK object: its release reaches nothing of it (the
// resource manager went with the SDK object).
TEST(TrackerManagerTest, AResourceThatOutlivesItsSdkObjectGoesWithoutIt) {
    testing::HttpPeer peer;
    ASSERT_TRUE(peer.running());
    const std::filesystem::path file = std::filesystem::path(common_code::privateTemporaryDirectory()) /
                                       "outliving_resource.nvc";
    std::ofstream(file) << "collection";
    struct Case {
        const char* name;
        std::string url;
        bool load;
        bool cancel;
        LoadingState state;
    };
    const Case cases[] = {
        {"never loaded", "test://dummy", false, false, LoadingState::Idle},
        {"loading", "test://dummy", true, false, LoadingState::Loading},
        {"cancelled", "test://dummy", true, true, LoadingState::Cancelled},
        {"loaded", peer.url("/file" + file.string()), true, false, LoadingState::Loaded},
        {"failed", "not a url", true, false, LoadingState::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<sdk::TargetCollectionResource> resource;
        {
            ManagedSdk s;
            resource = s.manager().createTargetCollectionResource(c.url).value;
            Events events;
            if (c.load) resource->load([&events](bool success, std::unique_ptr<sdk::Error>) {
                events.record(success ? "loaded" : "failed");
            });
            if (c.cancel) resource->cancelLoading();
            if (c.state == LoadingState::Loaded || c.state == LoadingState::Failed) events.waitFor(1);
            ASSERT_EQ(dynamic_cast<TargetCollectionResourceInternal&>(*resource).getLoadingState(), c.state);
        }
        resource.reset();
    }
}

// Region names give the host's region settings (the https constants unless the host changed
// them); a custom server only over https, and only as validateUrl accepts it.
TEST(TrackerManagerTest, CloudServerBaseUrlResolution) {
    using Storage = common_code::NetworkURLStorage;
    struct Case {
        const char* setting;
        std::string base;
    };
    const Case cases[] = {
        {"CloudRecognitionServerURL_Europe", Storage::CLOUD_RECOGNITION_SERVER_REGION_URL_EUROPE},
        {"CloudRecognitionServerURL_Americas", Storage::CLOUD_RECOGNITION_SERVER_REGION_URL_AMERICAS},
        {"https://reco.example.com", "https://reco.example.com"},
        {"https://reco.example.com:8443/v2/", "https://reco.example.com:8443/v2/"},
        {"http://reco.example.com", ""},  // the client token would travel in the clear
        {"ftp://reco.example.com", ""},
        {"https://127.0.0.1:8443", ""},
        {"https://localhost", ""},
        {"https://reco.example.com/a b", ""},
        {"cloudrecognitionserverurl_europe", ""},
        {"reco.example.com", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrackerManagerInternal::getCloudRecognitionServerBaseURL(c.setting), c.base) << c.setting;
    }
    EXPECT_EQ(Storage::CLOUD_RECOGNITION_SERVER_REGION_URL_EUROPE.rfind("https://", 0), 0u);
    EXPECT_EQ(Storage::CLOUD_RECOGNITION_SERVER_REGION_URL_AMERICAS.rfind("https://", 0), 0u);

    // The host may point a region anywhere, a loopback server included.
    Storage::setCloudRecognitionServerRegionURL(Storage::CloudRecognitionRegion::Americas,
                                                "https://127.0.0.1:9");
    EXPECT_EQ(TrackerManagerInternal::getCloudRecognitionServerBaseURL("CloudRecognitionServerURL_Americas"),
              "https://127.0.0.1:9");
    EXPECT_EQ(TrackerManagerInternal::getCloudRecognitionServerBaseURL("CloudRecognitionServerURL_Europe"),
              Storage::CLOUD_RECOGNITION_SERVER_REGION_URL_EUROPE);
    Storage::setCloudRecognitionServerRegionURL(Storage::CloudRecognitionRegion::Americas, "");
    EXPECT_EQ(TrackerManagerInternal::getCloudRecognitionServerBaseURL("CloudRecognitionServerURL_Americas"),
              Storage::CLOUD_RECOGNITION_SERVER_REGION_URL_AMERICAS);
}

TEST(TrackerManagerTest, AnyResourceUrlIsAcceptedAndABadOneFailsOnLoad) {
    ManagedSdk s;
    for (const char* url : {"", "not a url", "file:///nowhere/at/all.nvc"}) {
        auto made = s.manager().createTargetCollectionResource(url);
        ASSERT_TRUE(made.isSuccess()) << url;
        ASSERT_NE(made.value, nullptr) << url;
        EXPECT_EQ(made.value->getURL(), url);
        Events events;
        made.value->load([&events](bool success, std::unique_ptr<sdk::Error> error) {
            events.record(success ? "loaded" : "failed " + std::to_string(error->getCode()) + " " + error->getDomain());
        });
        EXPECT_EQ(events.waitFor(1), Strings{"failed 1001 com.norvaso.target_collection_resource"}) << url;
    }
}

// No module serves the tracker: it is returned all the same, its observer hears why, its calls
// that need a module say so, and its release leaves the service as it was.
TEST(TrackerManagerTest, RefusedTrackersOfEachKind) {
    ManagedSdk s;
    // A vision plug-in without modules registered by someone else.
    ASSERT_TRUE(s.sdk->getInternalPluginManager().addPlugin(std::make_shared<sdk::Plugin>(kVisionPlugin)).success);
    Events events;
    auto image = imageTracker(s.manager(), events);
    EXPECT_EQ(events.all(), Strings{"failed 1110 com.norvaso.tracker 'Unable to add image tracker. No known "
                                    "cv engine found for this tracker.'"});
    events.clear();
    image->setEnabled(false);
    image->stopExtendedTracking();
    EXPECT_EQ(startingWith(events, "failed 6004 com.norvaso.image_tracker").size(), 2u)
        << ::testing::PrintToString(events.all());

    auto object = objectTracker(s.manager(), events);
    EXPECT_EQ(startingWith(events, "failed 1111").size(), 1u);
    object->setEnabled(false);
    EXPECT_FALSE(object->isEnabled());
    auto instant = instantTracker(s.manager(), events, false);
    EXPECT_EQ(startingWith(events, "error 1112").size(), 1u);
    EXPECT_TRUE(s.sdk->getServiceManager().isServiceRegistered(ServiceIdentifier::DeviceMotion));

    const auto service = s.service();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->getImageTrackerCount() + service->getObjectTrackerCount() +
                  service->getInstantTrackerCount(), 0u);
    const std::size_t failures = startingWith(events, "failed").size() + startingWith(events, "error").size();
    image.reset();
    object.reset();
    EXPECT_TRUE(s.serviceRegistered());
    instant.reset();
    EXPECT_FALSE(s.serviceRegistered());
    EXPECT_FALSE(s.sdk->getServiceManager().isServiceRegistered(ServiceIdentifier::DeviceMotion))
        << "the rotation stream the instant tracker's addition started is gone with it";
    EXPECT_EQ(startingWith(events, "failed").size() + startingWith(events, "error").size(), failures)
        << "releases report no failure";
}

// A resource and a service of someone else's make: the trackers need the SDK's own.
class ForeignResource : public sdk::TargetCollectionResource {
public:
    const std::string& getURL() const override { return url_; }
    void load(LoadCompletion) override {}
    bool isLoading() const override { return false; }
    void cancelLoading() override {}

private:
    std::string url_ = "file:///foreign.nvc";
};

class ForeignService : public sdk::CloudRecognitionService {
public:
    const std::string& getToken() const override { return text_; }
    const std::string& getGroupId() const override { return text_; }
    const std::string& getTargetCollectionId() const override { return text_; }
    bool isLoaded() const override { return false; }
    bool isInitialized() const override { return false; }
    void load(LoadCompletion) override {}
    void recognize(ResponseHandler) override {}
    void startContinuousRecognitionWithInterval(std::chrono::milliseconds, InterruptionHandler,
                                                ResponseHandler) override {}
    bool isContinuousRecognitionRunning() const override { return false; }
    void stopContinuousRecognition() override {}

private:
    std::string text_ = "foreign";
};

// Every tracker factory refuses what its tracker could not work with (a null observer, resource
// or service, or one of another make) with its error, before it makes, counts or registers
// anything; nothing is left for a release to reach.
TEST(TrackerManagerTest, FactoriesRefuseNullAndForeignArguments) {
    ManagedSdk s;
    Events events;
    // Through the interface the scene layer holds.
    const sdk::TrackerManager& manager = s.manager();
    const auto service =
        manager.createCloudRecognitionService("token", "group", "collection", {}).value;
    ASSERT_NE(service, nullptr);
    const auto imageObserver = std::make_shared<RecordingImageObserver>(events);
    const auto objectObserver = std::make_shared<RecordingObjectObserver>(events);
    using Made = sdk::CallStatus;
    auto image = [&](std::shared_ptr<sdk::TargetCollectionResource> resource,
                     std::shared_ptr<sdk::ImageTrackerObserver> observer) -> Made {
        auto made = manager.createImageTracker(std::move(resource), std::move(observer), {});
        EXPECT_EQ(made.value, nullptr);
        return made.status;
    };
    auto cloudImage = [&](std::shared_ptr<sdk::CloudRecognitionService> source,
                          std::shared_ptr<sdk::ImageTrackerObserver> observer) -> Made {
        auto made = manager.createImageTracker(std::move(source), std::move(observer), {});
        EXPECT_EQ(made.value, nullptr);
        return made.status;
    };
    auto object = [&](std::shared_ptr<sdk::TargetCollectionResource> resource,
                      std::shared_ptr<sdk::ObjectTrackerObserver> observer) -> Made {
        auto made = manager.createObjectTracker(std::move(resource), std::move(observer), {});
        EXPECT_EQ(made.value, nullptr);
        return made.status;
    };
    struct Case {
        const char* what;
        std::function<Made()> call;
        TrackerManagerError code;
        const char* message;
    };
    using E = TrackerManagerError;
    const Case cases[] = {
        {"image: no resource", [&] { return image(nullptr, imageObserver); }, E::MissingArgument,
         "createImageTracker refused: no resource"},
        {"image: no observer", [&] { return image(tracker_manager_testing::quietResource(), nullptr); },
         E::MissingArgument, "createImageTracker refused: no observer"},
        {"image: neither", [&] { return image(nullptr, nullptr); }, E::MissingArgument,
         "createImageTracker refused: no resource"},
        {"image: foreign resource", [&] { return image(std::make_shared<ForeignResource>(), imageObserver); },
         E::ForeignArgument, "createImageTracker refused: a resource this SDK did not make"},
        {"cloud image: no service", [&] { return cloudImage(nullptr, imageObserver); }, E::MissingArgument,
         "createImageTracker refused: no cloud recognition service"},
        {"cloud image: no observer", [&] { return cloudImage(service, nullptr); }, E::MissingArgument,
         "createImageTracker refused: no observer"},
        {"cloud image: foreign service", [&] { return cloudImage(std::make_shared<ForeignService>(), imageObserver); },
         E::ForeignArgument, "createImageTracker refused: a cloud recognition service this SDK did not make"},
        {"object: no resource", [&] { return object(nullptr, objectObserver); }, E::MissingArgument,
         "createObjectTracker refused: no resource"},
        {"object: no observer", [&] { return object(tracker_manager_testing::quietResource(), nullptr); },
         E::MissingArgument, "createObjectTracker refused: no observer"},
        {"object: foreign resource", [&] { return object(std::make_shared<ForeignResource>(), objectObserver); },
         E::ForeignArgument, "createObjectTracker refused: a resource this SDK did not make"},
        {"instant: no observer",
         [&] {
             auto made = manager.createInstantTracker(nullptr, {});
             EXPECT_EQ(made.value, nullptr);
             return made.status;
         },
         E::MissingArgument, "createInstantTracker refused: no observer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Made status = c.call();
        EXPECT_FALSE(status.success);
        EXPECT_EQ(status.error.getDomain(), kTrackerManagerErrorDomain);
        EXPECT_EQ(status.error.getCode(), static_cast<int>(c.code));
        EXPECT_EQ(status.error.getMessage(), c.message);
    }
    EXPECT_EQ(s.manager().getImageTrackerCount() + s.manager().getObjectTrackerCount() +
                  s.manager().getInstantTrackerCount(), 0);
    EXPECT_FALSE(s.serviceRegistered());
    EXPECT_EQ(s.plugin(kVisionPlugin), nullptr);
    EXPECT_TRUE(events.all().empty()) << ::testing::PrintToString(events.all());
}

// -- End to end ----------------------------------------------------------------------------

// A 640 x 480 NV21 frame showing python3-skimage's camera.png (the collection's "cameraman")
// upright at 360 x 360 on grey, chroma neutral; empty when the photograph is missing.
std::vector<unsigned char> cameramanFrameBytes() {
    const auto photo = ostrel::testing::skimagePng("camera.png", true);
    if (!photo || photo->width == 0) return {};
    constexpr int kWidth = 640, kHeight = 480, kSide = 360;
    std::vector<unsigned char> bytes(kWidth * kHeight * 3 / 2, 128);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            bytes[(y + (kHeight - kSide) / 2) * kWidth + x + (kWidth - kSide) / 2] =
                *photo->ptr(x * photo->width / kSide, y * photo->height / kSide);
        }
    }
    return bytes;
}

sdk::CameraFrame cameramanFrame(const std::vector<unsigned char>& bytes, long id) {
    return cloud_testing::nv21CameraFrame(bytes, id);
}

// Delivers frames and runs render frames until `done` or 60 s; the number of render frames.
template <typename Done>
int renderUntil(ManagedSdk& s, const std::vector<unsigned char>& frame, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int frames = 0;
    for (long id = 1; !done() && std::chrono::steady_clock::now() < deadline; ++id, ++frames) {
        s.component->camera.deliverFrame(cameramanFrame(frame, id));
        s.sdk->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return frames;
}

bool has(const Events& events, const std::string& event) {
    const Strings all = events.all();
    return std::find(all.begin(), all.end(), event) != all.end();
}

// A collection from a photograph, served over loopback HTTP, through a resource and an image
// tracker the manager made; frames of the photograph through the component's camera, and the
// render loop: the tracker's observer hears the collection loaded, then the target recognised
// and tracked, and the bucket holds it.
TEST(TrackerManagerEndToEnd, ResourceAndImageTrackerReachTheirFirstStates) {
    const auto collection = collection_testing::cameramanCollectionFile();
    ASSERT_TRUE(collection) << "no collection file was made";
    const std::vector<unsigned char> frame = cameramanFrameBytes();
    ASSERT_FALSE(frame.empty()) << "python3-skimage's camera.png";
    testing::HttpPeer peer;
    ASSERT_TRUE(peer.running());

    ManagedSdk s;
    s.start();
    ASSERT_TRUE(s.sdk->isRunning());
    Events events;
    {
        auto resource = s.manager().createTargetCollectionResource(peer.url("/file" + collection->string())).value;
        auto tracker = imageTrackerOn(s.manager(), resource, events);
        ASSERT_EQ(events.waitFor(1), Strings{"finished"});
        renderUntil(s, frame, [&] { return has(events, "tracked cameraman"); });
        ASSERT_TRUE(has(events, "recognized cameraman")) << ::testing::PrintToString(events.all());
        ASSERT_TRUE(has(events, "tracked cameraman")) << ::testing::PrintToString(events.all());
        const auto& bucket = s.sdk->getTrackingInterface()->getRecognizedTargetsBucket();
        ASSERT_EQ(bucket.getImageTargets().size(), 1u);
        EXPECT_EQ(bucket.getImageTargets()[0]->getName(), "cameraman");
        const Strings all = events.all();
        EXPECT_LT(std::find(all.begin(), all.end(), "recognized cameraman"),
                  std::find(all.begin(), all.end(), "tracked cameraman"));
        tracker.reset();
        EXPECT_TRUE(has(events, "lost cameraman")) << "a released tracker loses its targets";
    }
    EXPECT_FALSE(s.serviceRegistered());
    s.sdk->stop();
}

// Records the state changes and failed state changes besides the shared observer's reports.
class StateRecordingInstantObserver : public RecordingInstantObserver {
public:
    explicit StateRecordingInstantObserver(Events& events) : RecordingInstantObserver(events), events_(events) {}
    void changedState(sdk::InstantTrackingState state) override {
        events_.record("changed " + std::to_string(static_cast<int>(state)));
    }
    void failedStateChange(sdk::InstantTrackingState, const sdk::Error& error) override {
        events_.record("failed change " + image_tracker_testing::errorText(error));
    }

private:
    Events& events_;
};

// An instant tracker the manager made maps the ground; then an image tracker is switched on
// beside it (its collection loaded): its low-power setting resets the engine, which destroys
// the instant map. Going back to Initializing, and releasing both trackers, must not fail on
// the map that is gone (it was reported as error 1008, "collection to deactivate was not
// active").
TEST(TrackerManagerEndToEnd, AnImageTrackerSwitchedOnBesideAnInstantMapLeavesItsTrackerSound) {
    const auto collection = collection_testing::cameramanCollectionFile();
    ASSERT_TRUE(collection) << "no collection file was made";
    const std::vector<unsigned char> frame = cameramanFrameBytes();
    ASSERT_FALSE(frame.empty()) << "python3-skimage's camera.png";
    testing::HttpPeer peer;
    ASSERT_TRUE(peer.running());

    ManagedSdk s;
    s.start();
    ASSERT_TRUE(s.sdk->isRunning());
    Events instantEvents;
    Events imageEvents;
    {
        auto made = s.manager().createInstantTracker(std::make_shared<StateRecordingInstantObserver>(instantEvents),
                                                     [](TrackerManagerInternal::InstantTrackerConfiguration&) {});
        ASSERT_TRUE(made.isSuccess());
        auto instant = made.value;
        renderUntil(s, frame, [&] { return has(instantEvents, "changed 0"); });
        instant->setActiveInstantTrackingState(sdk::InstantTrackingState::Tracking);
        renderUntil(s, frame, [&] { return has(instantEvents, "changed 1"); });
        ASSERT_TRUE(has(instantEvents, "changed 1")) << ::testing::PrintToString(instantEvents.all());

        auto resource = s.manager().createTargetCollectionResource(peer.url("/file" + collection->string())).value;
        auto image = imageTrackerOn(s.manager(), resource, imageEvents);
        ASSERT_EQ(imageEvents.waitFor(1), Strings{"finished"});
        int frames = 0;
        renderUntil(s, frame, [&] { return ++frames > 5; });

        const std::size_t mark = instantEvents.all().size();
        instant->setActiveInstantTrackingState(sdk::InstantTrackingState::Initializing);
        renderUntil(s, frame, [&] {
            const Strings all = instantEvents.all();
            return std::find(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end(), "changed 0") != all.end();
        });
        image.reset();
        instant.reset();
        frames = 0;
        renderUntil(s, frame, [&] { return ++frames > 2; });
    }
    const Strings all = instantEvents.all();
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const std::string& e) {
        return e.rfind("failed", 0) == 0 || e.rfind("error", 0) == 0;
    })) << ::testing::PrintToString(all);
    EXPECT_FALSE(s.serviceRegistered());
    s.sdk->stop();
}

// The region setting of the host points at the loopback recognition server (TLS, with its test
// certificate authority); a service and an image tracker the manager made: the initialisation
// reaches the server with the client token, and a recognition of a camera frame from the
// component's camera answers the collection's target.
TEST(TrackerManagerEndToEnd, CloudServiceAndImageTrackerOnTheLoopbackServer) {
    using Storage = common_code::NetworkURLStorage;
    const auto collection = collection_testing::cameramanCollectionFile();
    ASSERT_TRUE(collection) << "no collection file was made";
    const std::vector<unsigned char> frame = cameramanFrameBytes();
    ASSERT_FALSE(frame.empty());
    testing::HttpPeer server(testing::HttpPeer::Transport::Tls);
    ASSERT_TRUE(server.running()) << "the TLS peer did not start";
    const std::string token = "client-token-0123456789abcdef";
    ASSERT_TRUE(cloud_testing::setScript(
        server, {cloud_testing::plainAnswer(200, "application/json", "{}")},
        {cloud_testing::positiveAnswer("[1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 5]", collection->string(),
                                       R"({"targetInfo": {"name": "cameraman", "rating": 2}})")}));
    Storage::setCloudRecognitionServerRegionURL(Storage::CloudRecognitionRegion::Europe, server.url(""));

    ManagedSdk s;
    s.start();
    Events events;
    {
        auto made = s.manager().createCloudRecognitionService(
            token, "", "5e3f1a", [](sdk::CloudRecognitionServiceConfiguration& configuration) {
                configuration.setCloudRecognitionServerURL(
                    sdk::CloudRecognitionServiceConfiguration::CloudRecognitionServerURL_Europe);
            });
        Storage::setCloudRecognitionServerRegionURL(Storage::CloudRecognitionRegion::Europe, "");
        ASSERT_TRUE(made.isSuccess());
        auto service = std::dynamic_pointer_cast<CloudRecognitionServiceInternal>(made.value);
        ASSERT_NE(service, nullptr);
        service->setCertificateAuthorityFile(server.certificate().string());
        auto tracker = s.manager().createImageTracker(made.value, std::make_shared<RecordingImageObserver>(events), {}).value;
        service->load([&events](bool success, std::unique_ptr<sdk::Error>) {
            events.record(success ? "load success" : "load failure");
        });
        events.waitFor(1);
        ASSERT_TRUE(has(events, "load success")) << ::testing::PrintToString(events.all());
        const Json::Value requests = cloud_testing::recordedRequests(server);
        ASSERT_GE(requests.size(), 1u);
        EXPECT_EQ(cloud_testing::header(requests[0], "X-Token"), token);

        service->recognize(cloud_testing::responseRecorder("h", events));
        renderUntil(s, frame, [&] { return !startingWith(events, "h ").empty(); });
        EXPECT_EQ(startingWith(events, "h recognized cameraman 2").size(), 1u)
            << ::testing::PrintToString(events.all());
        tracker.reset();
    }
    s.sdk->stop();
}

}  // namespace
}  // namespace norvaso::universal_sdk
