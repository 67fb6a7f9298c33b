#include "scene/bridge/universal_core_bridge_plugin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scene/bridge/quorvel_service_manager_worker.h"
#include "scene/core/environment.h"
#include "scene/core/location_service.h"
#include "scene/core/quorvel_engine.h"
#include "scene/testing/recording_platform_callbacks.h"
#include "scene/testing/scene_fakes.h"
#include "sdk/foundation/quorvel_resource_manager_worker.h"
#include "sdk/runtime/norvaso_universal_sdk.h"
#include "sdk/runtime/service.h"
#include "sdk/runtime/service_manager.h"
#include "sdk/runtime/testing/recording_component.h"
#include "testsupport/temp_dir.h"

namespace norvaso::sdk_core {
namespace {

using testing::ProbeObject;

// The plug-in as the AR view builds it: on the SDK object over a recording platform, with the
// two workers and a recording platform behind the callbacks.
struct BridgeFixture {
    // `prepare` runs on the temporary directory before the plug-in is built.
    explicit BridgeFixture(const std::string& hardware = "",
                           const std::function<void(const std::filesystem::path&)>& prepare = {}) {
        if (prepare) prepare(folder.path());
        component->metadata.temporaryDirectory = folder.str();
        sdk = std::make_unique<sdk::NorvasoUniversalSDK>(component);
        plugin = std::make_unique<UniversalCoreBridgePlugin>(component, *sdk, platform, services,
                                                             resources, hardware);
        platform.setEngine(&engine());
    }

    QuorvelEngine& engine() { return plugin->getQuorvel().getEngine(); }
    std::string request(const std::string& text) {
        return engine().getInterfaceReceptionist().processInterfaceRequest(text).getText();
    }

