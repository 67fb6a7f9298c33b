// The object tracking module with recorded engine commands and map collection loaders held
// open: background loads and their errors, dataset switching and removal, recognition types,
// alignment poses, per-tracker states, and release while loads run.
#include "sdk/plugins/falvin_ir_object_tracking_plugin_module.h"

#include <gtest/gtest.h>

#include <atomic>

#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/plugins/computer_vision_service_types.h"
#include "sdk/plugins/object_tracking_testing.h"
#include "sdk/plugins/falvin_ir_object_tracking_engine_commands.h"
#include "sdk/runtime/testing/fake_sdk.h"
#include "vision/map/collection/map_collection_file.h"
#include "vision/base/free_image_test_user.h"
#include "vision/map/datasets/dataset_testing.h"
#include "vision/service/falvin_ir3d_interface.h"

namespace norvaso::object_tracking_module_test {

using namespace object_tracking_testing;
using universal_sdk::FalvinIrObjectTrackingPluginModule;

// A module over recorded commands and held loaders, with trackers on null resources (their
// loads are started by calling createDataset) unless a test gives one.
struct ModuleRig {
    ModuleRig()
        : commands(std::make_shared<RecordingObjectCommands>()),
          gate(std::make_shared<HeldLoader::Gate>()),
          observer(std::make_shared<RecordingObjectObserver>(trackerEvents)) {
        gate->trace = &commands->events;
        module = std::make_unique<FalvinIrObjectTrackingPluginModule>(
            commands, [this] { return nextId++; }, [this] { return hybridSupported.load(); },
            [gate = gate] { return std::make_unique<HeldLoader>(gate); });
    }
    ~ModuleRig() {
        // Lets held loads end so that no loader thread outlives the test.
        gate->release(true);
        module.reset();
        trackers.clear();
        gate->waitFinished(gate->started);
    }

    ObjectTrackerInternal& newTracker(std::shared_ptr<universal_sdk::TargetCollectionResourceInternal> resource = nullptr) {
        trackers.push_back(std::make_shared<ObjectTrackerInternal>(std::move(resource), objectTrackerConfiguration(), observer));
        return *trackers.back();
    }
    ObjectTrackerInternal& boundTracker() {
        ObjectTrackerInternal& tracker = newTracker();
        module->addTracker(tracker);
        return tracker;
    }
    // createDataset for the tracker, its completion recorded as "done ok" or "done <error>".
    void load(ObjectTrackerInternal& tracker, const std::string& path = "/maps/box.nvo") {
        module->createDataset(tracker, path, [this](sdk::CallStatus status) {
            completions.record(status.success ? "done ok" : "done " + objectErrorText(status.error));
        });
    }
    // Loads the tracker's dataset and lets it arrive: its id.
    void loadAndFinish(ObjectTrackerInternal& tracker) {
        const int started = gate->started;
        load(tracker);
        releaseAndWait(started + 1, false);
    }
    void releaseAndWait(int loads, bool fail, bool hybrid = false) {
        gate->release(fail, hybrid);
        ASSERT_TRUE(gate->waitFinished(loads));
        std::lock_guard lock(gate->mutex);
        gate->released = false;
    }
    std::size_t targetsOf(ObjectTrackerInternal& tracker) const {
        return module->getTrackingState(tracker).targets.size();
    }

