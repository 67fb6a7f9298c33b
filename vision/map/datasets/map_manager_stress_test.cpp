// The recognizer reads the dataset manager from a pool worker while the engine's commands
// change it: run both at once under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "vision/base/free_image_for_the_run.h"
#include "vision/map/container/map_access.h"
#include "vision/map/datasets/dataset_testing.h"
#include "vision/map/datasets/falvin_ir_resource_loader.h"
#include "vision/map/datasets/map_manager.h"
#include "vision/recognition/runtime/nvmt_classification.h"

namespace ostrel {
namespace {

std::shared_ptr<MapCollection> smallCollection(int maps) {
    auto collection = std::make_shared<MapCollection>();
    for (int i = 0; i < maps; ++i) {
        Map& map = (*collection)[collection->expand()];
        testing::fillMap(map, 2, 4);
        map.mapName = "map" + std::to_string(i);
        map.good = true;
    }
    testing::giveEdgeModel((*collection)[maps - 1], 1);
    return collection;
}

// What the recognizer does with a collection it was handed: walk its maps under the guards.
std::size_t pointsOf(const MapCollection& collection) {
    const ReadWriteAccess<MapCollection>::Reader reader(collection);
    std::size_t points = 0;
    for (const Map& map : collection) points += MapReader(map).getPoints().size();
    return points;
}

void recognise(MapManager& manager, std::atomic<std::size_t>& seen) {
    for (const auto& [id, dataset] : manager.getActiveDatasets()) {
        std::vector<std::string> names;
        if (const auto* collection = dynamic_cast<const MapCollection*>(dataset.get())) {
            seen += pointsOf(*collection);
            const ReadWriteAccess<MapCollection>::Reader reader(*collection);
            names = const_cast<MapCollection&>(*collection).getTargetsName();
        } else {
            names = dataset->getTargetsName();
        }
        for (const std::string& name : names) {
            const DatasetProperties properties = manager.getDatasetPropertiesForName(id, name);
            seen += properties.recognitionType;
            seen += manager.isDatasetExtended(id, name) + manager.isDatasetColorInvariant(id, name) +
                    manager.isDatasetHybrid(id, name);
            seen += static_cast<std::size_t>(manager.getPropertiesForTarget(id, name).width + 1);
        }
        if (const std::shared_ptr<MapCollection> extended = manager.getExtendedCollection(id))
            seen += pointsOf(*extended);
    }
    const ActiveDatasetsStatus status = manager.getActiveDatasetsStatus();
    seen += status.anyExtended + status.anyColorInvariant + status.anyHybrid;
    if (manager.getDatasetForId(1)) ++seen;
}

TEST(MapManagerStressTest, RecognitionReadsWhileCommandsChangeTheTables) {
    MapManager manager;
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> seen{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            while (!stop) recognise(manager, seen);
        });

    auto runtime = std::make_shared<NVMTClassification>(false);
    runtime->entries.emplace_back().model->name = "poster";
    for (int round = 0; round < 150; ++round) {
        manager.setCollection(1, smallCollection(1 + round % 2));
        manager.activateDataset(1);
        manager.changeDatasetPropertiesForDataset(1, {round % 3 == 0, true, false, "*", 1});
        manager.setCollection(2, runtime);
        manager.activateDataset(2);
        manager.changeDatasetPropertiesForDataset(2, {false, round % 2 == 0, false, "post*", 1});
        manager.startMap(3);
        {
            // A tracker extends the started map while recognition reads it.
            const auto started = std::dynamic_pointer_cast<MapCollection>(manager.getDatasetForId(3));
            MapWriter writer(started->getActiveMap());
            writer.setName("scene" + std::to_string(round));
        }
        manager.resetActiveMap(1);
        manager.resetActiveMap(2);
        manager.resetActiveMap(3);
        manager.deactivateDataset(1);
        manager.destroyDataset(1);
        if (round % 2 == 1) manager.destroyDataset(2);
    }
    stop = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_GT(seen.load(), 0u);
    // The flags describe the tables as left by the last change.
    const ActiveDatasetsStatus status = manager.getActiveDatasetsStatus();
    EXPECT_TRUE(status.anyExtended);  // the started map
    EXPECT_EQ(manager.getActiveDatasets().count(1), 0u);
}

// Saving copies the maps under their guards and writes the copy outside them, while tracking
// goes on moving the map: every saved file holds one state of the map, never half of a change.
TEST(MapCollectionSavingStressTest, SavesWhileTrackingMovesTheMap) {
    testing::DatasetFolder folder;
    auto collection = smallCollection(2);
    collection->setActive(1);
    std::shared_ptr<DatasetBase> dataset = collection;
    std::atomic<bool> saving{true};
    std::atomic<int> changes{0};
    std::thread tracking([&] {
        Map& map = (*collection)[1];
        float x = 1.0f;
        while (saving.load()) {
            MapWriter writer(map);
            // All points of one state share one x, so a torn copy shows.
            x += 1.0f;
            for (MapPoint& point : map.getPoints()) point.setWorldPos(TooN::makeVector(x, 0.5f, 2.0f));
            writer.applyGlobalScaleToMap(1.0);
            ++changes;
        }
    });
    // The points start at different places: the first save waits for the first change.
    while (changes.load() == 0) std::this_thread::yield();
    for (int i = 0; i < 10; ++i) {
        const std::string name = "scene" + std::to_string(i) + ".nvo";
        ASSERT_TRUE(FalvinIrResourceLoader::saveMapCollection(dataset, name));
        std::shared_ptr<DatasetBase> loaded;
        ASSERT_TRUE(FalvinIrResourceLoader::loadMapCollection(folder.saved(name).string(), loaded));
        const Map& map = dynamic_cast<MapCollection&>(*loaded)[1];
        ASSERT_FALSE(map.points.empty());
        for (const MapPoint& point : map.points) EXPECT_EQ(point.getWorldPos()[0], map.points[0].getWorldPos()[0]);
    }
    saving = false;
    tracking.join();
}

}  // namespace
}  // namespace ostrel
