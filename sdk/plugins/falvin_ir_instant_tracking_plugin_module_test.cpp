// The instant tracking module with the engine's commands recorded: binding a tracker, state
// changes and the dataset ids they reserve, saving and loading instant targets (real map
// collection files, a truncated one, paths outside the save folder), screen points and point
// clouds, and completions that arrive after a tracker left.
#include "sdk/plugins/falvin_ir_instant_tracking_plugin_module.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>

#include "sdk/plugins/instant_tracking_testing.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/platform/platform_tracking_module.h"
#include "sdk/runtime/runtime_parameters_internal.h"
#include "vision/map/datasets/dataset_testing.h"
#include "vision/map/datasets/falvin_ir_resource_loader.h"

namespace norvaso::instant_tracking_module_test {

using namespace instant_tracking_testing;
using Strings = std::vector<std::string>;
using Module = FalvinIrInstantTrackingPluginModule;

// Records every command as text and keeps its completion for the test to run, as the engine
// would at its next step: with success, or with a refusal carrying "no".
class RecordingInstantCommands : public InstantTrackingEngineCommands {
public:
    void setInstantTrackingPlaneOrientation(double degrees) override {
        record("orientation " + std::to_string(static_cast<int>(degrees)));
    }
    void setPlaneFilter(ostrel::PlaneType filter) override { record("filter " + std::to_string(+filter)); }
    void setPlaneDetectionMode(ostrel::PlaneDetection::Mode mode) override {
        record("mode " + std::to_string(+mode));
    }
    void setLowPowerMode(bool on) override { record(std::string("low power ") + (on ? "on" : "off")); }
    void updateOrientation(std::unique_ptr<float[]> orientation) override {
        record("device z " + std::to_string(static_cast<int>(orientation[14])));
    }
    void startMap(DatasetId id, Done done) override { keep("start " + std::to_string(id), std::move(done)); }
    void reset(Done done) override { keep("reset", std::move(done)); }
    void setDataset(DatasetId id, std::shared_ptr<ostrel::DatasetBase> dataset, StatusCompletion c) override {
        keep("set " + std::to_string(id) + (dataset ? "" : " null"), std::move(c));
    }
    void activateDataset(DatasetId id, StatusCompletion c) override { keep("activate " + std::to_string(id), std::move(c)); }
    void deactivateDataset(DatasetId id, StatusCompletion c) override {
        keep("deactivate " + std::to_string(id), std::move(c));
    }
    void destroyDataset(DatasetId id, StatusCompletion c) override { keep("destroy " + std::to_string(id), std::move(c)); }
    void saveDataset(DatasetId id, const std::string& path, StatusCompletion c) override {
        // The engine's own save, so the save folder rules are the real ones.
        const std::string name = "save " + std::to_string(id);
        record(name);
        const bool saved = ostrel::FalvinIrResourceLoader::saveMapCollection(savable, path);
        due.push_back([c = std::move(c), saved](bool) { c({saved, saved ? "" : "refused"}); });
    }
    void changeDatasetPropertiesForTarget(DatasetId id, const ostrel::DatasetProperties& p) override {
        record("properties " + std::to_string(id) + " " + p.targetName + (p.extended ? " extended" : "") + " " +
               std::to_string(p.recognitionType));
    }
    void getPoint3d(DatasetId id, float x, float y, PointCompletion c) override {
        record("point " + std::to_string(id));
        lastPoint = {x, y};
        due.push_back([c = std::move(c), this](bool) {
            c(hit ? std::optional<ostrel::PointXYZ>(ostrel::PointXYZ{1, 2, 3}) : std::nullopt);
        });
    }
    void getPointCloud(DatasetId id, CloudCompletion c) override {
        record("cloud " + std::to_string(id));
        due.push_back([c = std::move(c), this](bool) { c(cloud); });
    }

