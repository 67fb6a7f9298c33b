#include "vision/map/collection/map_collection_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/temp_dir.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/data_stream_testing.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/base/image_test_material.h"
#include "vision/base/zip_bin_input_stream.h"
#include "vision/map/container/map_testing.h"
#include "vision/objecttracking/mesh_test_support.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using norvaso::testing::TempDir;
using testing::commandOutput;
using testing::writeFile;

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
    map.buildRandomForest(map.points, 4, -1);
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

// The maps of a realistic collection come back from the file with every stored field; the edge
// model the two maps share is stored once and shared again.
TEST(MapCollectionFileTest, RealisticMapsComeBackWhole) {
    TempDir dir;
    const auto picture = testing::skimagePng("camera.png", true);
    ASSERT_TRUE(picture) << "python3-skimage's camera.png is missing";
    MapCollection saved;
    testing::fillRealisticMap(saved[saved.expand()], &*picture, {8, 1200, 3});
    testing::fillRealisticMap(saved[saved.expand()], nullptr, {4, 300, 3});
    saved[0].edgeModel = std::make_shared<EdgeModel>();
    saved[0].edgeModel->mesh = std::make_shared<Mesh>(testing::unitCube());
    saved[1].edgeModel = saved[0].edgeModel;
    saved.prepareForClassification(true);
    const fs::path path = dir / "realistic.nvo";
    ASSERT_TRUE(writeMapCollectionFile(saved, path.string()));
    MapCollection loaded;
    ASSERT_EQ(readMapCollectionFile(path.string(), loaded), MapCollectionReadResult::Read);
    ASSERT_EQ(loaded.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        testing::expectSameStoredMap(loaded[i], saved[i]);
    }
    EXPECT_EQ(loaded[0].edgeModel, loaded[1].edgeModel);
    EXPECT_EQ(loaded.forest.majorForest.getDescriptors(), saved.forest.majorForest.getDescriptors());
}

// The forest and the summaries grow with the maps' descriptors: a collection of three maps of
// 10,000 points stores a 9 MB forest of more than a million words, and its reads were refused
// by the node cap of an entry (a cap meant for hostile files) although every entry was within
// its byte cap. Here an entry cap just above the largest entry puts the old node cap far below
// this forest's words.
TEST(MapCollectionFileTest, ForestAndSummariesOfManyPointsReadWithinTheEntryCap) {
    TempDir dir;
    MapCollection saved;
    testing::fillRealisticMap(saved[saved.expand()], nullptr, {2, 500, 2});
    testing::fillRealisticMap(saved[saved.expand()], nullptr, {2, 500, 2});
    saved.prepareForClassification(true);
    saved.setVersion();
    saved.setMapCollectionInfo();
    const fs::path path = dir / "many_points.nvo";
    ASSERT_TRUE(writeMapCollectionFile(saved, path.string()));

    ZipBinInputStream archive(path.string());
    ASSERT_TRUE(archive.open());
    const std::size_t forestBytes = archive.rawData("forest").size();
    std::size_t largest = 0;
    for (const char* entry : {"forest", "mapCollectionInfo", "maps"}) largest = std::max(largest, archive.rawData(entry).size());
    const MapCollectionReadLimits limits{largest + 4096, 4 * largest, 256};
    ASSERT_GT(forestBytes / 16, limits.maxEntryBytes / 128) << forestBytes << " " << largest;

    MapCollection loaded;
    ASSERT_EQ(readMapCollectionFile(path.string(), loaded, limits), MapCollectionReadResult::Read);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_TRUE(loaded.isGood());
    EXPECT_EQ(loaded.forest.strengthMap, saved.forest.strengthMap);
    EXPECT_EQ(loaded.forest.majorForest.getForest(), saved.forest.majorForest.getForest());
    EXPECT_EQ(loaded.forest.majorForest.getDescriptors(), saved.forest.majorForest.getDescriptors());
    EXPECT_EQ(loaded.mapCollectionInfo.size(), 2u);
    MapCollection summaries;
    ASSERT_TRUE(readMapCollectionInfoFile(path.string(), summaries, limits));
    EXPECT_EQ(summaries.mapCollectionInfo.size(), 2u);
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
                          Case{{mapsBytes - 1, allBytes}, MapCollectionReadResult::BeyondLimits},
                          Case{{mapsBytes, allBytes - 1}, MapCollectionReadResult::BeyondLimits}}) {
        MapCollection loaded;
        EXPECT_EQ(readMapCollectionFile(path.string(), loaded, c.limits), c.expected)
            << c.limits.maxEntryBytes << " " << c.limits.maxTotalBytes;
    }

    // The per-map layout is capped as well.
    const fs::path perMap = pythonArchive(dir, {{"maps/0", mapRecord("only")}});
    MapCollection loaded;
    EXPECT_EQ(readMapCollectionFile(perMap.string(), loaded, {64, 64}), MapCollectionReadResult::BeyondLimits);
}

std::string binaryOf(Variant value) {
    std::ostringstream bytes;
    BinaryOutputStream out(bytes);
    out << value;
    return bytes.str();
}

// `count` empty composites in one array: a few bytes per element, each of which a reader could
// make into a whole default record.
std::string emptyRecords(std::size_t count) {
    Variant list;
    list.setType(Variant::Array);
    list.asArray().assign(count, Variant(Variant::Members{}));
    return binaryOf(list);
}

