// Dataset commands against the engine's own dataset manager: activation and deactivation with
// the trackers of the id, registration and track modes, the collection settings, target limits,
// extended tracking, streamed (cloud-recognised) datasets, bounding boxes and saving.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "vision/map/datasets/dataset_testing.h"
#include "vision/map/datasets/falvin_ir_resource_loader.h"
#include "vision/service/command_testing.h"

namespace ostrel {
namespace {

using testing::CommandEngine;
using testing::FalvinIr3dServiceAccess;

// The status a command reported, and how often it did.
struct StatusProbe {
    ReturnStatus status;
    int calls = 0;
    StatusCompletion completion() {
        return [this](ReturnStatus reported) {
            status = std::move(reported);
            ++calls;
        };
    }
};

std::shared_ptr<testing::ReportingTracker> trackerOf(CommandEngine& engine, long id, const std::string& name) {
    auto tracker = std::make_shared<testing::ReportingTracker>(name);
    engine.tables().trackers[id].push_back(tracker);
    return tracker;
}

// A run-time image dataset built by the dataset loader from a python3-skimage photograph copied
// into the folder it may read.
std::shared_ptr<DatasetBase> runtimeDataset(const testing::DatasetFolder& folder, const std::string& picture) {
    std::filesystem::copy_file(testing::skimage(picture), folder / picture,
                               std::filesystem::copy_options::overwrite_existing);
    std::shared_ptr<DatasetBase> dataset;
    EXPECT_TRUE(FalvinIrResourceLoader::createNVCFromFile((folder / picture).string(), dataset));
    return dataset;
}

TEST(DatasetCommandTest, ActivationAndDeactivationWithTheTrackersOfTheId) {
    CommandEngine engine;
    FvBaseCommandFactory& factory = engine.factory();
    engine.run(factory.createSetDatasetCommand(1, testing::pictureCollection({"coins.png"})));
    StatusProbe probe;
    engine.run(factory.createActivateDatasetCommand(1, probe.completion()));
    EXPECT_TRUE(probe.status.success);
    EXPECT_TRUE(engine.active(1));

    // Already active: refused before anything else, the trackers keep running.
    auto tracker = trackerOf(engine, 1, "coins_1");
    engine.run(factory.createActivateDatasetCommand(1, probe.completion()));
    EXPECT_FALSE(probe.status.success);
    EXPECT_EQ("Already active dataset for id", probe.status.message);
    EXPECT_TRUE(tracker->isTrackerActive());
    EXPECT_EQ(1u, engine.tables().trackers[1].size());

    // Deactivation stops the trackers whatever the manager answers; they stay in the table.
    engine.run(factory.createDeactivateDatasetCommand(1, probe.completion()));
    EXPECT_TRUE(probe.status.success);
    EXPECT_FALSE(tracker->isTrackerActive());
    tracker->active = true;
    engine.run(factory.createDeactivateDatasetCommand(1, probe.completion()));
    EXPECT_FALSE(probe.status.success);
    EXPECT_EQ("collection to deactivate was not active", probe.status.message);
    EXPECT_FALSE(tracker->isTrackerActive());
    EXPECT_EQ(1u, engine.tables().trackers[1].size());

    // Activation of an inactive dataset stops and drops its trackers; the entry stays.
    tracker->active = true;
    engine.run(factory.createActivateDatasetCommand(1, probe.completion()));
    EXPECT_TRUE(probe.status.success);
    EXPECT_FALSE(tracker->isTrackerActive());
    ASSERT_EQ(1u, engine.tables().trackers.count(1));
    EXPECT_TRUE(engine.tables().trackers[1].empty());
    // An unknown id: the manager's refusal.
    engine.run(factory.createActivateDatasetCommand(77, probe.completion()));
    EXPECT_EQ("active collection not valid", probe.status.message);

    // Destroying leaves the engine's entries of the id alone.
    engine.tables().trackModes[1] = TrackModeImageTarget;
    engine.run(factory.createDestroyDatasetCommand(1, probe.completion()));
    EXPECT_TRUE(probe.status.success);
    EXPECT_FALSE(engine.registered(1));
    EXPECT_EQ(1u, engine.tables().trackers.count(1));
    EXPECT_EQ(TrackModeImageTarget, engine.tables().trackModes[1]);
    engine.run(factory.createDestroyDatasetCommand(1, probe.completion()));
    EXPECT_EQ("collection to destroy was not valid / already deleted", probe.status.message);
    EXPECT_EQ(8, probe.calls);
}

TEST(DatasetCommandTest, RegistrationRecordsTheTrackModeByKindAndModelEdges) {
    testing::DatasetFolder folder;
    CommandEngine engine;
    FvBaseCommandFactory& factory = engine.factory();
    auto plain = std::make_shared<MapCollection>();
    testing::fillCollection(*plain, 1);
    auto hybrid = std::make_shared<MapCollection>();
    testing::fillCollection(*hybrid, 1);
    testing::giveEdgeModel(hybrid->getMapForIndex(0), 4);
    auto images = testing::pictureCollection({"coins.png", "astronaut.png"});
    EXPECT_EQ(5, images->getConfig().maxCandidates) << "a new collection's value 4";

    struct Row {
        long id;
        std::shared_ptr<DatasetBase> dataset;
        TrackMode mode;
    };
    // The manager answers for model edges only for an id it holds target records of (none right
    // after a registration; those of an earlier collection of the id after it was destroyed), and
    // only for a map whose name, as a pattern, matches "*".
    auto wildcard = std::make_shared<MapCollection>();
    testing::fillCollection(*wildcard, 1);
    testing::giveEdgeModel(wildcard->getMapForIndex(0), 4);
    wildcard->getMapForIndex(0).mapName = "*";
    engine.run(factory.createSetDatasetCommand(5, plain));
    engine.run(factory.createChangeDatasetPropertiesForTargetCommand(5, {false, false, false, "*", 1}));
    engine.run(factory.createDestroyDatasetCommand(5));
    const Row rows[] = {
        {1, images, TrackModeImageTarget},
        {2, runtimeDataset(folder, "camera.png"), TrackModeImageTarget},
        {3, plain, TrackModeMap},
        {4, hybrid, TrackModeMap},
        {5, wildcard, TrackModeHybrid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        StatusProbe probe;
        engine.run(factory.createSetDatasetCommand(row.id, row.dataset, probe.completion()));
        EXPECT_TRUE(probe.status.success);
        EXPECT_TRUE(engine.registered(row.id));
        EXPECT_FALSE(engine.active(row.id)) << "registered, not activated";
        EXPECT_EQ(row.mode, engine.tables().trackModes[row.id]);
    }
    // The tracking settings of an image-target collection: values 1, 4 and 9.
    EXPECT_EQ(320, images->getConfig().param1);
    EXPECT_EQ(1, images->getConfig().maxCandidates);
    EXPECT_EQ(384, images->getConfig().param4);

    // A refused registration keeps the mode the id had.
    StatusProbe refused;
    engine.run(factory.createSetDatasetCommand(3, hybrid, refused.completion()));
    EXPECT_FALSE(refused.status.success);
    EXPECT_EQ("Already existing dataset for this id", refused.status.message);
    EXPECT_EQ(TrackModeMap, engine.tables().trackModes[3]);
    engine.run(factory.createSetDatasetCommand(9, std::make_shared<MapCollection>(), refused.completion()));
    EXPECT_EQ("Dataset invalid", refused.status.message);
    EXPECT_EQ(0u, engine.tables().trackModes.count(9));
}

TEST(DatasetCommandTest, MaximumNumberOfTargetsOnlyForDatasetsThatTrackTargets) {
    CommandEngine engine;
    FvBaseCommandFactory& factory = engine.factory();
    auto images = testing::pictureCollection({"coins.png"});
    engine.run(factory.createSetDatasetCommand(1, images));
    struct Row {
        const char* what;
        long id;
        std::optional<TrackMode> mode;
        bool success;
    };
    const Row rows[] = {
        {"image targets", 1, TrackModeImageTarget, true},
        {"no track mode", 1, std::nullopt, false},
        {"instant map", 1, TrackModeInstant, false},
        {"SLAM map", 1, TrackModeSlamDescriptor, false},
        {"generic map", 1, TrackModeGeneric, false},
        {"map collection", 1, TrackModeMap, true},
        {"no dataset", 2, TrackModeImageTarget, false},
    };
    int count = 2;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        engine.tables().trackModes.erase(row.id);
        if (row.mode) engine.tables().trackModes[row.id] = *row.mode;
        const std::int32_t before = images->maxNumberOfTargets;
        StatusProbe probe;
        engine.run(factory.createSetMaxNumberOfTargetsCommand(row.id, ++count, probe.completion()));
        EXPECT_EQ(row.success, probe.status.success);
        EXPECT_EQ("", probe.status.message);
        EXPECT_EQ(row.success && row.id == 1 ? count : before, images->maxNumberOfTargets);
    }
}

TEST(DatasetCommandTest, StopExtendedTrackingDropsTheTrackersAndLetsRecognitionRunAgain) {
    CommandEngine engine;
    FvBaseCommandFactory& factory = engine.factory();
    RecognizerService& recognizer = FalvinIr3dServiceAccess::recognizer(engine.service);
    engine.run(factory.createStartMapCommand(5, TrackModeInstant, [] {}));

    // Without trackers: recognition is not stopped, the map's extended collection is reset.
    auto other = trackerOf(engine, 6, "other");
    StatusProbe probe;
    engine.run(factory.createStopExtendedTrackingCommand(5, probe.completion()));
    EXPECT_TRUE(probe.status.success) << probe.status.message;
    EXPECT_FALSE(recognizer.isStopped());
    EXPECT_TRUE(other->isTrackerActive());

    // With trackers: they end extended tracking and go; recognition runs again afterwards.
    trackerOf(engine, 5, "instant_1");
    trackerOf(engine, 5, "instant_2");
    engine.run(factory.createStopExtendedTrackingCommand(5, probe.completion()));
    EXPECT_TRUE(probe.status.success);
    EXPECT_TRUE(engine.tables().trackers[5].empty());
    EXPECT_FALSE(recognizer.isStopped());
    EXPECT_EQ(1u, engine.tables().trackers[6].size());

    engine.run(factory.createStopExtendedTrackingCommand(42, probe.completion()));
    EXPECT_FALSE(probe.status.success);
    EXPECT_EQ("collection does not exist", probe.status.message);
}

// Only a matched target whose extended flag turns off ends the dataset's extended tracking.
TEST(DatasetCommandTest, PropertyChangesStopExtendedTrackingOnlyWhenItIsSwitchedOff) {
    CommandEngine engine;
    FvBaseCommandFactory& factory = engine.factory();
    engine.run(factory.createSetDatasetCommand(1, testing::pictureCollection({"coins.png", "camera.png"})));
    auto tracker = trackerOf(engine, 1, "coins_1");
    struct Row {
        const char* what;
        DatasetProperties properties;
        bool stops;
    };
    const Row rows[] = {
        {"switched on", {false, true, false, "coins", 1}, false},
        {"no target matches", {false, false, false, "astronaut", 1}, false},
        {"unchanged", {false, true, false, "coins", 1}, false},
        {"another flag", {true, true, false, "c*", 1}, false},
        {"switched off", {false, false, false, "c*", 1}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StatusProbe probe;
        engine.run(factory.createChangeDatasetPropertiesForTargetCommand(1, row.properties, probe.completion()));
        EXPECT_EQ(1, probe.calls);
        EXPECT_EQ(row.stops, engine.tables().trackers[1].empty());
    }
    TargetProperties properties;
    engine.run(factory.createGetPropertiesForTargetCommand(1, "camera", [&](TargetProperties p) { properties = p; }));
    EXPECT_EQ(320, properties.width);
}

TEST(DatasetCommandTest, StreamedDatasets) {
    testing::DatasetFolder folder;
    CommandEngine engine;
    FvBaseCommandFactory& factory = engine.factory();
    const auto pose = [](std::initializer_list<float> values) {
        auto array = std::make_unique<float[]>(12);
        std::copy(values.begin(), values.end(), array.get());
        return array;
    };
    StatusProbe probe;

    // Not an image dataset.
    auto map = std::make_shared<MapCollection>();
    testing::fillCollection(*map, 1);
    engine.run(factory.createSetDatasetFromStreamCommand(1, map, pose({}), probe.completion()));
    EXPECT_FALSE(probe.status.success);
    EXPECT_EQ("Dataset is not a valid NVC", probe.status.message);
    EXPECT_FALSE(engine.registered(1));

    // Without a pose: registered and activated only.
    auto tracked = trackerOf(engine, 9, "other_1");
    engine.run(factory.createSetDatasetFromStreamCommand(2, testing::pictureCollection({"coins.png"}), nullptr,
                                                         probe.completion()));
    EXPECT_TRUE(probe.status.success);
    EXPECT_TRUE(engine.active(2));
    EXPECT_TRUE(tracked->isTrackerActive());
    EXPECT_TRUE(FalvinIr3dServiceAccess::pendingPoses(engine.service).empty());
    // Registered already: the manager's refusal.
    engine.run(factory.createSetDatasetFromStreamCommand(2, testing::pictureCollection({"coins.png"}), nullptr,
                                                         probe.completion()));
    EXPECT_EQ("Already existing dataset for this id", probe.status.message);

    // Two targets: fails, left registered and active; nothing reset.
    engine.run(factory.createSetDatasetFromStreamCommand(3, testing::pictureCollection({"coins.png", "camera.png"}),
                                                         pose({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2}),
                                                         probe.completion()));
    EXPECT_FALSE(probe.status.success);
    EXPECT_TRUE(engine.active(3));
    EXPECT_EQ(1u, engine.tables().trackers[9].size());
    // A run-time dataset holds no collection model: the same.
    engine.run(factory.createSetDatasetFromStreamCommand(4, runtimeDataset(folder, "coins.png"),
                                                         pose({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2}),
                                                         probe.completion()));
    EXPECT_FALSE(probe.status.success);
    EXPECT_TRUE(engine.active(4));
    EXPECT_TRUE(FalvinIr3dServiceAccess::pendingPoses(engine.service).empty());

    // One target with a pose: tracking is reset and a tracker starts at the pose, the rows made
    // orthonormal (here twice a rotation about z).
    auto one = testing::pictureCollection({"astronaut.png"});
    engine.run(factory.createSetDatasetFromStreamCommand(5, one, pose({0, -2, 0, 0.5f, 2, 0, 0, -0.25f, 0, 0, 2, 3}),
                                                         probe.completion()));
    EXPECT_TRUE(probe.status.success);
    EXPECT_TRUE(engine.active(5));
    EXPECT_TRUE(engine.tables().trackers.empty()) << "the inner reset dropped every tracker";
    EXPECT_EQ(1, one->getConfig().maxCandidates);
    EXPECT_EQ(384, one->getConfig().param4);
    std::vector<TooN::SE3<float>> started = FalvinIr3dServiceAccess::pendingPoses(engine.service);
    ASSERT_EQ(1u, started.size());
    const TooN::Matrix<3, 3, float> r = started[0].get_rotation().get_matrix();
    EXPECT_FLOAT_EQ(-1.0f, r(0, 1));
    EXPECT_FLOAT_EQ(1.0f, r(1, 0));
    EXPECT_FLOAT_EQ(1.0f, r(2, 2));
    EXPECT_FLOAT_EQ(0.5f, started[0].get_translation()[0]);
    EXPECT_FLOAT_EQ(3.0f, started[0].get_translation()[2]);

    // Left-handed rows (a mirrored z) and a degenerate matrix start at the identity.
    engine.run(factory.createSetDatasetFromStreamCommand(6, testing::pictureCollection({"camera.png"}),
                                                         pose({1, 0, 0, 4, 0, 1, 0, 5, 0, 0, -1, 6}),
                                                         probe.completion()));
    engine.run(factory.createSetDatasetFromStreamCommand(7, testing::pictureCollection({"camera.png"}),
                                                         pose({0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6}),
                                                         probe.completion()));
    started = FalvinIr3dServiceAccess::pendingPoses(engine.service);
    ASSERT_EQ(3u, started.size());
    for (std::size_t i = 1; i < 3; ++i) {
        const TooN::Vector<6, float> log = started[i].ln();
        EXPECT_EQ(0.0f, log * log);
    }
}

// Boxes from the processed frame come back in camera-frame pixels, truncated.
TEST(DatasetCommandTest, BoundingBoxesScaledToTheCameraFrame) {
    struct Row {
        float ratio;
        norvaso::sdk::Rectangle<int> expected;  // of {10, 20, 30, -10}
        int unit;                               // of 1
    };
    const Row rows[] = {
        {0.5f, {20, 40, 60, -20}, 2},
        {0.75f, {13, 26, 40, -13}, 1},  // 10 x 1.3333334 = 13.33, toward zero
        {1.0f, {10, 20, 30, -10}, 1},
        // A frame never set up: held inside the int range instead of an undefined conversion.
        {0.0f,
         {std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
          std::numeric_limits<int>::min()},
         std::numeric_limits<int>::max()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ratio);
        CommandEngine engine;
        std::map<std::string, norvaso::sdk::Rectangle<int>> boxes{{"stale", {}}};
        engine.run(engine.factory().createGetBoundingBoxesCommand([&](auto b) { boxes = std::move(b); }));
        EXPECT_TRUE(boxes.empty()) << "no trackers";

        const norvaso::sdk::Rectangle<int> box{10, 20, 30, -10};
        engine.tables().trackers[2] = {
            std::make_shared<testing::BoxAndCloudTracker>("b", norvaso::sdk::Rectangle<int>{1, 1, 1, 1})};
        engine.tables().trackers[1] = {std::make_shared<testing::BoxAndCloudTracker>("a", box),
                                       std::make_shared<testing::BoxAndCloudTracker>("b", box)};
        FalvinIr3dServiceAccess::setFrameScaleRatio(engine.service, row.ratio);
        engine.run(engine.factory().createGetBoundingBoxesCommand([&](auto b) { boxes = std::move(b); }));
        ASSERT_EQ(2u, boxes.size());
        EXPECT_EQ(row.expected, boxes["a"]);
        EXPECT_EQ((norvaso::sdk::Rectangle<int>{row.unit, row.unit, row.unit, row.unit}), boxes["b"])
            << "the later dataset's tracker of the same name wins";
    }
}

TEST(DatasetCommandTest, SavedMapCollectionsReadBackAndStayInTheSaveFolder) {
    testing::DatasetFolder folder;
    CommandEngine engine;
    FvBaseCommandFactory& factory = engine.factory();
    auto collection = std::make_shared<MapCollection>();
    testing::fillCollection(*collection, 1);
    engine.run(factory.createSetDatasetCommand(1, collection));

    StatusProbe probe;
    engine.run(factory.createSaveDatasetCommand(1, folder.saved("room.nvo").string(), probe.completion()));
    EXPECT_TRUE(probe.status.success);
    EXPECT_EQ("", probe.status.message);
    std::shared_ptr<DatasetBase> loaded;
    ASSERT_TRUE(FalvinIrResourceLoader::loadMapCollection(folder.saved("room.nvo").string(), loaded));
    const auto read = std::dynamic_pointer_cast<MapCollection>(loaded);
    ASSERT_TRUE(read);
    ASSERT_EQ(1u, read->size());
    EXPECT_EQ(collection->getMapForIndex(0).getPoints().size(), read->getMapForIndex(0).getPoints().size());

    // Outside the save folder, an unknown id, a map without points: nothing written.
    engine.run(factory.createSaveDatasetCommand(1, (folder / "outside.nvo").string(), probe.completion()));
    EXPECT_FALSE(probe.status.success);
    EXPECT_FALSE(std::filesystem::exists(folder / "outside.nvo"));
    engine.run(factory.createSaveDatasetCommand(1, folder.saved("../escape.nvo").string(), probe.completion()));
    EXPECT_FALSE(probe.status.success);
    EXPECT_FALSE(std::filesystem::exists(folder / "escape.nvo"));
    engine.run(factory.createSaveDatasetCommand(8, folder.saved("none.nvo").string(), probe.completion()));
    EXPECT_FALSE(probe.status.success);
    engine.run(factory.createStartMapCommand(2, TrackModeInstant, [] {}));
    engine.run(factory.createSaveDatasetCommand(2, folder.saved("empty.nvo").string(), probe.completion()));
    EXPECT_FALSE(probe.status.success);
    EXPECT_EQ("", probe.status.message);
}

}  // namespace
}  // namespace ostrel
