#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include "vision/base/free_image_for_the_run.h"
#include "vision/map/collection/map_collection_file.h"
#include "vision/map/datasets/dataset_testing.h"
#include "vision/map/datasets/falvin_ir_resource_loader.h"
#include "vision/map/datasets/map_naming.h"
#include "vision/recognition/image_target_collection.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::DatasetFolder;

std::shared_ptr<DatasetBase> measuredCollection(int maps) {
    auto collection = std::make_shared<MapCollection>();
    testing::fillCollection(*collection, maps);
    return collection;
}

std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(MapCollectionSavingTest, UnnamedMapIsNamedAfterTheFile) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"/dir/scene.nvo", "scene"},
        {"scene.nvo.nvo", "scene.nvo"},
        {"noext", "noext"},
        {"dir.nvo/scene", "scene"},
        {"a.nvo.b", "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(defaultMapNameForPath(c.path), c.name) << c.path;

    DatasetFolder folder;
    std::shared_ptr<DatasetBase> unnamed = measuredCollection(1);
    dynamic_cast<MapCollection&>(*unnamed)[0].mapName.clear();
    ASSERT_TRUE(FalvinIrResourceLoader::saveMapCollection(unnamed, "scene.nvo.nvo"));
    std::shared_ptr<DatasetBase> named = measuredCollection(1);
    ASSERT_TRUE(FalvinIrResourceLoader::saveMapCollection(named, folder.saved("kept.nvo").string()));

    std::shared_ptr<DatasetBase> loaded;
    ASSERT_TRUE(FalvinIrResourceLoader::loadMapCollection(folder.saved("scene.nvo.nvo").string(), loaded));
    EXPECT_EQ(loaded->getTargetsName(), std::vector<std::string>{"scene.nvo"});
    ASSERT_TRUE(FalvinIrResourceLoader::loadMapCollection(folder.saved("kept.nvo").string(), loaded));
    EXPECT_EQ(loaded->getTargetsName(), std::vector<std::string>{"map0"});
}

TEST(MapCollectionSavingTest, SavedCollectionReloadsEqual) {
    DatasetFolder folder;
    std::shared_ptr<DatasetBase> dataset = measuredCollection(3);
    auto& saved = dynamic_cast<MapCollection&>(*dataset);
    saved.setActive(1);
    saved[1].mapName.clear();
    ASSERT_TRUE(FalvinIrResourceLoader::saveMapCollection(dataset, "room.nvo"));
    // Saving set what the file says about the collection.
    EXPECT_EQ(saved[1].mapName, "room");
    EXPECT_EQ(saved.collectionId.size(), 32u);
    EXPECT_FALSE(saved.creationDate.empty());
    EXPECT_TRUE(saved.allowFastInfoLoading);
    EXPECT_EQ(saved.mapCollectionInfo.size(), 3u);
    EXPECT_EQ(filesIn(folder.saved("")), std::set<std::string>{"room.nvo"});

    std::shared_ptr<DatasetBase> reloaded;
    ASSERT_TRUE(FalvinIrResourceLoader::loadMapCollection(folder.saved("room.nvo").string(), reloaded));
    const auto& loaded = dynamic_cast<const MapCollection&>(*reloaded);
    ASSERT_EQ(loaded.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded[i].mapName, saved[i].mapName);
        EXPECT_EQ(loaded[i].points.size(), saved[i].points.size());
        EXPECT_EQ(loaded[i].keyFrames.size(), saved[i].keyFrames.size());
    }
    EXPECT_EQ(loaded.collectionId, saved.collectionId);
    EXPECT_EQ(loaded.creationDate, saved.creationDate);
    EXPECT_EQ(loaded.collectionVersion, saved.collectionVersion);
    EXPECT_EQ(loaded.mapCollectionInfo.size(), 3u);
    EXPECT_TRUE(loaded.allowFastInfoLoading);
}

// Saved and loaded by the loader, a realistic map comes back with every stored field.
TEST(MapCollectionSavingTest, RealisticMapComesBackWhole) {
    DatasetFolder folder;
    const auto picture = testing::skimagePng("camera.png", true);
    ASSERT_TRUE(picture) << "python3-skimage's camera.png is missing";
    auto collection = std::make_shared<MapCollection>();
    testing::fillRealisticMap((*collection)[collection->expand()], &*picture, {8, 1200, 3});
    std::shared_ptr<DatasetBase> dataset = collection;
    ASSERT_TRUE(FalvinIrResourceLoader::saveMapCollection(dataset, "realistic.nvo"));
    std::shared_ptr<DatasetBase> loaded;
    ASSERT_TRUE(FalvinIrResourceLoader::loadMapCollection(folder.saved("realistic.nvo").string(), loaded));
    testing::expectSameStoredMap(dynamic_cast<MapCollection&>(*loaded)[0], (*collection)[0]);
}

