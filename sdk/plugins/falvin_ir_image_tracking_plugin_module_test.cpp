// The image tracking module with the engine's commands recorded: datasets of trackers and of
// cloud answers, the per-step state each tracker gets, conflicts, HD recognition and the view.
#include "sdk/plugins/falvin_ir_image_tracking_plugin_module.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/plugins/cloud_recognition_service_testing.h"
#include "sdk/plugins/cloud_target_name.h"
#include "sdk/plugins/collection_file_testing.h"
#include "sdk/plugins/computer_vision_service_types.h"
#include "sdk/plugins/falvin_ir_image_tracking_engine_commands.h"
#include "sdk/plugins/image_tracker_testing.h"
#include "sdk/plugins/image_tracking_module_testing.h"
#include "sdk/plugins/tracking_testing.h"
#include "sdk/runtime/testing/fake_sdk.h"
#include "testsupport/temp_dir.h"
#include "vision/map/datasets/collection_manager.h"
#include "vision/map/datasets/dataset_file_settings.h"
#include "vision/map/datasets/falvin_ir_resource_loader.h"
#include "vision/service/falvin_ir3d_interface.h"
#include "vision/mapping/state.h"

namespace norvaso::image_tracking_module_test {

using namespace image_tracker_testing;
using plugin_testing::Events;
using universal_sdk::CloudRecognitionServiceInternal;
using universal_sdk::FalvinIrImageTrackingPluginModule;
using universal_sdk::ImageState;
using universal_sdk::TargetCollectionResourceInternal;
using Strings = std::vector<std::string>;

Strings namesOf(const ImageState& state) {
    Strings names;
    for (const auto& target : state.targets) names.push_back(std::to_string(target.datasetId) + " " + target.targetName);
    return names;
}

class ImageTrackingModuleTest : public ::testing::Test {
protected:
    ImageTrackingModuleTest()
        : roots(folder.str()),
          commands(std::make_shared<RecordingCommands>()),
          module(commands, [this] { return nextId++; }, folder.path().string()) {}

    // A tracker on a resource whose file is `path`, bound to the module.
    std::shared_ptr<ImageTrackerInternal> boundTracker(const std::string& path,
                                                       std::shared_ptr<ImageTrackerConfigurationInternal> configuration =
                                                           trackerConfiguration()) {
        using R = TargetCollectionResourceInternal;
        auto resource = std::make_shared<R>(std::make_shared<FileFetcher>(path), "file://" + path,
                                            R::OnProgressTriggerState::On, R::OnLoadedTriggerState::On,
                                            R::OnErrorTriggerState::On);
        auto tracker = std::make_shared<ImageTrackerInternal>(resource, configuration,
                                                              std::make_shared<RecordingImageObserver>(trackerEvents));
        module.addTracker(*tracker);
        return tracker;
    }

