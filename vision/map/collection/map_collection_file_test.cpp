#include "vision/map/collection/map_collection_file.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testsupport/temp_dir.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/data_stream_testing.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/map/container/map_testing.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using norvaso::testing::TempDir;
using testing::commandOutput;

// Key frames store their images through the image library.
void fillCollection(MapCollection& collection, int count) {
    for (int i = 0; i < count; ++i) {
        Map& map = collection[collection.expand()];
        testing::fillMap(map, 3, 8 + i);
        map.mapName = "map" + std::to_string(i);
    }
}

// One map's record as one binary stream, the content of a per-map entry.
std::string mapRecord(const std::string& name) {
    Map map;
    testing::fillMap(map, 3, 6);
    map.mapName = name;
    std::ostringstream bytes;
    BinaryOutputStream out(bytes);
    out << map;
    return bytes.str();
}

// Writes an archive with Python's zipfile, beside the test's other files.
fs::path pythonArchive(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& entries) {
    return testing::pythonArchive(dir / "python.nvo", entries);
}

TEST(MapCollectionFileTest, WrittenArchiveIsAStandardZipAndReadsBack) {
    TempDir dir;
    const fs::path path = dir / "three.nvo";
    MapCollection saved;
    fillCollection(saved, 3);
    saved.prepareForClassification(true);
    saved.setCreationDate();
    saved.setVersion();
    saved.setMapCollectionInfo();
    saved.setId();
    ASSERT_TRUE(writeMapCollectionFile(saved, path.string()));

    const std::string report = commandOutput("zipinfo '" + path.string() + "'", dir / "zipinfo.txt");
    std::vector<std::string> names;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("-rw", 0) != 0 && line.rfind("?rw", 0) != 0 && line.find(" defX ") == std::string::npos)
            continue;
        EXPECT_NE(line.find(" defX "), std::string::npos) << line;  // deflate, maximum compression
        names.push_back(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"allowFastInfoLoading", "collectionId", "collectionVersion",
                                               "creationDate", "forest", "majorTree", "mapCollectionInfo", "maps"}))
        << report;

    MapCollection loaded;
    ASSERT_EQ(readMapCollectionFile(path.string(), loaded), MapCollectionReadResult::Read);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded.getTargetsName(), (std::vector<std::string>{"map0", "map1", "map2"}));
    EXPECT_EQ(loaded.collectionId, saved.collectionId);
    EXPECT_EQ(loaded.creationDate, saved.creationDate);
    EXPECT_EQ(loaded.collectionVersion, 80);
    EXPECT_EQ(loaded.mapCollectionInfo.size(), 3u);
    EXPECT_EQ(loaded.forest.strengthMap, saved.forest.strengthMap);
    EXPECT_EQ(loaded.forest.majorForest.getForest(), saved.forest.majorForest.getForest());

    MapCollection summaries;
    ASSERT_TRUE(readMapCollectionInfoFile(path.string(), summaries));
    EXPECT_TRUE(summaries.empty());
    EXPECT_EQ(summaries.mapCollectionInfo.size(), 3u);
}

TEST(MapCollectionFileTest, InformationOnlyReadingNeedsSummariesTakenFromTheMaps) {
    TempDir dir;
    const fs::path path = dir / "unsummarised.nvo";
    MapCollection saved;
    fillCollection(saved, 1);
    saved.mapCollectionInfo.push_back(saved[0].getContentInfo());  // listed, but the flag stays false
    ASSERT_TRUE(writeMapCollectionFile(saved, path.string()));
    MapCollection summaries;
    EXPECT_FALSE(readMapCollectionInfoFile(path.string(), summaries));
}

TEST(MapCollectionFileTest, PerMapLayoutReadsUpToTheFirstGapAndBuildsTheForest) {
    TempDir dir;
    const fs::path path = pythonArchive(dir, {{"maps/0", mapRecord("first")},
                                              {"maps/1", mapRecord("second")},
                                              {"maps/3", mapRecord("fourth")},
                                              {"forest", std::string()}});
    MapCollection loaded;
    ASSERT_EQ(readMapCollectionFile(path.string(), loaded), MapCollectionReadResult::Read);
    EXPECT_EQ(loaded.getTargetsName(), (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(loaded.isGood());
    // Without a forest every frame would localise against map 0.
    EXPECT_EQ(loaded.forest.strengthMap.size(), 2u);
    EXPECT_TRUE(loaded.forest.useRandomForest);
}

TEST(MapCollectionFileTest, LayoutIsRecognisedByItsEntries) {
    TempDir dir;
    MapCollection empty;
    const fs::path full = dir / "empty.nvo";
    ASSERT_TRUE(writeMapCollectionFile(empty, full.string()));
    const std::string forestOnly = commandOutput("unzip -p '" + full.string() + "' forest", dir / "forest.bin");

    MapCollection fromForest;
    EXPECT_EQ(readMapCollectionFile(pythonArchive(dir, {{"forest", forestOnly}}).string(), fromForest),
              MapCollectionReadResult::Read);
    EXPECT_TRUE(fromForest.empty());

    MapCollection other;
    EXPECT_EQ(readMapCollectionFile(pythonArchive(dir, {{"notes", "x"}}).string(), other),
              MapCollectionReadResult::NotACollection);
    EXPECT_EQ(readMapCollectionFile((dir / "missing.nvo").string(), other), MapCollectionReadResult::Unreadable);
}

TEST(MapCollectionFileTest, InflateCapsRefuseOversizedArchives) {
    TempDir dir;
    const fs::path path = dir / "two.nvo";
    MapCollection saved;
    fillCollection(saved, 2);
    ASSERT_TRUE(writeMapCollectionFile(saved, path.string()));
    const std::size_t mapsBytes =
        commandOutput("unzip -p '" + path.string() + "' maps", dir / "maps.bin").size();
    const std::size_t allBytes = commandOutput("unzip -p '" + path.string() + "'", dir / "all.bin").size();

    struct Case {
        MapCollectionReadLimits limits;
        MapCollectionReadResult expected;
    };
    for (const Case& c : {Case{{mapsBytes, allBytes}, MapCollectionReadResult::Read},
                          Case{{mapsBytes - 1, allBytes}, MapCollectionReadResult::Unreadable},
                          Case{{mapsBytes, allBytes - 1}, MapCollectionReadResult::Unreadable}}) {
        MapCollection loaded;
        EXPECT_EQ(readMapCollectionFile(path.string(), loaded, c.limits), c.expected)
            << c.limits.maxEntryBytes << " " << c.limits.maxTotalBytes;
    }

    // The per-map layout is capped as well.
    const fs::path perMap = pythonArchive(dir, {{"maps/0", mapRecord("only")}});
    MapCollection loaded;
    EXPECT_EQ(readMapCollectionFile(perMap.string(), loaded, {64, 64}), MapCollectionReadResult::Unreadable);
}

}  // namespace
}  // namespace ostrel