TEST(MapCollectionSavingTest, NothingWorthSavingWritesNothing) {
    DatasetFolder folder;
    std::shared_ptr<DatasetBase> none;
    std::shared_ptr<DatasetBase> images = std::make_shared<NVC>();
    std::shared_ptr<DatasetBase> noMaps = std::make_shared<MapCollection>();
    auto emptyMap = std::make_shared<MapCollection>();
    emptyMap->expand();
    std::shared_ptr<DatasetBase> emptyActiveMap = emptyMap;
    // A map of edges only is worth saving: object targets are made of them.
    auto edgesOnly = std::make_shared<MapCollection>();
    testing::giveEdgeModel((*edgesOnly)[edgesOnly->expand()], 2);
    std::shared_ptr<DatasetBase> edges = edgesOnly;

    EXPECT_FALSE(FalvinIrResourceLoader::saveMapCollection(none, "none.nvo"));
    EXPECT_FALSE(FalvinIrResourceLoader::saveMapCollection(images, "images.nvo"));
    EXPECT_FALSE(FalvinIrResourceLoader::saveMapCollection(noMaps, "nomaps.nvo"));
    EXPECT_FALSE(FalvinIrResourceLoader::saveMapCollection(emptyActiveMap, "empty.nvo"));
    EXPECT_FALSE(fs::exists(folder.saved("")) && !filesIn(folder.saved("")).empty());
    EXPECT_TRUE(FalvinIrResourceLoader::saveMapCollection(edges, "edges.nvo"));
    EXPECT_EQ(filesIn(folder.saved("")), std::set<std::string>{"edges.nvo"});
}

// A world's script names the path: only files in the save folder may be written.
TEST(MapCollectionSavingTest, PathsOutsideTheSaveFolderAreRefused) {
    DatasetFolder folder;
    const fs::path saveFolder = folder.saved("");
    fs::create_directories(saveFolder / "sub");
    const fs::path outside = folder / "outside.nvo";
    testing::writeFile(outside, "precious");
    fs::create_directory_symlink(folder.path(), saveFolder / "up");
    fs::create_symlink(outside, saveFolder / "link.nvo");
    fs::create_directory(saveFolder / "folder.nvo");

    const std::string refused[] = {
        "../outside.nvo",
        "sub/../../outside.nvo",
        outside.string(),
        "/etc/scene.nvo",
        "up/outside.nvo",  // a folder on the way is a link
        "link.nvo",        // the target is a link
        "folder.nvo",      // the target is a folder
        "missing/scene.nvo",
        "scene.txt",
        "scene",
        "",
        std::string("scene\0.nvo", 10),
    };
    for (const std::string& path : refused) {
        std::shared_ptr<DatasetBase> dataset = measuredCollection(1);
        EXPECT_FALSE(FalvinIrResourceLoader::saveMapCollection(dataset, path)) << path;
    }
    EXPECT_EQ(testing::readFile(outside), "precious");
    EXPECT_EQ(filesIn(saveFolder), (std::set<std::string>{"sub", "up", "link.nvo", "folder.nvo"}));

    const std::string accepted[] = {"sub/a.nvo", (saveFolder / "b.nvo").string(),
                                    fs::canonical(saveFolder).string() + "//sub/./c.nvo"};
    for (const std::string& path : accepted) {
        std::shared_ptr<DatasetBase> dataset = measuredCollection(1);
        EXPECT_TRUE(FalvinIrResourceLoader::saveMapCollection(dataset, path)) << path;
    }
    EXPECT_TRUE(fs::is_regular_file(saveFolder / "sub" / "a.nvo"));
    EXPECT_TRUE(fs::is_regular_file(saveFolder / "b.nvo"));
    EXPECT_TRUE(fs::is_regular_file(saveFolder / "sub" / "c.nvo"));
}