    norvaso::testing::TempDir folder;
    LoadRoots roots;
    Events trackerEvents;
    std::shared_ptr<RecordingCommands> commands;
    std::int64_t nextId = 1;
    FalvinIrImageTrackingPluginModule module;
};

TEST_F(ImageTrackingModuleTest, TrackersGetTheirOwnDatasetsAndTargets) {
    ASSERT_FALSE(cameramanPath().empty());
    EXPECT_FALSE(module.isEnabled());
    auto configuration = trackerConfiguration();
    configuration->setExtendedTargets({"cameraman"});
    configuration->setTrackerEfficiencyMode(sdk::TrackerEfficiencyMode::EnergyEfficiency);
    configuration->setMaximumNumberOfConcurrentlyTrackableTargets(3);
    auto first = boundTracker(cameramanPath(), configuration);
    EXPECT_TRUE(module.isEnabled());
    // Loaded and switched on: the limit, the extended targets, low power, the activation.
    EXPECT_EQ(commands->events.all(),
              (Strings{"set 1", "max 1 3", "extended 1 cameraman on", "low power on", "activate 1"}));
    EXPECT_EQ(trackerEvents.all(), Strings{"finished"});
    auto second = boundTracker(cameramanPath());
    EXPECT_EQ(commands->events.all().back(), "activate 2");

    // Another kind of tracker is ignored.
    struct OtherTracker : universal_sdk::BaseTracker {
        OtherTracker() : BaseTracker("com.norvaso.falvinir_image_tracking_module", *trackerConfiguration()) {}
        std::string getIdentifier() const override { return "Other"; }
        void doEnabledInternal(bool) override {}
    } other;
    module.addTracker(other);
    module.removeTracker(other);

    // The step after an activation is not taken over; the next is, and each tracker gets its
    // own dataset's targets with the same frame.
    commands->completeActivations();
    ostrel::State step = stepWith(5, {{1, "cameraman"}, {2, "cameraman"}, {9, "stranger"}});
    module.FalvinIr_onUpdate(step);
    EXPECT_TRUE(module.getTrackingState(*first).targets.empty());
    module.FalvinIr_onUpdate(step);
    const ImageState firstState = module.getTrackingState(*first);
    EXPECT_EQ(firstState.frameId, 5);
    EXPECT_EQ(namesOf(firstState), Strings{"1 cameraman"});
    EXPECT_EQ(namesOf(module.getTrackingState(*second)), Strings{"2 cameraman"});

    // stopExtendedTracking from one tracker reaches both datasets.
    commands->events.clear();
    first->stopExtendedTracking();
    Strings stops = commands->events.all();
    std::sort(stops.begin(), stops.end());
    EXPECT_EQ(stops, (Strings{"stop extended 1", "stop extended 2"}));

    // Extended-target changes go to the engine while the dataset is on.
    commands->events.clear();
    first->setExtendedTargets({"poster"});
    EXPECT_EQ(commands->events.all(), (Strings{"extended 1 cameraman off", "extended 1 poster on"}));

    // Disabling one tracker empties the state of all until the next step.
    commands->events.clear();
    first->setEnabled(false);
    EXPECT_EQ(commands->events.all(), (Strings{"deactivate 1", "extended 1 poster off"}));
    EXPECT_TRUE(module.getTrackingState(*second).targets.empty());
    first->setExtendedTargets({"cameraman"});
    EXPECT_EQ(commands->events.count(), 2u);  // the handler went with the deactivation

    // Removal destroys the dataset; a tracker without one gets a default state.
    commands->events.clear();
    module.removeTracker(*first);
    EXPECT_EQ(commands->events.all(), (Strings{"deactivate 1", "destroy 1"}));
    EXPECT_EQ(module.getTrackingState(*first).frameId, -1);
}

TEST_F(ImageTrackingModuleTest, ACollectionThatDoesNotLoadFailsWith1001And6002) {
    const std::filesystem::path damaged = folder.path() / "damaged.nvc";
    std::ofstream(damaged) << "]\x5d\x00 not a collection";
    auto tracker = boundTracker(damaged.string());
    EXPECT_EQ(commands->events.all(), Strings{});
    EXPECT_EQ(trackerEvents.all(),
              Strings{"failed 6002 com.norvaso.image_tracker 'The associated image target collection failed "
                      "extraction' over 1001 com.norvaso.computer_vision_interface 'Unable to create dataset from "
                      "given target collection resource '" +
                      damaged.string() + "'.'"});
    // Enabling a tracker without a dataset sends nothing.
    tracker->setEnabled(false);
    tracker->setEnabled(true);
    EXPECT_EQ(commands->events.all(), Strings{});
    EXPECT_EQ(nextId, 1);
}

TEST_F(ImageTrackingModuleTest, CloudAnswersLoadOrRaiseConflicts) {
    ASSERT_FALSE(cameramanPath().empty());
    cloud_testing::CloudSdk sdk;
    auto service = std::make_shared<CloudRecognitionServiceInternal>(sdk, "bad\ntoken", "", "collection",
                                                                     "http://127.0.0.1:9", nullptr);
    auto tracker = std::make_shared<ImageTrackerInternal>(service, trackerConfiguration(),
                                                          std::make_shared<RecordingImageObserver>(trackerEvents));
    module.addTracker(*tracker);
    const std::string bytes = cameramanStream();
    const universal_sdk::Pose pose("[1, 0, 0, 0.25, 0, 1, 0, 0, 0, 0, 1, 2]");
    const auto answer = [&](const std::string& meta) {
        commands->events.clear();
        std::stringstream collection(bytes);
        universal_sdk::CloudRecognitionData data(true, false, pose, collection, meta);
        return module.createDatasetFromStream(*service, data);
    };

    // Nothing tracked: loaded without a conflict, even without a name; one target at most.
    EXPECT_EQ(answer("{}"), nullptr);
    EXPECT_EQ(commands->events.all(), (Strings{"set stream 1 pose x 0.25", "activate 1", "max 1 1"}));
    EXPECT_EQ(answer(R"({"targetInfo": {"name": "cameraman"}})"), nullptr);
    EXPECT_EQ(commands->events.all(),
              (Strings{"deactivate 1", "destroy 1", "set stream 2 pose x 0.25", "activate 2", "max 2 1"}));

    // While the cloud target is tracked: the same name does nothing, another raises a conflict.
    commands->completeActivations();
    ostrel::State skipped = stepWith(3, {});
    module.FalvinIr_onUpdate(skipped);
    ostrel::State step = stepWith(3, {{2, "cameraman"}});
    module.FalvinIr_onUpdate(step);
    EXPECT_EQ(namesOf(module.getTrackingState(*tracker)), Strings{"2 cameraman"});
    EXPECT_EQ(answer(R"({"targetInfo": {"name": "cameraman"}})"), nullptr);
    EXPECT_EQ(answer(R"({"targetInfo": {"name": 17}})"), nullptr);  // not a string: no name
    EXPECT_EQ(commands->events.all(), Strings{});
    auto conflict = answer(R"({"targetInfo": {"name": "poster"}})");
    ASSERT_NE(conflict, nullptr);
    EXPECT_EQ(conflict->currentTargetInformations->getName(), "cameraman");
    EXPECT_EQ(conflict->newTargetInformations->getName(), "poster");
    EXPECT_EQ(conflict->newTargetInformations->getRating(), 3);
    EXPECT_EQ(commands->events.all(), Strings{});
    // Keeping the current target changes nothing; choosing the new one replaces the dataset,
    // from copies of the answer (the answer itself is gone).
    conflict->resolve(conflict->currentTargetInformations);
    EXPECT_EQ(commands->events.all(), Strings{});
    conflict->resolve(conflict->newTargetInformations);
    EXPECT_EQ(commands->events.all(),
              (Strings{"deactivate 2", "destroy 2", "set stream 3 pose x 0.25", "activate 3", "max 3 1"}));

    // The cloud dataset is not among those whose extended tracking stops.
    commands->events.clear();
    tracker->stopExtendedTracking();
    EXPECT_EQ(commands->events.all(), Strings{});

    // A collection that does not load keeps its new id, with no targets.
    commands->completeActivations();
    module.FalvinIr_onUpdate(step);
    commands->events.clear();
    std::stringstream broken("not a collection");
    universal_sdk::CloudRecognitionData data(true, false, pose, broken, R"({"targetInfo": {"name": "cup"}})");
    EXPECT_NE(module.createDatasetFromStream(*service, data), nullptr);
    module.createDatasetAndLoadStreamedDataset("cup", *service, broken, pose);
    EXPECT_EQ(commands->events.all(), (Strings{"deactivate 3", "destroy 3"}));
    EXPECT_EQ(module.getTrackingState(*tracker).frameId, 3);
    EXPECT_TRUE(module.getTrackingState(*tracker).targets.empty());

    // A conflict kept after its service went does nothing.
    auto lone = std::make_shared<CloudRecognitionServiceInternal>(sdk, "bad\ntoken", "", "other", "http://127.0.0.1:9",
                                                                  nullptr);
    std::stringstream kept(bytes);
    universal_sdk::CloudRecognitionData loneData(true, false, pose, kept, R"({"targetInfo": {"name": "lone"}})");
    auto orphan = module.createDatasetFromStream(*lone, loneData);
    ASSERT_NE(orphan, nullptr);
    lone.reset();
    commands->events.clear();
    orphan->resolve(orphan->newTargetInformations);
    EXPECT_EQ(commands->events.all(), Strings{});

    // A conflict kept after the module went does nothing.
    auto late = answer(R"({"targetInfo": {"name": "late"}})");
    module.detachFromEngine();
    commands->events.clear();
    if (late) late->resolve(late->newTargetInformations);
    EXPECT_EQ(commands->events.all(), Strings{});
    module.removeTracker(*tracker);
}

TEST_F(ImageTrackingModuleTest, HdRecognitionAfterFrameSizeChangesAndTheViewMatrix) {
    const auto frameOf = [](int width, const sdk::Matrix4* pose) {
        const sdk::ColorCameraFrameMetadata metadata(60.0f, {width, 480}, sdk::CameraPosition::Back,
                                                     sdk::ColorSpace::YUV_420_NV21, 1);
        return pose ? sdk::ManagedCameraFrame(sdk::CameraFrame(1, 1, metadata, {}, *pose))
                    : sdk::ManagedCameraFrame(sdk::CameraFrame(1, 1, metadata, {}));
    };
    auto frame = frameOf(1280, nullptr);
    module.cameraFrameAvailable(frame);
    EXPECT_EQ(commands->events.all(), Strings{});
    module.cameraFrameSizeChanged({1280, 720});
    module.cameraFrameAvailable(frame);
    module.cameraFrameAvailable(frame);
    EXPECT_EQ(commands->events.all(), Strings{"hd off"});  // no tracker, and only once

    auto tracker = boundTracker("/nowhere.nvc");  // range extension 2
    for (const int width : {1280, 720}) {
        commands->events.clear();
        module.cameraFrameSizeChanged({width, 480});
        auto sized = frameOf(width, nullptr);
        module.cameraFrameAvailable(sized);
        EXPECT_EQ(commands->events.all(), Strings{width > 720 ? "hd on" : "hd off"}) << width;
    }

    EXPECT_EQ(module.getViewMatrix(), sdk::Matrix4());
    sdk::Matrix4 pose;
    pose.translate(1.0f, 2.0f, 3.0f);
    auto posed = frameOf(640, &pose);
    module.cameraFrameAvailable(posed);
    EXPECT_EQ(module.getViewMatrix(), sdk::Matrix4().translate(-1.0f, -2.0f, -3.0f));
    auto unposed = frameOf(640, nullptr);
    module.cameraFrameAvailable(unposed);
    EXPECT_EQ(module.getViewMatrix(), sdk::Matrix4().translate(-1.0f, -2.0f, -3.0f));
    module.removeTracker(*tracker);
}

// An object tracker's observer that keeps nothing.
struct NoObjectReports : sdk::ObjectTrackerObserver {
    void recognizedTarget(sdk::ObjectTarget&) override {}
    void trackedTarget(sdk::ObjectTarget&) override {}
    void lostTarget(sdk::ObjectTarget&) override {}
};

// The product's computer vision service binds a real tracker to the real module and hands the
// tracker its dataset's targets each frame; the bucket gets them.
TEST(ProductComputerVisionServiceTest, BindsImageTrackersToTheImageModule) {
    ASSERT_FALSE(cameramanPath().empty());
    runtime_testing::FakeSdk sdk;
    sdk.worker.setComputerVisionServiceMaker(universal_sdk::computerVisionServiceMaker());
    norvaso::testing::TempDir folder;
    const LoadRoots roots(folder.str());
    auto commands = std::make_shared<RecordingCommands>();
    std::int64_t nextId = 1;
    auto plugin = std::make_shared<sdk::Plugin>("com.norvaso.falvinir");
    plugin->setImageTrackingPluginModule(
        std::make_unique<FalvinIrImageTrackingPluginModule>(commands, [&nextId] { return nextId++; }, folder.str()));
    auto& module = dynamic_cast<FalvinIrImageTrackingPluginModule&>(*plugin->getImageTrackingPluginModule());
    ASSERT_TRUE(sdk.pluginManager.addPlugin(plugin).success);
    ASSERT_TRUE(sdk.serviceManager.registerService(universal_sdk::ServiceIdentifier::ComputerVision));
    sdk.start();
    auto& service = dynamic_cast<universal_sdk::ComputerVisionService&>(
        *sdk.serviceManager.getServiceForName(universal_sdk::ServiceIdentifier::ComputerVision));

    Events events;
    using R = TargetCollectionResourceInternal;
    auto resource = std::make_shared<R>(std::make_shared<FileFetcher>(cameramanPath()), "file://cameraman",
                                        R::OnProgressTriggerState::On, R::OnLoadedTriggerState::On,
                                        R::OnErrorTriggerState::On);
    auto tracker = std::make_shared<ImageTrackerInternal>(resource, trackerConfiguration(),
                                                          std::make_shared<RecordingImageObserver>(events));
    ASSERT_TRUE(service.addImageTracker(*tracker).success);
    EXPECT_EQ(events.all(), Strings{"finished"});
    commands->completeActivations();
    ostrel::State step = stepWith(4, {{1, "cameraman"}});
    module.FalvinIr_onUpdate(step);  // skipped: it follows the activation
    module.FalvinIr_onUpdate(step);
    events.clear();
    service.update();
    EXPECT_EQ(events.all(), (Strings{"begin 4", "recognized cameraman"}));
    const auto& bucket = sdk.getTrackingInterface()->getRecognizedTargetsBucket();
    ASSERT_EQ(bucket.getImageTargets().size(), 0u);  // recognised, not tracked yet
    service.update();
    ASSERT_EQ(bucket.getImageTargets().size(), 1u);
    EXPECT_EQ(bucket.getImageTargets()[0]->getName(), "cameraman");

    // This plug-in has no object module.
    using O = universal_sdk::ObjectTrackerConfigurationInternal;
    universal_sdk::ObjectTrackerInternal other(
        nullptr,
        std::make_shared<O>(O::Enabled::On, O::OnLoadedTriggerState::On, O::OnErrorTriggerState::On,
                            O::OnDisabledTriggerState::On, sdk::ImageRecognitionRangeExtension{2}),
        std::make_shared<NoObjectReports>());
    EXPECT_EQ(service.addObjectTracker(other).error.getCode(), 1111);
    service.removeImageTracker(*tracker);
    EXPECT_EQ(service.getImageTrackerCount(), 0u);
}

// The commands the module sends, made by the real engine's factory: the bounding-box query
// runs at once, the others at the next step, where the activation completes.
TEST(ImageTrackingEngineCommandsTest, TheRealEngineRunsTheModulesCommands) {
    ASSERT_FALSE(cameramanPath().empty());
    norvaso::testing::TempDir folder;
    const LoadRoots roots(folder.str());
    std::shared_ptr<ostrel::DatasetBase> dataset;
    ASSERT_TRUE(ostrel::FalvinIrResourceLoader::loadNVC(cameramanPath(), folder.str(), dataset));
    auto engine = ostrel::FalvinIr3dInterface::createFalvinIr3dService(true);
    universal_sdk::FalvinIrImageTrackingEngineCommands commands(*engine);
    const std::vector<unsigned char> luma(640 * 480, 128);
    const auto step = [&](long id) {
        sdk::ManagedCameraFrame frame(sdk::CameraFrame(
            id, id, {60.0f, {640, 480}, sdk::CameraPosition::Back, sdk::ColorSpace::YUV_420_NV21, 1},
            {sdk::CameraFramePlane(luma.data(), static_cast<unsigned>(luma.size()), 1, 640)}));
        engine->newCameraFrameAvailable(frame);
        engine->processSync();
    };
    step(1);
    EXPECT_TRUE(commands.getBoundingBoxes().empty());
    std::vector<std::string> done;
    commands.setDataset(4, dataset);
    commands.setMaxNumberOfTargets(4, 2);
    commands.changeDatasetPropertiesForTarget(4, ostrel::DatasetProperties{false, true, false, "cameraman", 1});
    commands.setLowPowerMode(false);
    commands.activateDataset(4, [&done](bool success) { done.push_back(success ? "activated" : "refused"); });
    commands.activateDataset(4, [&done](bool success) { done.push_back(success ? "activated" : "refused"); });
    commands.setHDRecognition(false);
    commands.stopExtendedTracking(4);
    EXPECT_EQ(done, Strings{});
    step(2);
    EXPECT_EQ(done, (Strings{"activated", "refused"}));  // active already the second time
    commands.deactivateDataset(4);
    commands.destroyDataset(4);
    step(3);
}

TEST(CloudTargetNameTest, OnlyAStringNameCounts) {
    struct Case {
        const char* meta;
        const char* name;
    };
    for (const Case& c : std::vector<Case>{{R"({"targetInfo": {"name": "cup"}})", "cup"},
                                           {"// a comment\n{\"targetInfo\": {\"name\": \"cup\"}}", "cup"},
                                           {R"({"targetInfo": {"name": 3}})", ""},
                                           {R"({"targetInfo": {"name": null}})", ""},
                                           {R"({"targetInfo": {"name": ["cup"]}})", ""},
                                           {R"({"targetInfo": "cup"})", ""},
                                           {R"({"targetInfo": ["name"]})", ""},
                                           {R"(["targetInfo"])", ""},
                                           {"{}", ""},
                                           {"not json", ""},
                                           {"", ""}}) {
        EXPECT_EQ(universal_sdk::cloudTargetName(c.meta), c.name) << c.meta;
    }
}

}  // namespace norvaso::image_tracking_module_test