    // Runs the kept completions in order.
    void run(bool success = true) {
        while (!due.empty()) {
            auto next = std::move(due.front());
            due.pop_front();
            next(success);
        }
    }
    void record(const std::string& text) { events.push_back(text); }

    Strings events;
    std::deque<std::function<void(bool)>> due;
    std::shared_ptr<ostrel::DatasetBase> savable;
    std::pair<float, float> lastPoint;
    bool hit = true;
    std::vector<ostrel::PointXYZ> cloud;

private:
    void keep(const std::string& text, Done done) {
        record(text);
        due.push_back([done = std::move(done)](bool) { done(); });
    }
    void keep(const std::string& text, StatusCompletion c) {
        record(text);
        due.push_back([c = std::move(c)](bool success) { c({success, success ? "" : "no"}); });
    }
};

class InstantTrackingModuleTest : public ::testing::Test {
protected:
    InstantTrackingModuleTest()
        : commands(std::make_shared<RecordingInstantCommands>()),
          module(commands, [this] { return nextId++; }, runtimeParameters, cameraParameters) {
        runtimeInternal.setSurfaceSize({640, 480});
        runtimeInternal.setCameraToSurfaceAngle(0.0f);
        cameraInternal.setCameraFrameSize({640, 480});
        runtimeParameters.setInternalRuntimeParameters(&runtimeInternal);
        cameraParameters.setInternalCameraParameters(&cameraInternal);
    }

    std::unique_ptr<InstantTrackerInternal> tracker(
        std::shared_ptr<InstantTrackerConfigurationInternal> configuration = instantConfiguration()) {
        return std::make_unique<InstantTrackerInternal>(kInstantTrackingModuleIdentifier, configuration,
                                                        std::make_shared<RecordingInstantObserver>(trackerEvents));
    }
    // A bound tracker in Tracking, the commands so far run and forgotten.
    std::unique_ptr<InstantTrackerInternal> trackingTracker() {
        auto t = tracker();
        module.addTracker(*t);
        t->setActiveInstantTrackingState(sdk::InstantTrackingState::Tracking);
        commands->run();
        commands->events.clear();
        trackerEvents.clear();
        return t;
    }

