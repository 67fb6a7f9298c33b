#include "scene/bridge/universal_core_bridge_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "scene/bridge/bridge_testing.h"
#include "scene/bridge/interface_creation_table.h"
#include "scene/bridge/quorvel_service_manager_worker.h"
#include "scene/core/context_interface.h"
#include "scene/core/environment.h"
#include "scene/core/location_service.h"
#include "scene/core/quorvel.h"
#include "scene/core/quorvel_engine.h"
#include "scene/media/html_render_service.h"
#include "scene/objects/touch_receptionist.h"
#include "scene/testing/recording_platform_callbacks.h"
#include "scene/testing/scene_fakes.h"
#include "sdk/foundation/quorvel_resource_manager_worker.h"
#include "sdk/runtime/norvaso_universal_sdk.h"
#include "sdk/runtime/service.h"
#include "sdk/runtime/service_manager.h"
#include "sdk/runtime/testing/recording_component.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"

namespace norvaso::sdk_core {
namespace {

using testing::BridgeFixture;
using testing::ProbeObject;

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
    EXPECT_NE(dynamic_cast<HtmlRenderService*>(
                  bridge.services
                      .instantiateService(universal_sdk::ServiceIdentifier::HtmlRenderer,
                                          bridge.engine().getServiceManager())
                      .get()),
              nullptr);
    EXPECT_EQ(bridge.services.instantiateService(universal_sdk::ServiceIdentifier::Camera,
                                                 bridge.engine().getServiceManager()),
              nullptr);
    EXPECT_EQ(bridge.resources.getCacheDirectoryURL(), bridge.folder.str());
    // The view's touches have their receptionist.
    EXPECT_NE(dynamic_cast<TouchReceptionist*>(bridge.engine().getTouchHandler()), nullptr);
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
        // The three objects sent (the render core also asks for the platform's scene scale
        // when the surface changes).
        const std::vector<std::string> calls = bridge.platform.platformCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "platform_forwardJSONObject(\"{}\")"), 3)
            << ::testing::PrintToString(calls);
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

// The key interface name of a method key ("AR.i.<interface>.<method>"); "AR.i." for the one
// key without an interface part.
std::string interfaceOf(const std::string& key) {
    const std::string rest = key.substr(5);
    const size_t point = rest.find('.');
    return point == std::string::npos ? "AR.i." : rest.substr(0, point);
}

TEST(UniversalCoreBridgePluginTest, TheMethodTableHoldsTheListedKeysOfEveryInterfaceItHas) {
    std::ifstream file(norvaso::testing::sourceDir() / "testdata/scene/method_keys.txt");
    ASSERT_TRUE(file) << "testdata/scene/method_keys.txt";
    // The creation table's key counts of the interfaces of the scene engine, its objects and
    // its drawables; the context interface's count takes in "AR.i.setCloudRecognitionServerRegion".
    const std::map<std::string, int> counts = {
        {"arObjectInterface", 23}, {"contextInterface", 25}, {"hardwareInterface", 18},
        {"platformInterface", 3}, {"drawableInterface", 51}, {"drawable2DInterface", 8},
        {"animatedImageDrawableInterface", 4}, {"labelInterface", 5},
        {"htmlDrawableInterface", 16}, {"imageDrawableInterface", 4},
        {"imageResourceInterface", 6}, {"circleInterface", 4}, {"soundInterface", 10},
        {"modelInterface", 6}, {"benchmarkInterface", 9}, {"videoDrawableInterface", 11},
        {"positionableInterface", 3}, {"occluderInterface", 9}, {"jsDebugInterface", 1},
        {"pluginInterface", 3}};
    // The list holds the keys of the later interfaces too; these are the ones counted here.
    auto ofThisFloor = [&counts](const std::string& key) {
        const std::string name = interfaceOf(key);
        return name == "AR.i." || counts.count(name) > 0;
    };
    std::set<std::string> listed;
    std::map<std::string, int> perInterface;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        ASSERT_EQ(line.rfind("AR.i.", 0), 0u) << line;
        if (!ofThisFloor(line)) continue;
        EXPECT_TRUE(listed.insert(line).second) << "listed twice: " << line;
        ++perInterface[interfaceOf(line)];
    }
    perInterface["contextInterface"] += perInterface["AR.i."];
    perInterface.erase("AR.i.");
    EXPECT_EQ(perInterface, counts);
    EXPECT_EQ(listed.size(), 219u);

    BridgeFixture f;
    std::set<std::string> interfacesRegistered;
    for (const auto& entry : f.engine().getInterfaceReceptionist().getMethodTable()) {
        if (!ofThisFloor(entry.first)) continue;
        EXPECT_EQ(listed.count(entry.first), 1u) << "registered but not listed: " << entry.first;
        interfacesRegistered.insert(interfaceOf(entry.first));
    }
    // An interface of the table has all its keys (the ones still to come have none).
    for (const std::string& key : listed) {
        if (interfacesRegistered.count(interfaceOf(key)) > 0) {
            EXPECT_EQ(f.engine().getInterfaceReceptionist().getMethodTable().count(key), 1u)
                << "listed but not registered: " << key;
        }
    }
    for (const char* present : {"pluginInterface", "positionableInterface", "benchmarkInterface",
                                "jsDebugInterface"}) {
        EXPECT_EQ(interfacesRegistered.count(present), 1u) << present;
    }
    EXPECT_EQ(interfacesRegistered.count("calibrationInterface"), 0u);
    EXPECT_EQ(f.engine().getInterfaceReceptionist().getMethodTable().count(
                  "AR.i.contextInterface.info"),
              0u);
    EXPECT_EQ(f.request(R"({"is":"AR.i.contextInterface.info","callType":"sync"})"), "");
}

