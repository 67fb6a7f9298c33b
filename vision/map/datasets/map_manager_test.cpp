#include "vision/map/datasets/map_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "vision/base/free_image_for_the_run.h"
#include "vision/map/container/map_access.h"
#include "vision/map/datasets/dataset_testing.h"
#include "vision/recognition/runtime/nvmt_classification.h"

namespace ostrel {
namespace {

// A good map collection with one measured map per name.
std::shared_ptr<MapCollection> collectionOf(const std::vector<std::string>& names) {
    auto collection = std::make_shared<MapCollection>();
    testing::fillCollection(*collection, static_cast<int>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) (*collection)[static_cast<int>(i)].mapName = names[i];
    return collection;
}

std::shared_ptr<NVC> imageTargets() {
    std::istringstream tar(testing::imageTargetCollectionTar());
    auto collection = std::make_shared<NVC>();
    collection->configure(CCfg());
    tar >> *collection;
    EXPECT_TRUE(collection->isGood());
    return collection;
}

std::shared_ptr<NVMTClassification> runtimeTargets(const std::vector<std::string>& names) {
    auto dataset = std::make_shared<NVMTClassification>(false);
    for (const std::string& name : names) dataset->entries.emplace_back().model->name = name;
    return dataset;
}

DatasetProperties request(const std::string& pattern, bool extended, bool colorInvariant = false,
                          std::int32_t recognitionType = 1) {
    return {colorInvariant, extended, false, pattern, recognitionType};
}

void expectStatus(const ActiveDatasetsStatus& status, bool extended, bool colorInvariant, bool hybrid) {
    EXPECT_EQ(status.anyExtended, extended);
    EXPECT_EQ(status.anyColorInvariant, colorInvariant);
    EXPECT_EQ(status.anyHybrid, hybrid);
}

TEST(MapManagerTest, EveryFailureHasItsMessage) {
    MapManager manager;
    std::vector<std::pair<bool, bool>> done;
    const auto record = [&](bool matched, bool changed) { done.emplace_back(matched, changed); };
    ASSERT_TRUE(manager.setCollection(1, collectionOf({"a", "b"})).success);
    ASSERT_TRUE(manager.setCollection(3, collectionOf({"c"})).success);

    struct Row {
        const char* what;
        std::function<ReturnStatus()> call;
        bool success;
        const char* message;
    } rows[] = {
        {"id in use, even with an invalid dataset", [&] { return manager.setCollection(1, nullptr); }, false,
         "Already existing dataset for this id"},
        {"no dataset", [&] { return manager.setCollection(2, nullptr); }, false, "Dataset invalid"},
        {"dataset not good", [&] { return manager.setCollection(2, std::make_shared<MapCollection>()); }, false,
         "Dataset invalid"},
        {"activate unknown", [&] { return manager.activateDataset(9); }, false, "active collection not valid"},
        {"activate", [&] { return manager.activateDataset(1); }, true, ""},
        {"activate twice", [&] { return manager.activateDataset(1); }, false, "Already active dataset for id"},
        {"deactivate inactive", [&] { return manager.deactivateDataset(3); }, false,
         "collection to deactivate was not active"},
        {"destroy unknown", [&] { return manager.destroyDataset(9); }, false,
         "collection to destroy was not valid / already deleted"},
        {"properties of unknown", [&] { return manager.changeDatasetPropertiesForDataset(9, request("*", true), record); },
         false, "collection does not exist"},
        {"alignment on two maps",
         [&] { return manager.changeDatasetPropertiesForDataset(1, request("*", false, false, 0), record); }, false,
         "if alignment initializer is used mapcollection size has to be 1"},
        {"no target matches", [&] { return manager.changeDatasetPropertiesForDataset(1, request("z*", true), record); },
         false, "target in the collection doesn't exist"},
        {"reset unknown", [&] { return manager.resetActiveMap(9); }, false, "collection does not exist"},
        {"reset without properties", [&] { return manager.resetActiveMap(1); }, false, "collection not extended"},
        {"alignment on one map",
         [&] { return manager.changeDatasetPropertiesForDataset(3, request("*", false, false, 0), record); }, true, ""},
        {"reset without extended collection", [&] { return manager.resetActiveMap(3); }, false, ""},
        {"destroy active", [&] { return manager.destroyDataset(1); }, true, ""},
        {"destroy twice", [&] { return manager.destroyDataset(1); }, false,
         "collection to destroy was not valid / already deleted"},
    };
    for (const Row& row : rows) {
        const ReturnStatus status = row.call();
        EXPECT_EQ(status.success, row.success) << row.what;
        EXPECT_EQ(status.message, row.message) << row.what;
    }
    // Failed property changes still report, with nothing matched or changed.
    EXPECT_EQ(done, (std::vector<std::pair<bool, bool>>{{false, false}, {false, false}, {false, false}, {true, false}}));
    EXPECT_TRUE(manager.getActiveDatasets().empty());
}

TEST(MapManagerTest, FlagsFollowActivationAndPropertyChanges) {
    MapManager manager;
    auto object = collectionOf({"plain", "edgy"});
    testing::giveEdgeModel((*object)[1], 2);
    ASSERT_TRUE(manager.setCollection(1, object).success);
    ASSERT_TRUE(manager.setCollection(2, imageTargets()).success);
    EXPECT_FALSE(manager.isDatasetHybrid(1, "edgy"));  // no property record yet

    ASSERT_TRUE(manager.activateDataset(1).success);
    expectStatus(manager.getActiveDatasetsStatus(), false, false, false);
    ASSERT_TRUE(manager.changeDatasetPropertiesForDataset(1, request("*", true)).success);
    expectStatus(manager.getActiveDatasetsStatus(), true, false, true);
    EXPECT_TRUE(manager.isDatasetHybrid(1, "edgy"));
    EXPECT_FALSE(manager.isDatasetHybrid(1, "plain"));

    // A change to an inactive dataset counts once it is activated.
    ASSERT_TRUE(manager.changeDatasetPropertiesForDataset(2, request("coins", false, true)).success);
    expectStatus(manager.getActiveDatasetsStatus(), true, false, true);
    ASSERT_TRUE(manager.activateDataset(2).success);
    expectStatus(manager.getActiveDatasetsStatus(), true, true, true);
    EXPECT_FALSE(manager.activateDataset(2).success);
    expectStatus(manager.getActiveDatasetsStatus(), true, true, true);

    ASSERT_TRUE(manager.deactivateDataset(1).success);
    expectStatus(manager.getActiveDatasetsStatus(), false, true, false);
    ASSERT_TRUE(manager.changeDatasetPropertiesForDataset(2, request("*", false, false)).success);
    expectStatus(manager.getActiveDatasetsStatus(), false, false, false);
    ASSERT_TRUE(manager.changeDatasetPropertiesForDataset(2, request("astro*", true)).success);
    expectStatus(manager.getActiveDatasetsStatus(), true, false, false);
    ASSERT_TRUE(manager.destroyDataset(2).success);
    expectStatus(manager.getActiveDatasetsStatus(), false, false, false);
    EXPECT_TRUE(manager.getActiveDatasets().empty());
}

TEST(MapManagerTest, PropertyRecordsAreKeptPerTargetName) {
    MapManager manager;
    ASSERT_TRUE(manager.setCollection(1, collectionOf({"first", "second", "third"})).success);
    ASSERT_TRUE(manager.changeDatasetPropertiesForDataset(1, request("*", false, true, 2)).success);
    ASSERT_TRUE(manager.changeDatasetPropertiesForDataset(1, request("sec*", true)).success);

    for (const char* name : {"first", "third"}) {
        const DatasetProperties record = manager.getDatasetPropertiesForName(1, name);
        EXPECT_EQ(record.targetName, name);
        EXPECT_TRUE(record.colorInvariant);
        EXPECT_FALSE(record.extended);
        EXPECT_EQ(record.recognitionType, 2);
    }
    const DatasetProperties second = manager.getDatasetPropertiesForName(1, "second");
    EXPECT_EQ(second.targetName, "second");
    EXPECT_TRUE(second.extended);
    EXPECT_FALSE(second.colorInvariant);
    EXPECT_TRUE(manager.isDatasetExtended(1, "second"));
    EXPECT_FALSE(manager.isDatasetExtended(1, "third"));
    EXPECT_TRUE(manager.isDatasetColorInvariant(1, "third"));
    EXPECT_TRUE(manager.isDatasetColorInvariant(1, "t*"));  // either side may be the pattern
    EXPECT_FALSE(manager.isDatasetExtended(2, "second"));

    // A name without a record gets a default one.
    const DatasetProperties fresh = manager.getDatasetPropertiesForName(5, "new");
    EXPECT_EQ(fresh.targetName, "new");
    EXPECT_FALSE(fresh.extended || fresh.colorInvariant || fresh.reservedFlag);
    EXPECT_EQ(fresh.recognitionType, 1);

    EXPECT_EQ(manager.getPropertiesForTarget(1, "first").width, TargetProperties().width);
    ASSERT_TRUE(manager.setCollection(2, imageTargets()).success);
    const TargetProperties astronaut = manager.getPropertiesForTarget(2, "astronaut");
    EXPECT_EQ(astronaut.width, 320);
    EXPECT_EQ(astronaut.physicalHeight, 30);
}

TEST(MapManagerTest, ExtendedCollectionIsMadeAnewOnEveryRequestToExtend) {
    MapManager manager;
    auto object = collectionOf({"a", "b"});
    ASSERT_TRUE(manager.setCollection(1, object).success);
    std::vector<std::pair<bool, bool>> done;
    const auto record = [&](bool matched, bool changed) { done.emplace_back(matched, changed); };

    ASSERT_TRUE(manager.changeDatasetPropertiesForDataset(1, request("*", true), record).success);
    const auto first = manager.getExtendedCollection(1);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->size(), 2u);
    EXPECT_EQ(first->getTargetsName(), object->getTargetsName());
    EXPECT_NE(&(*first)[0], &(*object)[0]);
    EXPECT_EQ((*first)[1].points.size(), (*object)[1].points.size());