    RuntimeParametersInternal runtimeInternal;
    CameraParametersInternal cameraInternal;
    sdk::RuntimeParameters runtimeParameters;
    sdk::CameraParameters cameraParameters;
    Events trackerEvents;
    std::shared_ptr<RecordingInstantCommands> commands;
    std::int64_t nextId = 1;
    Module module;
};

TEST_F(InstantTrackingModuleTest, AddingATrackerSendsItsSettingsInOrder) {
    struct Case {
        const char* name;
        bool detection;
        bool hull;
        sdk::PlaneFilter filter;
        sdk::TrackerEfficiencyMode efficiency;
        const char* mode;
        const char* filterText;
        const char* lowPower;
    };
    const Case cases[] = {
        {"hulls", true, true, sdk::PlaneFilter::HorizontalUpward | sdk::PlaneFilter::Vertical,
         sdk::TrackerEfficiencyMode::EnergyEfficiency, "mode 3", "filter 5", "low power on"},
        {"no hulls; bits above 8 dropped", true, false, static_cast<sdk::PlaneFilter>(0xF2),
         sdk::TrackerEfficiencyMode::HighAccuracy, "mode 1", "filter 2", "low power off"},
        {"detection off", false, true, sdk::PlaneFilter::Arbitrary, sdk::TrackerEfficiencyMode::HighAccuracy,
         "mode 0", "filter 1", "low power off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        commands->events.clear();
        auto configuration = instantConfiguration();
        configuration->setTrackingPlaneOrientation(45.0f);
        configuration->setDeviceHeightAboveGround(1.5f);
        configuration->setTrackerEfficiencyMode(c.efficiency);
        if (c.detection) {
            configuration->enablePlaneDetection([&c](sdk::PlaneDetectionConfiguration& planes) {
                planes.setPlaneFilter(c.filter);
                if (c.hull) planes.enableConvexHull();
            });
        }
        auto t = tracker(configuration);
        EXPECT_TRUE(module.canAddActiveTracker());
        module.addTracker(*t);
        EXPECT_EQ(commands->events, (Strings{"orientation 45", c.filterText, c.mode, "reset", c.lowPower}));
        EXPECT_TRUE(module.isEnabled());
        EXPECT_FALSE(module.canAddActiveTracker());
        EXPECT_EQ(module.getDeviceHeightAboveGround(), 1.5f);
        // Later orientations reach the engine too.
        t->setTrackingPlaneOrientation(90.0f);
        EXPECT_EQ(commands->events.back(), "orientation 90");
        module.removeTracker(*t);
        commands->due.clear();
    }
}

TEST_F(InstantTrackingModuleTest, TrackingReservesTheTrackersDatasetIdForEveryMapCommand) {
    auto t = tracker();
    module.addTracker(*t);
    commands->run();
    commands->events.clear();
    trackerEvents.clear();
    t->setActiveInstantTrackingState(sdk::InstantTrackingState::Tracking);
    // An image tracker binding now draws the next id: it can no longer meet the instant map's.
    EXPECT_EQ(nextId, 2);
    commands->run();
    EXPECT_EQ(trackerEvents.all(), (Strings{"changed Tracking"}));
    t->convertScreenCoordinate({10.7f, 20.2f}, [](bool, sdk::Point3D<float>) {});
    t->requestCurrentPointCloud([](const auto&) {});
    t->setActiveInstantTrackingState(sdk::InstantTrackingState::Initializing);
    t->setActiveInstantTrackingState(sdk::InstantTrackingState::Tracking);
    commands->run();
    // Back to Initializing twice: the map is deactivated only while the engine holds it.
    t->setActiveInstantTrackingState(sdk::InstantTrackingState::Initializing);
    t->setActiveInstantTrackingState(sdk::InstantTrackingState::Initializing);
    EXPECT_EQ(commands->events, (Strings{"start 1", "point 1", "cloud 1", "deactivate 1", "reset", "start 1",
                                         "deactivate 1", "reset", "reset"}));
}

TEST_F(InstantTrackingModuleTest, ScreenPointsAndCloudsComeBackInTheSdksConvention) {
    auto t = trackingTracker();
    std::vector<std::string> answers;
    auto record = [&answers](bool hit, sdk::Point3D<float> p) {
        answers.push_back(std::string(hit ? "hit " : "miss ") + std::to_string(std::lround(p.x)) + " " +
                          std::to_string(std::lround(p.y)) + " " + std::to_string(std::lround(p.z)));
    };
    t->convertScreenCoordinate({10.7f, 20.2f}, record);
    const sdk::Point<int> expected = sdk::PlatformTrackingModule::convertScreenCoordinateToCameraFrameCoordinate(
        {10, 20}, {640, 480}, {640, 480}, 0.0f);
    EXPECT_FLOAT_EQ(commands->lastPoint.first, static_cast<float>(expected.x) / 640.0f);
    EXPECT_FLOAT_EQ(commands->lastPoint.second, static_cast<float>(expected.y) / 480.0f);
    commands->run();
    commands->hit = false;
    t->convertScreenCoordinate({1.0f, 1.0f}, record);
    commands->run();
    // Not finite, or beyond int: no command, nothing hit.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (sdk::Point<float> bad : {sdk::Point<float>{nan, 1.0f}, sdk::Point<float>{1.0f, INFINITY},
                                  sdk::Point<float>{3e9f, 1.0f}, sdk::Point<float>{1.0f, -2147483904.0f}}) {
        t->convertScreenCoordinate(bad, record);
    }
    // No camera frame yet: nothing to point into.
    cameraInternal.setCameraFrameSize({0, 0});
    t->convertScreenCoordinate({1.0f, 1.0f}, record);
    EXPECT_EQ(answers, (Strings{"hit 1 3 -2", "miss 0 0 0", "miss 0 0 0", "miss 0 0 0", "miss 0 0 0", "miss 0 0 0",
                                "miss 0 0 0"}));
    EXPECT_EQ(commands->events, (Strings{"point 1", "point 1"}));