// The load-time repair is for what is written: the map tracking goes on with keeps its bad
// points (with their measurements, which the mapper's clean-up removes together), its
// covisibility counts and its forest.
TEST(MapCollectionSavingTest, SavingLeavesTheLiveMapAsItWas) {
    DatasetFolder folder;
    std::shared_ptr<DatasetBase> dataset = measuredCollection(1);
    Map& live = dynamic_cast<MapCollection&>(*dataset)[0];
    testing::fillMap(live, 6, 40);
    live.buildRandomForest(live.points, 4, -1);
    live.updateMapScale();
    for (int i = 0; i < 10; ++i) {
        live.points[i]->bad = true;
        live.raiseBadPointFlag();
    }
    // Counts taken before: points, measurements, covisibility, forest.
    const std::size_t points = live.points.size();
    std::size_t measurements = 0;
    for (const auto& [frame, measured] : live.mapFramePoints.directMap) measurements += measured.size();
    const auto covisibility = live.covisibilityGraph.entries();
    const std::vector<std::uint32_t> forest = live.forest.getForest();
    const std::vector<std::uint32_t> descriptors = live.forest.getDescriptors();
    const TooN::Vector<3, float> position = live.points[3].getWorldPos();

    ASSERT_TRUE(FalvinIrResourceLoader::saveMapCollection(dataset, "scene.nvo"));
    EXPECT_EQ(live.points.size(), points);
    std::size_t after = 0;
    for (const auto& [frame, measured] : live.mapFramePoints.directMap) after += measured.size();
    EXPECT_EQ(after, measurements);
    EXPECT_EQ(live.covisibilityGraph.entries(), covisibility);
    EXPECT_EQ(live.forest.getForest(), forest);
    EXPECT_EQ(live.forest.getDescriptors(), descriptors);
    EXPECT_TRUE(live.hasBadPoints());
    EXPECT_TRUE(live.points[0]->bad);
    EXPECT_EQ(live.points[3].getWorldPos(), position);
    testing::expectIndexesAgree(live);

    // The file holds the repaired map: the bad points are gone from its list.
    std::shared_ptr<DatasetBase> loaded;
    ASSERT_TRUE(FalvinIrResourceLoader::loadMapCollection(folder.saved("scene.nvo").string(), loaded));
    EXPECT_EQ(dynamic_cast<MapCollection&>(*loaded)[0].points.size(), points - 10);
}

// A save killed part way leaves its hidden file behind; the next save in the folder removes it,
// but never the file of a save still in progress, nor anything else.
TEST(MapCollectionSavingTest, HiddenFilesOfKilledSavesAreRemovedByTheNextSave) {
    DatasetFolder folder;
    const fs::path saveFolder = folder.saved("");
    fs::create_directories(saveFolder);
    const auto hidden = [&](const std::string& name, bool old) {
        testing::writeFile(saveFolder / name, "part of an archive");
        if (old) {
            const timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
            ::utimensat(AT_FDCWD, (saveFolder / name).c_str(), times, 0);
        }
    };
    hidden(".scene.nvo.Ab3xYz", true);   // killed
    hidden(".other.nvo.000000", true);   // killed, another target
    hidden(".scene.nvo.Recent", false);  // just made
    hidden(".scene.nvo.Locked", true);   // a save in progress holds its lock
    hidden(".notes.txt.abcdef", true);
    hidden("scene.nvo.abcdef", true);
    const int locked = ::open((saveFolder / ".scene.nvo.Locked").c_str(), O_RDONLY);
    ASSERT_GE(locked, 0);
    ASSERT_EQ(::flock(locked, LOCK_EX), 0);

    std::shared_ptr<DatasetBase> dataset = measuredCollection(1);
    ASSERT_TRUE(FalvinIrResourceLoader::saveMapCollection(dataset, "scene.nvo"));
    ::close(locked);
    EXPECT_EQ(filesIn(saveFolder), (std::set<std::string>{"scene.nvo", ".scene.nvo.Recent", ".scene.nvo.Locked",
                                                          ".notes.txt.abcdef", "scene.nvo.abcdef"}));
}

// In a child process: saves a larger collection to "scene.nvo" while files may not grow beyond
// `bytes`.
bool saveUnderFileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::shared_ptr<DatasetBase> larger = measuredCollection(4);
    return FalvinIrResourceLoader::saveMapCollection(larger, "scene.nvo");
}

// The archive is written beside the old file and put in its place only when complete: a save
// that fails part way (here the file size limit) leaves the old file and no debris.
TEST(MapCollectionSavingTest, FailedSaveKeepsTheOldFile) {
    DatasetFolder folder;
    std::shared_ptr<DatasetBase> first = measuredCollection(1);
    ASSERT_TRUE(FalvinIrResourceLoader::saveMapCollection(first, "scene.nvo"));
    const std::string before = testing::readFile(folder.saved("scene.nvo"));
    ASSERT_GT(before.size(), 2000u);

    EXPECT_EXIT(std::exit(saveUnderFileSizeLimit(1024) ? 1 : 0), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(testing::readFile(folder.saved("scene.nvo")), before);
    EXPECT_EQ(filesIn(folder.saved("")), std::set<std::string>{"scene.nvo"});
}

}  // namespace
}  // namespace ostrel