const std::string kMarker = binaryOf(Variant(Variant::Members{}));

// The file format compares entry names exactly: names that differ in case are other entries.
TEST(MapCollectionFileTest, EntryNamesAreComparedExactly) {
    TempDir dir;
    MapCollection perMap;
    EXPECT_EQ(readMapCollectionFile(pythonArchive(dir, {{"MAPS/0", mapRecord("upper")}}).string(), perMap),
              MapCollectionReadResult::NotACollection);
    MapCollection full;
    ASSERT_EQ(readMapCollectionFile(pythonArchive(dir, {{"majorTree", kMarker}, {"Maps", emptyRecords(1)}}).string(),
                                    full),
              MapCollectionReadResult::Read);
    EXPECT_TRUE(full.empty());
}

// Maps that hold nothing are not good, whatever the file says: the stored element is an empty
// composite, which a reader fills from the defaults.
TEST(MapCollectionFileTest, AMapThatHoldsNothingIsNotGood) {
    TempDir dir;
    for (const auto& entries : std::vector<std::vector<std::pair<std::string, std::string>>>{
             {{"majorTree", kMarker}, {"maps", emptyRecords(1)}}, {{"maps/0", kMarker}}}) {
        MapCollection loaded;
        ASSERT_EQ(readMapCollectionFile(pythonArchive(dir, entries).string(), loaded), MapCollectionReadResult::Read);
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_FALSE(loaded[0].good);
        EXPECT_FALSE(loaded.isGood());
    }
}

// Archives that claim far more than they hold, read at the real default limits: a deflate bomb
// (zeros that inflate beyond the entry limit), many tiny maps, and many tiny summaries whose
// template copies would be whole records. Each is refused without building what it claims.
TEST(MapCollectionFileTest, BombsAreRefusedAtTheDefaultLimits) {
    TempDir dir;
    const MapCollectionReadLimits limits = mapCollectionReadLimits();
    ASSERT_EQ(limits.maxEntryBytes, std::size_t{128} << 20);
    writeFile(dir / "marker.bin", kMarker);
    const fs::path bomb = dir / "bomb.nvo";
    commandOutput("python3 -c 'import sys, zipfile\n"
                  "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED) as z:\n"
                  "    z.write(sys.argv[2], \"majorTree\")\n"
                  "    with z.open(\"maps\", \"w\", force_zip64=True) as w:\n"
                  "        for _ in range(" + std::to_string((limits.maxEntryBytes >> 20) + 8) + "): w.write(bytes(1 << 20))' '" +
                      bomb.string() + "' '" + (dir / "marker.bin").string() + "'",
                  dir / "bomb.txt");
    ASSERT_LT(fs::file_size(bomb), std::uintmax_t{1} << 20);
    MapCollection fromBomb;
    EXPECT_EQ(readMapCollectionFile(bomb.string(), fromBomb), MapCollectionReadResult::BeyondLimits);

    MapCollection manyMaps;
    EXPECT_EQ(readMapCollectionFile(
                  pythonArchive(dir, {{"majorTree", kMarker}, {"maps", emptyRecords(limits.maxMaps + 1)}}).string(),
                  manyMaps),
              MapCollectionReadResult::BeyondLimits);
    EXPECT_LE(manyMaps.size(), limits.maxMaps);

    MapCollection manySummaries;
    EXPECT_EQ(readMapCollectionFile(
                  pythonArchive(dir, {{"majorTree", kMarker}, {"mapCollectionInfo", emptyRecords(200000)}}).string(),
                  manySummaries),
              MapCollectionReadResult::Unreadable);
    EXPECT_TRUE(manySummaries.mapCollectionInfo.empty());
}

// A per-map archive of many entries is read with one walk over its directory, not one per map
// (which took minutes for a few thousand entries); the number of maps is limited.
TEST(MapCollectionFileTest, ManyEntriesAreReadOnceAndMapsAreLimited) {
    TempDir dir;
    const std::string record = mapRecord("m");
    const auto archive = [&](std::size_t maps, const std::string& name) {
        std::string script = "import sys, zipfile\nrecord = open(sys.argv[2], \"rb\").read()\n"
                             "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED) as z:\n"
                             "    for i in range(" + std::to_string(maps) + "): z.writestr(\"maps/%d\" % i, record)\n"
                             "    for i in range(1000): z.writestr(\"notes/%d\" % i, b\"\")\n";
        writeFile(dir / "script.py", script);
        writeFile(dir / "record.bin", record);
        const fs::path path = dir / name;
        commandOutput("python3 '" + (dir / "script.py").string() + "' '" + path.string() + "' '" +
                          (dir / "record.bin").string() + "'",
                      dir / "script.txt");
        return path;
    };
    const std::size_t limit = mapCollectionReadLimits().maxMaps;
    MapCollection all;
    ASSERT_EQ(readMapCollectionFile(archive(limit, "many.nvo").string(), all), MapCollectionReadResult::Read);
    EXPECT_EQ(all.size(), limit);
    EXPECT_TRUE(all.isGood());
    MapCollection tooMany;
    EXPECT_EQ(readMapCollectionFile(archive(limit + 1, "toomany.nvo").string(), tooMany),
              MapCollectionReadResult::BeyondLimits);
}

}  // namespace
}  // namespace ostrel