    norvaso::testing::TempDir folder;
    std::shared_ptr<runtime_testing::RecordingComponent> component =
        std::make_shared<runtime_testing::RecordingComponent>();
    std::unique_ptr<sdk::NorvasoUniversalSDK> sdk;
    testing::RecordingPlatformCallbacks platform;
    QuorvelServiceManagerWorker services{nullptr};
    QuorvelResourceManagerWorker resources{folder.str()};
    std::unique_ptr<UniversalCoreBridgePlugin> plugin;
};

const char kLog[] = R"({"is":"AR.i.platformInterface.log","message":"m","logLevel":2,"callType":"async"})";

TEST(UniversalCoreBridgePluginTest, IsAPlainPluginWhoseEngineReachedTheServiceWorker) {
    BridgeFixture bridge;
    EXPECT_EQ(bridge.plugin->getIdentifier(), "UniversalCoreBridgePlugin");
    // Not type 1: the script-API plug-in handling passes it by.
    EXPECT_EQ(bridge.plugin->getPluginType(), 0);
    EXPECT_EQ(bridge.services.getCallbackInterface(), &bridge.engine().getCallbackInterface());
    EXPECT_NE(dynamic_cast<LocationService*>(
                  bridge.services
                      .instantiateService(universal_sdk::ServiceIdentifier::Location,
                                          bridge.engine().getServiceManager())
                      .get()),
              nullptr);
    for (const auto* identifier :
         {&universal_sdk::ServiceIdentifier::HtmlRenderer, &universal_sdk::ServiceIdentifier::Camera}) {
        EXPECT_EQ(bridge.services.instantiateService(*identifier, bridge.engine().getServiceManager()),
                  nullptr);
    }
    EXPECT_EQ(bridge.resources.getCacheDirectoryURL(), bridge.folder.str());
}

TEST(UniversalCoreBridgePluginTest, HardwareIdentifierReachesTheEnginesConfiguration) {
    BridgeFixture glasses("odg");
    auto& hardware = glasses.engine().getHardwareConfiguration();
    EXPECT_EQ(hardware.getDisplayFieldOfView(), 30.0f);
    hardware.setConfigValue(R"({"3dmode": "3d"})");
    EXPECT_EQ(hardware.getDisplayMode(), universal_sdk::HardwareConfiguration::kGlassesStereoscopic);
    BridgeFixture phone;
    phone.engine().getHardwareConfiguration().setConfigValue(R"({"3dmode": "3d"})");
    EXPECT_NE(phone.engine().getHardwareConfiguration().getDisplayMode(),
              universal_sdk::HardwareConfiguration::kGlassesStereoscopic);
}

// The platform's temporary directory also holds the SDK's resource cache (here the very same
// folder): the model cache empties only a private folder of its own in it.
TEST(UniversalCoreBridgePluginTest, TheModelCacheKeepsToItsOwnFolderOfTheTemporaryDirectory) {
    namespace fs = std::filesystem;
    BridgeFixture bridge("", [](const fs::path& folder) {
        std::ofstream(folder / "cached_resource") << "downloaded before";
        fs::create_directories(folder / "models" / "42" / "model");
        std::ofstream(folder / "models" / "42" / "model" / "version") << R"({"format": 4})";
    });
    ASSERT_NE(bridge.engine().getModelCache(), nullptr);
    EXPECT_TRUE(fs::exists(bridge.folder / "cached_resource"));
    EXPECT_TRUE(fs::is_empty(bridge.folder / "models"));
    EXPECT_EQ(fs::status(bridge.folder / "models").permissions(), fs::perms::owner_all);
    EXPECT_EQ(bridge.request(R"({"is":"AR.i.modelInterface.isLoaded","objectId":1,"callType":"sync"})"), "false");
    EXPECT_EQ(bridge.request(R"({"is":"AR.i.occluderInterface.isInitialized","objectId":1,"callType":"sync"})"),
              "false");
}

TEST(UniversalCoreBridgePluginTest, PauseQueuesRequestsAndEitherResumeReplaysThem) {
    BridgeFixture bridge;
    struct State {
        bool open;
        int runState;
        std::vector<std::string> calls;
    };
    std::vector<State> afterResume;
    for (unsigned int milliseconds : {0u, 5000u}) {
        bridge.plugin->pause();
        EXPECT_FALSE(bridge.engine().getInterfaceReceptionist().isOpen());
        bridge.platform.clear();
        EXPECT_EQ(bridge.request(kLog), "");
        EXPECT_TRUE(bridge.platform.platformCalls().empty()) << "a request ran while paused";
        bridge.plugin->resume(milliseconds);
        afterResume.push_back({bridge.engine().getInterfaceReceptionist().isOpen(),
                               bridge.engine().getRunState(), bridge.platform.platformCalls()});
    }
    EXPECT_TRUE(afterResume[0].open);
    EXPECT_EQ(afterResume[0].calls, std::vector<std::string>{"platform_log(2, \"m\")"});
    EXPECT_EQ(afterResume[1].open, afterResume[0].open);
    EXPECT_EQ(afterResume[1].runState, afterResume[0].runState);
    EXPECT_EQ(afterResume[1].calls, afterResume[0].calls);
}

TEST(UniversalCoreBridgePluginTest, DestroyEmptiesTheSceneAndLaterRequestsStillWork) {
    BridgeFixture bridge;
    testing::CallLog log;
    bridge.plugin->resume(0);
    for (long id : {1, 2, 3}) {
        bridge.engine().registerObject(id, new ProbeObject(QuorvelObject::Model, log));
    }
    ASSERT_EQ(bridge.engine().objectCount(), 3u);
    bridge.plugin->destroy();
    EXPECT_EQ(bridge.engine().objectCount(), 0u);
    for (const char* deleted : {"object 1.deleted", "object 2.deleted", "object 3.deleted"}) {
        EXPECT_EQ(log.withPrefix(deleted).size(), 1u) << deleted;
    }
    bridge.platform.clear();
    bridge.request(kLog);
    EXPECT_EQ(bridge.platform.platformCalls(), std::vector<std::string>{"platform_log(2, \"m\")"});
}

// The whole life under the sanitizers: built, run for frames with requests between them,
// paused, resumed, emptied and destroyed.
TEST(UniversalCoreBridgePluginTest, LivesThroughFramesAndIsDestroyedCleanly) {
    testing::CallLog log;
    {
        BridgeFixture bridge;
        bridge.plugin->resume(0);
        for (int frame = 0; frame < 30; ++frame) {
            bridge.plugin->getQuorvel().render(0.016f);
            if (frame % 10 == 3) {
                bridge.request(R"({"is":"AR.i.platformInterface.sendJSONObject","jsonObject":"{}"})");
                bridge.engine().registerObject(100 + frame, new ProbeObject(QuorvelObject::Model, log));
            }
            if (frame == 15) {
                bridge.plugin->pause();
                bridge.plugin->resume(16);
            }
        }
        bridge.plugin->destroy();
        bridge.engine().registerObject(7, new ProbeObject(QuorvelObject::Model, log));
        bridge.plugin->getQuorvel().render(0.016f);
        EXPECT_EQ(bridge.engine().lockDepthForTesting(), 0);
        EXPECT_EQ(bridge.platform.platformCalls().size(), 3u);
    }
}

TEST(UniversalCoreBridgePluginTest, OrientationEventsReachTheEnvironmentMirroredWhenTheCameraIs) {
    BridgeFixture bridge;
    ASSERT_NE(dynamic_cast<Environment*>(bridge.engine().getEnvironment()), nullptr);
    float values[16];
    for (int i = 0; i < 16; ++i) {
        values[i] = static_cast<float>(i + 1);
    }
    bridge.plugin->deviceOrientationEventAvailable(
        sdk::DeviceOrientationEvent(sdk::DeviceMotionData::copyOf(values)));
    EXPECT_EQ(bridge.engine().calculateOrientationMatrix()[6], 7.0f);
    bridge.engine().setCameraMirrored(true);
    bridge.plugin->deviceOrientationEventAvailable(
        sdk::DeviceOrientationEvent(sdk::DeviceMotionData::copyOf(values)));
    const sdk::Matrix4 mirrored = bridge.engine().calculateOrientationMatrix();
    for (int i = 0; i < 16; ++i) {
        const bool negated = i == 2 || i == 6 || i == 10 || i == 14;
        EXPECT_EQ(mirrored[i], negated ? -values[i] : values[i]) << i;
    }
}

}  // namespace
}  // namespace norvaso::sdk_core
