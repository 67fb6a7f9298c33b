#include "vision/map/datasets/collection_extractor.h"

#include <gtest/gtest.h>

#include "testsupport/hostile_files.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/map/collection/map_collection_file.h"
#include "vision/map/datasets/dataset_testing.h"
#include "vision/map/datasets/falvin_ir_resource_loader.h"
#include "vision/objecttracking/mesh_test_support.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::DatasetFolder;

std::vector<std::string> entryNames(const MapCollectionInfo& info) {
    std::vector<std::string> names;
    for (const MapInfoEntry& entry : info.entries) names.push_back(entry.name);
    return names;
}

// A copy of a map collection file with the entry "maps" replaced by bytes that are no stream.
fs::path withUnreadableMaps(const fs::path& file, const fs::path& copy) {
    const std::string script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1]) as src, zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as dst:\n"
        "    for name in src.namelist():\n"
        "        dst.writestr(name, b'no maps here' if name == 'maps' else src.read(name))\n";
    testing::commandOutput("python3 -c \"" + script + "\" '" + file.string() + "' '" + copy.string() + "'",
                           copy.string() + ".txt");
    return copy;
}

class CollectionExtractorTest : public ::testing::Test {
protected:
    DatasetFolder folder;
    std::unique_ptr<CollectionInterface> extractor{CollectionInterface::createCollection()};
};

TEST_F(CollectionExtractorTest, SavedFileGivesItsSummariesWithoutLoadingMaps) {
    auto saved = std::make_shared<MapCollection>();
    testing::fillCollection(*saved, 3);
    std::shared_ptr<DatasetBase> dataset = saved;
    ASSERT_TRUE(FalvinIrResourceLoader::saveMapCollection(dataset, "scene.nvo"));
    const fs::path broken = withUnreadableMaps(folder.saved("scene.nvo"), folder / "broken.nvo");
    std::shared_ptr<DatasetBase> unused;
    ASSERT_FALSE(FalvinIrResourceLoader::loadMapCollection(broken.string(), unused));

    MapCollectionInfo info;
    ASSERT_TRUE(extractor->getMapCollectionInfo(broken.string(), info));
    EXPECT_EQ(info.count, 3);
    EXPECT_EQ(info.version, 80);
    EXPECT_EQ(entryNames(info), (std::vector<std::string>{"map0", "map1", "map2"}));
    EXPECT_EQ(info.entries[2].nbOfPoints, 10);
}

TEST_F(CollectionExtractorTest, FilesWithoutStoredSummariesAreSummarisedFromTheirMaps) {
    MapCollection unsummarised;
    testing::fillCollection(unsummarised, 2);
    const fs::path full = folder / "full.nvo";
    ASSERT_TRUE(writeMapCollectionFile(unsummarised, full.string()));
    std::ostringstream record;
    {
        BinaryOutputStream out(record);
        out << unsummarised[1];
    }
    const fs::path perMap = testing::pythonArchive(folder / "permap.nvo", {{"maps/0", record.str()}});

    MapCollectionInfo fromFull;
    ASSERT_TRUE(extractor->getMapCollectionInfo(full.string(), fromFull));
    EXPECT_EQ(entryNames(fromFull), (std::vector<std::string>{"map0", "map1"}));
    MapCollectionInfo fromPerMap;
    ASSERT_TRUE(extractor->getMapCollectionInfo(perMap.string(), fromPerMap));
    EXPECT_EQ(entryNames(fromPerMap), std::vector<std::string>{"map1"});
    EXPECT_EQ(fromPerMap.entries[0].nbOfPoints, 9);

    MapCollectionInfo untouched;
    const fs::path images = testing::imageTargetCollectionFile(folder / "targets.nvc");
    EXPECT_FALSE(extractor->getMapCollectionInfo(images.string(), untouched));
    EXPECT_FALSE(extractor->getMapCollectionInfo((folder / "missing.nvo").string(), untouched));
    EXPECT_TRUE(untouched.entries.empty());
}