    std::vector<std::vector<sdk::Point3D<float>>> clouds;
    t->requestCurrentPointCloud([&](const auto& points) { clouds.push_back(points); });
    commands->run();
    commands->cloud = {{1, 2, 3}, {4, 5, 6}};
    t->requestCurrentPointCloud([&](const auto& points) { clouds.push_back(points); });
    commands->run();
    ASSERT_EQ(clouds.size(), 2u);
    EXPECT_TRUE(clouds[0].empty());
    ASSERT_EQ(clouds[1].size(), 2u);
    EXPECT_NEAR(clouds[1][1].y, 6.0f, 1e-5);
    EXPECT_NEAR(clouds[1][1].z, -5.0f, 1e-5);
}

TEST_F(InstantTrackingModuleTest, EngineRefusalsBecomeTheModulesErrors) {
    auto t = trackingTracker();
    Strings failures;
    auto failed = [&failures](const sdk::Error& e) {
        failures.push_back(std::to_string(e.getCode()) + " " + e.getDomain() + " " + e.getMessage());
    };
    ostrel::testing::DatasetFolder folder;
    // Save refused: 1003 (the recorded engine saves nothing: no collection to save).
    t->saveCurrentInstantTarget("a.nvo", {}, failed);
    commands->run();
    // A file that is not there: 1004, nothing sent.
    commands->events.clear();
    InstantTargetRestorationConfigurationInternal restoration;
    module.loadScene(*t, (folder / "missing.nvo").string(), restoration, [](const std::string&) {}, failed);
    EXPECT_EQ(commands->events, (Strings{"destroy 1"}));
    // A real collection whose destroy, set and activate are refused: 1009, 1010, 1005.
    auto collection = std::make_shared<ostrel::MapCollection>();
    ostrel::testing::fillCollection(*collection, 1);
    std::shared_ptr<ostrel::DatasetBase> dataset = collection;
    ASSERT_TRUE(ostrel::FalvinIrResourceLoader::saveMapCollection(dataset, "room.nvo"));
    commands->due.clear();
    module.loadScene(*t, folder.saved("room.nvo").string(), restoration, [](const std::string&) {}, failed);
    commands->run(false);
    // Refused on the way back to Initializing: 1008 as a failed state change.
    t->setActiveInstantTrackingState(sdk::InstantTrackingState::Initializing);
    commands->run(false);
    const std::string load = "com.norvaso.computer_vision_interface Internal error encountered when loading an "
                             "instant target from '" + folder.saved("room.nvo").string() + "':no";
    EXPECT_EQ(failures, (Strings{"1003 com.norvaso.computer_vision_interface Internal error encountered when "
                                 "saving the current instant target: refused",
                                 "1004 com.norvaso.computer_vision_interface Unable to load instant target from "
                                 "path '" + (folder / "missing.nvo").string() + "'.",
                                 "1009 " + load, "1010 " + load, "1005 " + load}));
    // The reset still completes after the refused deactivation.
    const Strings all = trackerEvents.all();
    ASSERT_GE(all.size(), 2u);
    const Strings last(all.end() - 2, all.end());
    EXPECT_EQ(last, (Strings{"failed change Initializing com.norvaso.computer_vision_interface 1008",
                             "changed Initializing"}));
}