    std::shared_ptr<RecordingObjectCommands> commands;
    std::shared_ptr<HeldLoader::Gate> gate;
    std::atomic<std::int64_t> nextId{5};
    std::atomic<bool> hybridSupported{false};
    Events trackerEvents;
    Events completions;
    std::shared_ptr<RecordingObjectObserver> observer;
    std::vector<std::shared_ptr<ObjectTrackerInternal>> trackers;
    std::unique_ptr<FalvinIrObjectTrackingPluginModule> module;
};

TEST(ObjectTrackingModuleTest, IdentifierAndEnabling) {
    ModuleRig rig;
    EXPECT_EQ(rig.module->getIdentifier(), "com.norvaso.falvinir_object_tracking_module");
    EXPECT_FALSE(rig.module->isEnabled());
    rig.module->resume(0);
    EXPECT_TRUE(rig.module->isEnabled());

    ModuleRig other;
    other.boundTracker();
    EXPECT_TRUE(other.module->isEnabled());
}

TEST(ObjectTrackingModuleTest, ADatasetLoadsInTheBackgroundAndIsSwitchedOnThroughTheTracker) {
    ModuleRig rig;
    auto fetcher = std::make_shared<ObjectCollectionFetcher>();
    ObjectTrackerInternal& tracker = rig.newTracker(objectResourceOn(fetcher));
    tracker.setExtendedTargets({"box"});
    rig.module->addTracker(tracker);  // the resource answers at once: the load starts
    EXPECT_EQ(rig.commands->events.all(), (Strings{"load /cache/box.nvo"}));
    EXPECT_EQ(rig.trackerEvents.all(), Strings{});
    rig.releaseAndWait(1, false);
    EXPECT_EQ(rig.commands->events.all(),
              (Strings{"load /cache/box.nvo", "set 5", "max 5 1", "properties 5 box extended on type 1",
                       "low power off", "activate 5"}));
    EXPECT_EQ(rig.trackerEvents.all(), Strings{"finished"});

    // Each step's state is the tracker's objects only.
    rig.module->FalvinIr_onUpdate(
        *std::make_unique<ostrel::State>(engineStep(4, {{5, engineObject("box", 0, true)}, {6, engineObject("cup", 0, true)}})));
    const universal_sdk::ObjectState state = rig.module->getTrackingState(tracker);
    EXPECT_EQ(state.frameId, 4);
    ASSERT_EQ(state.targets.size(), 1u);
    EXPECT_EQ(state.targets[0].targetName, "box");
    ObjectTrackerInternal& unloaded = rig.boundTracker();
    EXPECT_EQ(rig.module->getTrackingState(unloaded).frameId, -1);
}

TEST(ObjectTrackingModuleTest, LoadFailuresAndHybridMapsGiveError1002) {
    ModuleRig rig;
    ObjectTrackerInternal& tracker = rig.boundTracker();
    rig.load(tracker, "/maps/missing.nvo");
    rig.releaseAndWait(1, true);
    EXPECT_EQ(rig.completions.all(),
              Strings{"done 1002 com.norvaso.computer_vision_interface 'Unable to create dataset from given target "
                      "collection resource '/maps/missing.nvo'.' over 1002 com.norvaso.computer_vision_interface "
                      "'Unable to create input stream from path '/maps/missing.nvo'.'"});

    // A hybrid map while the rendering API cannot track edges: no id is drawn.
    rig.completions.clear();
    rig.load(tracker);
    rig.releaseAndWait(2, false, true);
    EXPECT_EQ(rig.completions.all(),
              Strings{"done 1002 com.norvaso.computer_vision_interface 'The given target collection resource contains "
                      "a hybrid map. Hybrid maps are not currently supported on the rendering API you've chosen.'"});
    EXPECT_EQ(rig.nextId, 5);

    // Once it can, the hybrid map is set like any other.
    rig.completions.clear();
    rig.hybridSupported = true;
    rig.load(tracker);
    rig.releaseAndWait(3, false, true);
    EXPECT_EQ(rig.completions.all(), Strings{"done ok"});
    EXPECT_EQ(rig.commands->events.all().back(), "set 5");
}

TEST(ObjectTrackingModuleTest, EveryCreateDatasetRunsALoaderAndTheFirstIdStays) {
    ModuleRig rig;
    ObjectTrackerInternal& tracker = rig.boundTracker();
    rig.load(tracker);
    rig.load(tracker);
    EXPECT_EQ(rig.gate->started, 2);
    rig.releaseAndWait(2, false);
    EXPECT_EQ(rig.completions.all(), (Strings{"done ok", "done ok"}));
    // Two ids drawn, the first kept for both datasets.
    EXPECT_EQ(rig.nextId, 7);
    const Strings commands = rig.commands->events.all();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "set 5"), 2);
}

TEST(ObjectTrackingModuleTest, ALoadEndingAfterRemovalIsDropped) {
    ModuleRig rig;
    ObjectTrackerInternal& tracker = rig.boundTracker();
    rig.load(tracker);
    rig.module->removeTracker(tracker);
    rig.releaseAndWait(1, false);
    EXPECT_EQ(rig.completions.all(), Strings{});
    EXPECT_EQ(rig.commands->events.all(), Strings{"load /maps/box.nvo"});
    EXPECT_EQ(rig.module->getTrackingState(tracker).frameId, -1);
}