TEST_F(CollectionExtractorTest, LoadedDatasetGivesItsStoredSummaries) {
    MapCollectionInfo info;
    EXPECT_FALSE(extractor->getMapCollectionInfo(std::shared_ptr<DatasetBase>(), info));
    EXPECT_FALSE(extractor->getMapCollectionInfo(std::make_shared<NVC>(), info));
    auto collection = std::make_shared<MapCollection>();
    EXPECT_FALSE(extractor->getMapCollectionInfo(collection, info));
    testing::fillCollection(*collection, 2);
    ASSERT_TRUE(extractor->getMapCollectionInfo(collection, info));
    EXPECT_EQ(info.count, 0);  // made here and never saved
    collection->setMapCollectionInfo();
    MapCollectionInfo summarised;
    ASSERT_TRUE(extractor->getMapCollectionInfo(collection, summarised));
    EXPECT_EQ(summarised.count, 2);
}

TEST_F(CollectionExtractorTest, ImageTargetCollectionIsReadWithOrWithoutItsLzmaLayer) {
    const fs::path compressed = testing::imageTargetCollectionFile(folder / "targets.nvc");
    const fs::path bare = folder / "bare.nvc";
    testing::writeFile(bare, testing::imageTargetCollectionTar());
    for (const fs::path& file : {compressed, bare}) {
        SCOPED_TRACE(file.filename().string());
        CollectionInfo info;
        extractor->getCollectionInfo(file.string(), info);
        EXPECT_EQ(info.version, 50);
        ASSERT_EQ(info.targetCount, 2);
        ASSERT_EQ(info.targets.size(), 2u);
        EXPECT_EQ(info.targets[0].name, "astronaut");
        EXPECT_EQ(info.targets[0].physicalHeight, 30);
        EXPECT_EQ(info.targets[1].width, 320);
        EXPECT_FALSE(info.targets[1].thumbnail.empty());
    }

    CollectionInfo missing;
    missing.targetCount = 7;
    missing.version = 99;
    extractor->getCollectionInfo((folder / "missing.nvc").string(), missing);
    EXPECT_EQ(missing.targetCount, 7);
    EXPECT_TRUE(missing.targets.empty());
    EXPECT_EQ(missing.version, 0);

    // Read plain, a FIFO held the caller for ever and a device was read for ever.
    for (const auto& [kind, path] : norvaso::testing::makeNonRegularFiles(folder.path(), "targets.nvc")) {
        CollectionInfo none;
        extractor->getCollectionInfo(path.string(), none);
        EXPECT_EQ(none.targetCount, 0) << kind;
        EXPECT_EQ(none.version, 0) << kind;
    }
}

TEST_F(CollectionExtractorTest, MapCollectionSummaryAndMeshes) {
    MapCollection collection;
    testing::fillCollection(collection, 2);
    collection[0].thumbnail = {9, 8, 7};
    testing::giveEdgeModel(collection[1], 2);
    collection[1].edgeModel->mesh = std::make_shared<Mesh>(testing::unitCube());
    const fs::path path = folder / "object.nvo";
    ASSERT_TRUE(writeMapCollectionFile(collection, path.string()));

    CollectionInfo info;
    extractor->getCollectionInfo3D(path.string(), info);
    EXPECT_EQ(info.targetCount, 2);
    EXPECT_EQ(info.version, 80);
    ASSERT_EQ(info.targets.size(), 2u);
    EXPECT_EQ(info.targets[0].name, "map0");
    EXPECT_EQ(info.targets[0].thumbnail, (std::vector<std::uint8_t>{9, 8, 7}));

    std::vector<MeshRenderingData> meshes;
    extractor->getMeshDataForCollection(path.string(), meshes);
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_TRUE(meshes[0].subMeshes.empty());
    ASSERT_FALSE(meshes[1].subMeshes.empty());
    EXPECT_EQ(meshes[1].subMeshes[0].vertexPositions.size() % 3, 0u);
    EXPECT_FALSE(meshes[1].subMeshes[0].vertexPositions.empty());

    // A missing file leaves both records as they were.
    CollectionInfo untouched;
    untouched.targetCount = 5;
    extractor->getCollectionInfo3D((folder / "missing.nvo").string(), untouched);
    extractor->getMeshDataForCollection((folder / "missing.nvo").string(), meshes);
    EXPECT_EQ(untouched.targetCount, 5);
    EXPECT_TRUE(untouched.targets.empty());
    EXPECT_EQ(meshes.size(), 2u);
}

}  // namespace
}  // namespace ostrel