// A removed tracker takes its map out of the engine; one that never started one sends nothing,
// and a tracker made afterwards starts from a fresh dataset id.
TEST_F(InstantTrackingModuleTest, ARemovedTrackerTakesItsMapAlong) {
    auto started = trackingTracker();
    module.removeTracker(*started);
    EXPECT_EQ(commands->events, (Strings{"deactivate 1", "destroy 1"}));
    commands->events.clear();
    auto idle = tracker();
    module.addTracker(*idle);
    commands->events.clear();
    module.removeTracker(*idle);
    EXPECT_TRUE(commands->events.empty());
    auto next = trackingTracker();
    module.removeTracker(*next);
    EXPECT_EQ(commands->events, (Strings{"deactivate 2", "destroy 2"}));
}

TEST_F(InstantTrackingModuleTest, CompletionsAfterRemovalAndTheActiveTracker) {
    ostrel::testing::DatasetFolder folder;
    auto collection = std::make_shared<ostrel::MapCollection>();
    ostrel::testing::fillCollection(*collection, 1);
    commands->savable = collection;
    auto t = trackingTracker();
    Strings delivered;
    t->saveCurrentInstantTarget("kept.nvo", [&](const std::string& p) { delivered.push_back("saved " + p); }, {});
    t->setActiveInstantTrackingState(sdk::InstantTrackingState::Initializing);
    auto other = tracker();
    module.removeTracker(*other);  // not the active one: the active tracker is cleared all the same
    EXPECT_TRUE(module.canAddActiveTracker());
    module.removeTracker(*t);
    commands->run();
    EXPECT_EQ(delivered, (Strings{"saved kept.nvo"}));
    EXPECT_TRUE(trackerEvents.all().empty());  // the state change was dropped
    EXPECT_TRUE(std::filesystem::exists(folder.saved("kept.nvo")));

    // A load for a removed tracker sends nothing (its map went with it).
    commands->events.clear();
    InstantTargetRestorationConfigurationInternal restoration;
    module.loadScene(*t, folder.saved("kept.nvo").string(), restoration, [&](const std::string&) { delivered.push_back("x"); },
                     [&](const sdk::Error&) { delivered.push_back("y"); });
    EXPECT_TRUE(commands->events.empty());
    EXPECT_EQ(delivered.size(), 1u);
}

// A world names the file a map is saved to: only paths inside the save folder reach the disk.
TEST_F(InstantTrackingModuleTest, SavesOutsideTheSaveFolderEndIn1003) {
    ostrel::testing::DatasetFolder folder;
    norvaso::testing::TempDir elsewhere;
    std::filesystem::create_directories(folder.saved(""));
    std::filesystem::create_directory_symlink(elsewhere.path(), folder.saved("out"));
    auto collection = std::make_shared<ostrel::MapCollection>();
    ostrel::testing::fillCollection(*collection, 1);
    commands->savable = collection;
    auto t = trackingTracker();
    const std::string cases[] = {"../x.nvo", (elsewhere.path() / "x.nvo").string(), "out/x.nvo", "inside.nvo"};
    Strings outcomes;
    for (const std::string& path : cases) {
        t->saveCurrentInstantTarget(path, [&](const std::string&) { outcomes.push_back("saved " + path); },
                                    [&](const sdk::Error& e) { outcomes.push_back(std::to_string(e.getCode()) + " " + path); });
    }
    commands->run();
    EXPECT_EQ(outcomes, (Strings{"1003 ../x.nvo", "1003 " + cases[1], "1003 out/x.nvo", "saved inside.nvo"}));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "x.nvo"));
}