TEST(ObjectTrackingModuleTest, RemovalSwitchesOffEmptiesTheStateResetsAndDestroys) {
    ModuleRig rig;
    ObjectTrackerInternal& tracker = rig.boundTracker();
    rig.loadAndFinish(tracker);
    rig.module->changeDatasetState(tracker, true);
    rig.module->FalvinIr_onUpdate(*std::make_unique<ostrel::State>(engineStep(1, {{5, engineObject("box", 0, true)}})));
    rig.commands->events.clear();
    rig.commands->onCommand = [&](const std::string&) {
        rig.commands->events.record("  targets " + std::to_string(rig.targetsOf(tracker)));
    };
    rig.module->removeTracker(tracker);
    rig.commands->onCommand = nullptr;
    EXPECT_EQ(rig.commands->events.all(),
              (Strings{"deactivate 5", "  targets 1", "reset", "  targets 0", "destroy 5", "  targets 0"}));
    // Gone: nothing more to switch or destroy.
    rig.commands->events.clear();
    rig.module->changeDatasetState(tracker, true);
    rig.module->destroyDataset(tracker);
    EXPECT_EQ(rig.commands->events.all(), Strings{});
}

TEST(ObjectTrackingModuleTest, ExtendedTargetsReachOnlyTheLiveDataset) {
    ModuleRig rig;
    ObjectTrackerInternal& tracker = rig.boundTracker();
    rig.loadAndFinish(tracker);
    rig.module->changeDatasetState(tracker, true);
    rig.module->changeDatasetState(tracker, false);
    rig.module->destroyDataset(tracker);
    // Made again under a new id: the world's changes go to that id, not to the destroyed one.
    rig.loadAndFinish(tracker);
    rig.module->changeDatasetState(tracker, true);
    rig.commands->events.clear();
    tracker.setExtendedTargets({"box"});
    EXPECT_EQ(rig.commands->events.all(), Strings{"properties 6 box extended on type 1"});

    rig.commands->events.clear();
    rig.module->stopExtendedTracking();
    EXPECT_EQ(rig.commands->events.all(), Strings{"stop extended 6"});
}

TEST(ObjectTrackingModuleTest, RecognitionTypeChanges) {
    ModuleRig rig;
    ObjectTrackerInternal& tracker = rig.boundTracker();
    const auto change = [&](int type) {
        tracker.changeRecognitionType("box", sdk::ObjectTrackerRecognitionType{type}, [&](sdk::CallStatus status) {
            rig.completions.record(status.success ? "done ok" : "done " + objectErrorText(status.error));
        });
    };
    change(1);  // no dataset yet: refused at once
    EXPECT_EQ(rig.completions.all(), Strings{"done 1007 com.norvaso.computer_vision_interface 'Unable to find the "
                                             "dataset for the selected object tracker'"});
    EXPECT_TRUE(rig.commands->propertyCompletions.empty());

    rig.loadAndFinish(tracker);
    rig.commands->events.clear();
    rig.completions.clear();
    for (int type : {0, 1, 2, 7, -3}) change(type);
    EXPECT_EQ(rig.commands->events.all(),
              (Strings{"properties 5 box extended off type 0", "properties 5 box extended off type 1",
                       "properties 5 box extended off type 1", "properties 5 box extended off type 1",
                       "properties 5 box extended off type 1"}));
    EXPECT_EQ(rig.completions.all(), Strings{});  // only once the engine has applied them
    rig.commands->completePropertyChanges(true);
    EXPECT_EQ(rig.completions.count(), 5u);

    rig.completions.clear();
    change(0);
    rig.module.reset();  // the engine's answer may come after the module is gone
    rig.commands->completePropertyChanges(false);
    EXPECT_EQ(rig.completions.all(), Strings{"done 1006 com.norvaso.computer_vision_interface 'Unable to change the "
                                             "recognition type for the target box'"});
}

TEST(ObjectTrackingModuleTest, AlignmentPosesReachTheEngineWithoutADataset) {
    ModuleRig rig;
    ObjectTrackerInternal& tracker = rig.boundTracker();
    tracker.updateAlignmentPose(sdk::Matrix4().translate(1, -2, 3));
    EXPECT_EQ(rig.commands->events.all(), Strings{"alignment 1 -2 3"});
}

TEST(ObjectTrackingModuleTest, ReleaseCancelsRunningLoadsAndNothingArrivesAfterIt) {
    ModuleRig rig;
    ObjectTrackerInternal& tracker = rig.boundTracker();
    rig.load(tracker);
    rig.load(tracker);
    rig.module.reset();
    rig.gate->release(false);
    ASSERT_TRUE(rig.gate->waitFinished(2));
    EXPECT_EQ(rig.completions.all(), Strings{});
    EXPECT_EQ(rig.commands->events.all(), (Strings{"load /maps/box.nvo", "load /maps/box.nvo"}));
    // The handlers the tracker keeps do nothing now.
    tracker.setEnabled(false);
    tracker.updateAlignmentPose(sdk::Matrix4());
    EXPECT_EQ(rig.commands->events.count(), 2u);
}