// A row missing, misspelt or making the wrong kind of interface would silently drop a step of
// every frame (positionables, projections, the frame rate): the engine refuses such a table when
// it is built, naming what is missing, unless the table says it is partial.
TEST(UniversalCoreBridgePluginTest, TheEngineRefusesATableWithoutAnInterfaceItCalls) {
    auto renamed = [](const char* from, const char* to) {
        return [=](InterfaceCreationTable& table) {
            for (InterfaceCreationRow& row : table) {
                if (row.shortName == from) row.shortName = to;
            }
        };
    };
    const struct {
        const char* what;
        std::function<void(InterfaceCreationTable&)> change;
        bool partial;
        const char* missing;  // null: the engine is built
    } cases[] = {
        {"the product's table", [](InterfaceCreationTable&) {}, false, nullptr},
        {"a row left out", [](InterfaceCreationTable& table) {
             std::erase_if(table, [](const InterfaceCreationRow& row) { return row.shortName == "Positionable"; });
         }, false, "\"Positionable\""},
        {"a misspelt name", renamed("GeoLocation", "Geolocation"), false, "\"GeoLocation\""},
        {"the wrong kind under the name", [](InterfaceCreationTable& table) {
             for (InterfaceCreationRow& row : table) {
                 if (row.shortName != "Benchmark") continue;
                 row.create = [](QuorvelEngine& engine, const sdk::TrackerManager*) {
                     return std::make_unique<ContextInterface>(engine);
                 };
             }
         }, false, "\"Benchmark\""},
        {"two rows misspelt", [&](InterfaceCreationTable& table) {
             renamed("ImageTracker", "ImageTrackers")(table);
             renamed("Radar", "radar")(table);
         }, false, "\"Radar\""},
        {"a partial table", renamed("Animation", "Animations"), true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::NoServices services;
        testing::PrivateCacheFolder cache;
        testing::RecordingPlatformCallbacks platform;
        QuorvelEngineSetup setup;
        setup.serviceWorker = &services;
        setup.resourceWorker = &cache;
        setup.platformCallbacks = &platform;
        setup.creationTable = quorvelInterfaceCreationTable();
        c.change(setup.creationTable);
        setup.partialCreationTable = c.partial;
        if (c.missing == nullptr) {
            Quorvel quorvel(std::move(setup));
            quorvel.render(0.0f);
            continue;
        }
        try {
            Quorvel quorvel(std::move(setup));
            ADD_FAILURE() << "built";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.missing), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace norvaso::sdk_core