TEST_F(InstantTrackingModuleTest, LoadingSendsTheDatasetAndExpandsOnlyWhenAllowed) {
    ostrel::testing::DatasetFolder folder;
    auto collection = std::make_shared<ostrel::MapCollection>();
    ostrel::testing::fillCollection(*collection, 2);
    std::shared_ptr<ostrel::DatasetBase> dataset = collection;
    ASSERT_TRUE(ostrel::FalvinIrResourceLoader::saveMapCollection(dataset, "two.nvo"));
    const std::string path = folder.saved("two.nvo").string();
    // A truncated copy does not load: 1004.
    const std::string truncated = (folder / "truncated.nvo").string();
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    auto t = tracker();
    module.addTracker(*t);
    commands->run();
    commands->events.clear();
    Strings delivered;
    InstantTargetRestorationConfigurationInternal allow;
    allow.setInstantTargetExpansionPolicy(sdk::InstantTargetExpansionPolicy::AllowExpansion);
    module.loadScene(*t, path, allow, [&](const std::string& p) { delivered.push_back(p); },
                     [&](const sdk::Error& e) { delivered.push_back(std::to_string(e.getCode())); });
    commands->run();
    InstantTargetRestorationConfigurationInternal disallow;
    module.loadScene(*t, path, disallow, [&](const std::string& p) { delivered.push_back(p); }, {});
    module.loadScene(*t, truncated, disallow, {}, [&](const sdk::Error& e) { delivered.push_back(std::to_string(e.getCode())); });
    commands->run();
    EXPECT_EQ(commands->events, (Strings{"set 1", "activate 1", "properties 1 * extended 1", "destroy 1", "set 1",
                                         "activate 1", "destroy 1"}));
    EXPECT_EQ(delivered, (Strings{path, "1004", path}));
}

TEST_F(InstantTrackingModuleTest, DeviceRotationsCarryTheHeight) {
    float rotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    module.deviceRotationEventAvailable(sdk::DeviceRotationEvent(sdk::DeviceMotionData::copyOf(rotation)));
    auto configuration = instantConfiguration();
    configuration->setDeviceHeightAboveGround(2.0f);
    auto t = tracker(configuration);
    module.addTracker(*t);
    module.deviceRotationEventAvailable(sdk::DeviceRotationEvent(sdk::DeviceMotionData::copyOf(rotation)));
    EXPECT_EQ(commands->events.front(), "device z 0");
    EXPECT_EQ(commands->events.back(), "device z 2");
}

// A world that sets a height that is not a number costs no orientation: the last finite height
// stays until the next one comes.
TEST_F(InstantTrackingModuleTest, AHeightThatIsNotFiniteKeepsTheLastOne) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    auto configuration = instantConfiguration();
    configuration->setDeviceHeightAboveGround(2.0f);
    auto t = tracker(configuration);
    module.addTracker(*t);
    commands->events.clear();
    for (const float metres : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3.0f}) {
        t->setDeviceHeightAboveGround(metres);
        module.deviceRotationEventAvailable(sdk::DeviceRotationEvent(sdk::DeviceMotionData::copyOf(identity)));
    }
    EXPECT_EQ(commands->events, (Strings{"device z 2", "device z 2", "device z 3"}));
    module.removeTracker(*t);
}

// A sensor's matrix that is not a finite right-handed rotation, or a height that is not
// finite, never reaches the engine: the orientation it had stays.
TEST_F(InstantTrackingModuleTest, OnlyFiniteRightHandedRotationsReachTheEngine) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    const struct {
        const char* name;
        std::array<float, 16> rotation;
        float height;
        bool sent;
    } cases[] = {
        {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1.5f, true},
        {"turned about x", {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}, 1.5f, true},
        {"mirrored", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1.5f, false},
        {"not a number", {nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1.5f, false},
        {"infinite translation", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, inf, 0, 0, 1}, 1.5f, false},
        {"zero", {}, 1.5f, false},
        {"scaled", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}, 1.5f, false},
        {"sheared", {1, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1.5f, false},
        {"height not a number", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, nan, false},
        {"infinite height", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, inf, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto configuration = instantConfiguration();
        configuration->setDeviceHeightAboveGround(row.height);
        auto t = tracker(configuration);
        module.addTracker(*t);
        commands->events.clear();
        module.deviceRotationEventAvailable(sdk::DeviceRotationEvent(sdk::DeviceMotionData::copyOf(row.rotation.data())));
        EXPECT_EQ(commands->events.size(), row.sent ? 1u : 0u);
        module.removeTracker(*t);
    }
}

}  // namespace norvaso::instant_tracking_module_test