TEST(ObjectTrackingModuleTest, LoadsRacingRemovalNeverReachARemovedTracker) {
    // Loads end on their threads while the tracker is removed: either the dataset was made
    // before the removal and is torn down by it, or the result is dropped.
    for (int round = 0; round < 20; ++round) {
        ModuleRig rig;
        ObjectTrackerInternal& tracker = rig.boundTracker();
        rig.load(tracker);
        std::thread releaser([&] { rig.gate->release(false); });
        rig.module->removeTracker(tracker);
        releaser.join();
        ASSERT_TRUE(rig.gate->waitFinished(1));
        const Strings commands = rig.commands->events.all();
        const bool made = std::find(commands.begin(), commands.end(), "set 5") != commands.end();
        const bool destroyed = std::find(commands.begin(), commands.end(), "destroy 5") != commands.end();
        EXPECT_EQ(made, destroyed) << round;
        // The tracker may be released now: nothing refers to it any more.
        rig.trackers.clear();
        EXPECT_EQ(rig.commands->events.all(), commands);
    }
}

// The product's computer vision service binds an object tracker to the object module and hands
// it its dataset's objects each frame; the bucket gets the tracked ones with the camera's view.
TEST(ProductComputerVisionServiceTest, BindsObjectTrackersToTheObjectModule) {
    runtime_testing::FakeSdk sdk;
    sdk.worker.setComputerVisionServiceMaker(universal_sdk::computerVisionServiceMaker());
    auto commands = std::make_shared<RecordingObjectCommands>();
    auto gate = std::make_shared<HeldLoader::Gate>();
    std::int64_t nextId = 1;
    auto plugin = std::make_shared<sdk::Plugin>("com.norvaso.falvinir");
    plugin->setObjectTrackingPluginModule(std::make_unique<FalvinIrObjectTrackingPluginModule>(
        commands, [&nextId] { return nextId++; }, [] { return false; },
        [gate] { return std::make_unique<HeldLoader>(gate); }));
    auto& module = dynamic_cast<FalvinIrObjectTrackingPluginModule&>(*plugin->getObjectTrackingPluginModule());
    ASSERT_TRUE(sdk.pluginManager.addPlugin(plugin).success);
    ASSERT_TRUE(sdk.serviceManager.registerService(universal_sdk::ServiceIdentifier::ComputerVision));
    sdk.start();
    auto& service = dynamic_cast<universal_sdk::ComputerVisionService&>(
        *sdk.serviceManager.getServiceForName(universal_sdk::ServiceIdentifier::ComputerVision));

    Events events;
    auto tracker = std::make_shared<ObjectTrackerInternal>(objectResourceOn(std::make_shared<ObjectCollectionFetcher>()),
                                                           objectTrackerConfiguration(),
                                                           std::make_shared<RecordingObjectObserver>(events));
    ASSERT_TRUE(service.addObjectTracker(*tracker).success);
    gate->release(false);
    ASSERT_TRUE(gate->waitFinished(1));
    EXPECT_EQ(events.all(), Strings{"finished"});

    const sdk::ColorCameraFrameMetadata metadata(60.0f, {640, 480}, sdk::CameraPosition::Back,
                                                 sdk::ColorSpace::YUV_420_NV21, 1);
    auto posed = sdk::ManagedCameraFrame(sdk::CameraFrame(1, 1, metadata, {}, sdk::Matrix4().translate(1, 2, 3)));
    module.cameraFrameAvailable(posed);
    ostrel::State step = engineStep(4, {{1, engineObject("box", 0, true)}, {1, engineObject("cup", 0, false)}});
    module.FalvinIr_onUpdate(step);
    events.clear();
    service.update();
    EXPECT_EQ(events.all(), (Strings{"begin 4", "recognized box"}));
    const auto& bucket = sdk.getTrackingInterface()->getRecognizedTargetsBucket();
    EXPECT_EQ(bucket.getObjectTargets().size(), 0u);  // recognised, not tracked yet
    service.update();
    ASSERT_EQ(bucket.getObjectTargets().size(), 1u);
    EXPECT_EQ(bucket.getObjectTargets()[0]->getName(), "box");
    EXPECT_EQ(bucket.getViewMatrix(), sdk::Matrix4().translate(-1, -2, -3));

    service.removeObjectTracker(*tracker);
    EXPECT_EQ(service.getObjectTrackerCount(), 0u);
    EXPECT_EQ(commands->events.all().back(), "destroy 1");
}