    ASSERT_TRUE(manager.changeDatasetPropertiesForDataset(1, request("a", true), record).success);
    const auto second = manager.getExtendedCollection(1);
    EXPECT_NE(second, first);  // replaced although nothing changed
    ASSERT_TRUE(manager.changeDatasetPropertiesForDataset(1, request("a", false), record).success);
    EXPECT_EQ(manager.getExtendedCollection(1), second);  // turning it off keeps it
    EXPECT_EQ(done, (std::vector<std::pair<bool, bool>>{{true, true}, {true, false}, {true, true}}));

    // Image-target datasets extend into one empty map.
    ASSERT_TRUE(manager.setCollection(2, imageTargets()).success);
    ASSERT_TRUE(manager.setCollection(3, runtimeTargets({"A"})).success);
    for (long id : {2L, 3L}) {
        ASSERT_TRUE(manager.changeDatasetPropertiesForDataset(id, request("*", true)).success);
        const auto extended = manager.getExtendedCollection(id);
        ASSERT_NE(extended, nullptr);
        ASSERT_EQ(extended->size(), 1u);
        EXPECT_TRUE((*extended)[0].points.empty());
    }
}

TEST(MapManagerTest, StartMapRegistersAnActiveEmptyMapExtendedEverywhere) {
    MapManager manager;
    manager.startMap(7);
    const auto started = std::dynamic_pointer_cast<MapCollection>(manager.getDatasetForId(7));
    ASSERT_NE(started, nullptr);
    ASSERT_EQ(started->size(), 1u);
    EXPECT_TRUE((*started)[0].points.empty());
    EXPECT_EQ(manager.getActiveDatasets(), (std::map<long, std::shared_ptr<DatasetBase>>{{7, started}}));
    const DatasetProperties record = manager.getDatasetPropertiesForName(7, "");
    EXPECT_TRUE(record.extended);
    EXPECT_EQ(record.recognitionType, 1);
    const auto extended = manager.getExtendedCollection(7);
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(extended->size(), 1u);
    expectStatus(manager.getActiveDatasetsStatus(), true, false, false);

    // Started again on the same, active id: recognition searches the new map, not the old one.
    manager.startMap(7);
    const auto restarted = manager.getDatasetForId(7);
    EXPECT_NE(restarted, started);
    EXPECT_EQ(manager.getActiveDatasets().at(7), restarted);
}

TEST(MapManagerTest, ResetActiveMapRestoresTheSnapshotOrEmptiesTheExtendedMap) {
    MapManager manager;
    auto object = collectionOf({"a"});
    ASSERT_TRUE(manager.setCollection(1, object).success);
    ASSERT_TRUE(manager.changeDatasetPropertiesForDataset(1, request("*", true)).success);
    const std::size_t pointsBefore = (*object)[0].points.size();
    // Extended tracking grows the dataset's map and renames it.
    testing::fillMap((*object)[0], 2, 4);
    (*object)[0].mapName = "grown";
    ASSERT_NE((*object)[0].points.size(), pointsBefore);

    const ReturnStatus restored = manager.resetActiveMap(1);
    EXPECT_TRUE(restored.success);
    EXPECT_EQ(restored.message, "");
    ASSERT_EQ(object->size(), 1u);
    EXPECT_EQ((*object)[0].mapName, "a");
    EXPECT_EQ((*object)[0].points.size(), pointsBefore);

    ASSERT_TRUE(manager.setCollection(2, imageTargets()).success);
    ASSERT_TRUE(manager.changeDatasetPropertiesForDataset(2, request("*", true)).success);
    const auto extended = manager.getExtendedCollection(2);
    testing::fillMap((*extended)[0], 2, 4);
    const ReturnStatus emptied = manager.resetActiveMap(2);
    EXPECT_TRUE(emptied.success);
    EXPECT_EQ(emptied.message, "");
    EXPECT_EQ(manager.getExtendedCollection(2), extended);
    ASSERT_EQ(extended->size(), 1u);
    EXPECT_TRUE((*extended)[0].points.empty());

    ASSERT_TRUE(manager.setCollection(3, imageTargets()).success);
    ASSERT_TRUE(manager.changeDatasetPropertiesForDataset(3, request("*", false)).success);
    const ReturnStatus none = manager.resetActiveMap(3);
    EXPECT_FALSE(none.success);
    EXPECT_EQ(none.message, "");
}

// Extended tracking rescales, moves and repairs the object's map; resetting must bring back the
// object target as it was, every time, however often tracking starts again from it.
TEST(MapManagerTest, ResetActiveMapUndoesWhatTrackingDidToTheMap) {
    MapManager manager;
    auto object = collectionOf({"object"});
    Map& map = (*object)[0];
    testing::giveEdgeModel(map, 3);
    map.updateMapScale();
    struct State {
        std::vector<TooN::Vector<3, float>> points, edges;
        std::vector<TooN::Vector<6, float>> poses;
        std::vector<bool> bad;
        MapScales scale;
    };
    const auto stateOf = [](const Map& m) {
        State state;
        for (const MapPoint& p : m.points) {
            state.points.push_back(p.getWorldPos());
            state.bad.push_back(p->bad);
        }
        for (const KeyFrame& k : m.keyFrames) state.poses.push_back(k.getCamFromWorld().ln());
        for (const auto& e : m.edgeModel->lineModel) state.edges.push_back(e->worldPos);
        state.scale = m.mapScale;
        return state;
    };
    const State original = stateOf(map);
    ASSERT_TRUE(manager.setCollection(1, object).success);
    ASSERT_TRUE(manager.changeDatasetPropertiesForDataset(1, request("*", true)).success);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            Map& tracked = (*object)[0];
            MapWriter writer(tracked);
            tracked.applyGlobalScaleToMap(2.0);
            tracked.points[1].setWorldPos(TooN::makeVector(9.0f, 9.0f, 9.0f));
            tracked.points[2]->bad = true;
            tracked.keyFrames[0].setCamFromWorld(TooN::SE3<float>());
        }
        ASSERT_TRUE(manager.resetActiveMap(1).success);
        const Map& restored = (*object)[0];
        const State now = stateOf(restored);
        EXPECT_EQ(now.points, original.points);
        EXPECT_EQ(now.bad, original.bad);
        EXPECT_EQ(now.poses, original.poses);
        EXPECT_EQ(now.edges, original.edges);
        EXPECT_EQ(now.scale.xMax, original.scale.xMax);
        // The stored scale describes the points the map holds.
        EXPECT_EQ(restored.mapScale.xMax, restored.calculateMapScale().xMax);
        EXPECT_EQ(restored.mapScale.medianDepth, restored.calculateMapScale().medianDepth);
        testing::expectIndexesAgree(restored);
        testing::expectCovisibilityMatches(restored);
    }
}

}  // namespace
}  // namespace ostrel