// The module over the real engine and the real loader: a map collection file loads in the
// background into an engine dataset that the engine runs the tracker's commands on; a cut-off
// copy and a hybrid map fail with the tracker's and the module's errors.
TEST(ObjectTrackingEngineTest, MapCollectionFilesLoadInTheBackgroundIntoTheRealEngine) {
    namespace fs = std::filesystem;
    const ostrel::testing::FreeImageUser imageLibrary;  // the engine encodes pictures with it
    const ostrel::testing::DatasetFolder folder;
    const auto write = [&folder](const std::string& name, bool hybrid) {
        ostrel::MapCollection collection;
        ostrel::testing::fillCollection(collection, 1);
        if (hybrid) ostrel::testing::giveEdgeModel(collection[0], 4);
        const std::string path = (folder / name).string();
        EXPECT_TRUE(ostrel::writeMapCollectionFile(collection, path));
        return path;
    };
    const std::string box = write("box.nvo", false);
    const std::string hybrid = write("hybrid.nvo", true);
    const std::string truncated = (folder / "truncated.nvo").string();
    fs::copy_file(box, truncated);
    fs::resize_file(truncated, fs::file_size(box) / 2);

    auto engine = ostrel::FalvinIr3dInterface::createFalvinIr3dService(true);
    std::int64_t nextId = 1;
    auto module = std::make_unique<FalvinIrObjectTrackingPluginModule>(
        std::make_shared<universal_sdk::FalvinIrObjectTrackingEngineCommands>(*engine), [&nextId] { return nextId++; },
        [] { return false; }, [] { return std::make_unique<universal_sdk::FalvinIrObjectMapCollectionLoader>(); });
    const std::vector<unsigned char> luma(640 * 480, 128);
    const auto step = [&](long id) {
        sdk::ManagedCameraFrame frame(sdk::CameraFrame(
            id, id, {60.0f, {640, 480}, sdk::CameraPosition::Back, sdk::ColorSpace::YUV_420_NV21, 1},
            {sdk::CameraFramePlane(luma.data(), static_cast<unsigned>(luma.size()), 1, 640)}));
        engine->newCameraFrameAvailable(frame);
        engine->processSync();
    };

    Events events;
    auto observer = std::make_shared<RecordingObjectObserver>(events);
    std::vector<std::shared_ptr<ObjectTrackerInternal>> trackers;
    const auto trackerOn = [&](const std::string& path) -> ObjectTrackerInternal& {
        auto fetcher = std::make_shared<ObjectCollectionFetcher>();
        fetcher->path = path;
        trackers.push_back(std::make_shared<ObjectTrackerInternal>(objectResourceOn(fetcher), objectTrackerConfiguration(), observer));
        module->addTracker(*trackers.back());
        return *trackers.back();
    };

    ObjectTrackerInternal& tracker = trackerOn(box);
    EXPECT_EQ(events.waitFor(1), Strings{"finished"});
    Strings changes;
    tracker.changeRecognitionType("map0", sdk::ObjectTrackerRecognitionType::Recognition,
                                  [&changes](sdk::CallStatus status) { changes.push_back(status.success ? "ok" : "refused"); });
    tracker.updateAlignmentPose(sdk::Matrix4().translate(0, 0, -1));
    step(1);
    EXPECT_EQ(changes, Strings{"ok"});

    events.clear();
    trackerOn(truncated);
    const std::string cut = "failed 1002 com.norvaso.object_tracker 'The associated object target collection failed "
                            "extraction' over 1002 com.norvaso.computer_vision_interface 'Unable to create dataset from "
                            "given target collection resource '" + truncated + "'.' over ";
    const Strings failed = events.waitFor(1);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].substr(0, cut.size()), cut);

    events.clear();
    trackerOn(hybrid);
    EXPECT_EQ(events.waitFor(1),
              Strings{"failed 1002 com.norvaso.object_tracker 'The associated object target collection failed extraction' "
                      "over 1002 com.norvaso.computer_vision_interface 'The given target collection resource contains a "
                      "hybrid map. Hybrid maps are not currently supported on the rendering API you've chosen.'"});

    for (const auto& bound : trackers) module->removeTracker(*bound);
    step(2);
    module.reset();  // before the engine it sends to
}

}  // namespace norvaso::object_tracking_module_test
