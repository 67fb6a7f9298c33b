#include "vision/map/collection/map_collection.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <regex>

#include "vision/base/free_image_for_the_run.h"
#include "vision/base/serializer_cache.h"
#include "vision/map/container/map_testing.h"
#include "vision/map/stored_form_testing.h"

namespace ostrel {
namespace {

// Key frames store their images through the image library.
// Points with random 32-byte descriptors (seeded per map), without key frames.
std::vector<MapPoint> addRandomPoints(Map& map, int count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<MapPoint> points(static_cast<std::size_t>(count));
    for (MapPoint& point : points) {
        point->descriptor.resize(32);
        for (unsigned char& byte : point->descriptor) byte = static_cast<unsigned char>(random());
    }
    map.addPoints(points);
    return points;
}

std::vector<std::shared_ptr<FeaturePoint>> featuresFrom(const std::vector<MapPoint>& points) {
    std::vector<std::shared_ptr<FeaturePoint>> features;
    for (const MapPoint& point : points) {
        features.push_back(std::make_shared<FeaturePoint>(32));
        features.back()->descriptor = point->descriptor;
    }
    return features;
}

TEST(MapCollectionTest, EmptyCollectionAnswersWithoutMaps) {
    MapCollection collection;
    EXPECT_TRUE(collection.empty());
    EXPECT_FALSE(collection.isGood());
    EXPECT_EQ(collection.getVersion(), 0);
    EXPECT_EQ(collection.getType(), 11);
    EXPECT_TRUE(collection.getTargetsName().empty());
    CollectionInfo info;
    collection.getCollectionInfo(info);
    EXPECT_EQ(info.targetCount, 0);
    EXPECT_TRUE(info.targets.empty());
    EXPECT_EQ(collection.classifyAgainstCollection({}), 0);
    MapCollectionInfo summary;
    collection.getMapCollectionInfo(summary);
    EXPECT_EQ(summary.count, 0);
    EXPECT_EQ(summary.version, 80);
    EXPECT_TRUE(summary.entries.empty());
    collection.setVersion();
    EXPECT_EQ(collection.collectionVersion, 0);
}

TEST(MapCollectionTest, OneMapNeverBuildsOrConsultsTheForest) {
    MapCollection collection;
    collection[collection.expand()].mapName = "scene";
    const auto points = addRandomPoints(collection[0], 20, 1);
    collection.prepareForClassification(false);
    EXPECT_TRUE(collection.forest.majorForest.getDescriptors().empty());
    EXPECT_FALSE(collection.forest.useRandomForest);
    EXPECT_EQ(collection.classifyAgainstCollection(featuresFrom(points)), 0);

    MapCollection copy;
    copy.copyFrom(collection);
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_TRUE(copy.forest.strengthMap.empty());
    EXPECT_EQ(copy.getTargetsName(), std::vector<std::string>{"scene"});
}

TEST(MapCollectionTest, ExpandKeepsReferencesToMapsValid) {
    MapCollection collection;
    for (int i = 0; i < 3; ++i) collection.expand();
    std::vector<Map*> before;
    for (Map& map : collection) before.push_back(&map);
    EXPECT_EQ(collection.expand(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(&collection[i], before[static_cast<std::size_t>(i)]);
    EXPECT_EQ(collection.size(), 4u);
}

TEST(MapCollectionTest, ClassificationPicksTheMapTheDescriptorsCameFrom) {
    MapCollection collection;
    std::vector<std::vector<MapPoint>> points;
    for (int i = 0; i < 3; ++i) points.push_back(addRandomPoints(collection[collection.expand()], 200, 10u + i));
    collection.prepareForClassification(false);
    EXPECT_TRUE(collection.forest.useRandomForest);
    for (int source = 0; source < 3; ++source)
        EXPECT_EQ(collection.classifyAgainstCollection(featuresFrom(points[static_cast<std::size_t>(source)])), source)
            << "descriptors of map " << source;

    collection.buildMajorForest();
    EXPECT_EQ(collection.forest.strengthMap, (std::vector<std::int32_t>{200, 200, 200}));
    EXPECT_EQ(collection.forest.majorForest.imageCount(), 3u);
}

TEST(MapCollectionTest, EqualScoresKeepTheLowerIndex) {
    // Eight descriptors in all fit one leaf per tree, so every search is exact.
    MapCollection collection;
    const auto first = addRandomPoints(collection[collection.expand()], 4, 5);
    const auto second = addRandomPoints(collection[collection.expand()], 4, 6);
    collection.prepareForClassification(true);
    EXPECT_EQ(collection.classifyAgainstCollection(featuresFrom({first[0], first[1], second[0], second[1]})), 0);
    EXPECT_EQ(collection.classifyAgainstCollection(featuresFrom({first[0], second[0], second[1]})), 1);
    EXPECT_EQ(collection.classifyAgainstCollection({}), 0);  // no votes
}

TEST(MapCollectionTest, ShortStoredStrengthMapRebuildsTheForest) {
    MapCollection collection;
    std::vector<MapPoint> last;
    for (int i = 0; i < 3; ++i) last = addRandomPoints(collection[collection.expand()], 40, 20u + i);
    collection.prepareForClassification(true);
    collection.forest.strengthMap.resize(1);
    collection.prepareForClassification(false);
    EXPECT_EQ(collection.forest.strengthMap.size(), 3u);
    // A stored forest with more images than maps never yields an index beyond the maps.
    collection.maps.pop_back();
    EXPECT_LT(collection.classifyAgainstCollection(featuresFrom(last)), 2);
}

TEST(MapCollectionTest, SummaryPointsAreSwitchedToTheUnifiedSystem) {
    MapCollection collection;
    MapContentInfo stored;
    stored.mapName = "object";
    stored.points = {TooN::makeVector(1.0f, 2.0f, 3.0f)};
    stored.pointNormals = {TooN::makeVector(0.0f, 0.0f, 1.0f)};
    collection.mapCollectionInfo.push_back(stored);
    stored.useUnifiedCoordSystem = true;
    stored.nbOfEdges = 1;
    stored.thumbnail = {1, 2};
    collection.mapCollectionInfo.push_back(stored);

    MapCollectionInfo info;
    collection.getMapCollectionInfo(info);
    ASSERT_EQ(info.count, 2);
    ASSERT_EQ(info.entries.size(), 2u);
    EXPECT_EQ(info.entries[0].points[0], TooN::makeVector(-1.0f, 3.0f, 2.0f));
    EXPECT_EQ(info.entries[0].pointNormals[0], TooN::makeVector(0.0f, 0.0f, 1.0f));
    EXPECT_FALSE(info.entries[0].hasEdges);
    EXPECT_FALSE(info.entries[0].hasThumbnail);
    EXPECT_EQ(info.entries[1].points[0], TooN::makeVector(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(info.entries[1].hasEdges);
    EXPECT_TRUE(info.entries[1].hasThumbnail);
    EXPECT_EQ(info.entries[1].name, "object");
}

TEST(MapCollectionTest, SavingStepsFillDateIdVersionAndSummaries) {
    MapCollection collection;
    testing::fillMap(collection[collection.expand()], 3, 6);
    collection[0].mapName = "room";
    collection.setCreationDate();
    collection.setVersion();
    collection.setMapCollectionInfo();
    collection.setId();
    EXPECT_TRUE(std::regex_match(collection.creationDate, std::regex(R"(\d{4}-\d{2}-\d{2} - \d{2}:\d{2})")))
        << collection.creationDate;
    EXPECT_EQ(collection.collectionVersion, 80);
    ASSERT_EQ(collection.mapCollectionInfo.size(), 1u);
    EXPECT_EQ(collection.mapCollectionInfo[0].mapName, "room");
    EXPECT_TRUE(collection.allowFastInfoLoading);
    EXPECT_TRUE(std::regex_match(collection.collectionId, std::regex("[0-9a-f]{32}")));
    const std::string first = collection.collectionId;
    collection.setId();
    EXPECT_NE(collection.collectionId, first);
}

TEST(MapCollectionTest, CompositeRoundTripKeepsMapsAndTheStoredForest) {
    MapCollection saved;
    for (int i = 0; i < 3; ++i) {
        Map& map = saved[saved.expand()];
        testing::fillMap(map, 3, 8);
        map.mapName = "map" + std::to_string(i);
    }
    saved.prepareForClassification(true);
    saved.setCreationDate();
    saved.setVersion();
    saved.setMapCollectionInfo();
    saved.setId();

    SerializerCache writeCache;
    std::map<std::string, Variant> members;
    saved.toCompositeData(members, writeCache);
    std::vector<std::string> keys;
    for (const auto& [key, value] : members) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"allowFastInfoLoading", "collectionId", "collectionVersion",
                                              "creationDate", "forest", "majorTree", "mapCollectionInfo", "maps"}));

    MapCollection loaded;
    SerializerCache readCache;
    loaded.fromCompositeData(members, readCache);
    EXPECT_TRUE(members.count("majorTree"));  // not read, so left in place
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded.getTargetsName(), (std::vector<std::string>{"map0", "map1", "map2"}));
    EXPECT_TRUE(loaded.isGood());
    EXPECT_EQ(loaded.collectionId, saved.collectionId);
    EXPECT_EQ(loaded.creationDate, saved.creationDate);
    EXPECT_EQ(loaded.mapCollectionInfo.size(), 3u);
    EXPECT_TRUE(loaded.allowFastInfoLoading);
    EXPECT_EQ(loaded.forest.strengthMap, saved.forest.strengthMap);
    EXPECT_EQ(loaded.forest.majorForest.getForest(), saved.forest.majorForest.getForest());
}

// Three maps saved from a collection that grew by expand (no forest) or was prepared (a forest in
// the file); every reading path gives back the maps, and a forest built once for classification.
TEST(MapCollectionTest, EveryReadingPathKeepsTheMapsAndEndsWithAForest) {
    for (const bool prepared : {false, true}) {
        MapCollection saved;
        for (int i = 0; i < 3; ++i) {
            Map& map = saved[saved.expand()];
            testing::fillMap(map, 3, 8 + i);
            map.mapName = "map" + std::to_string(i);
        }
        if (prepared) saved.prepareForClassification(true);
        for (const testing::StoredForm form : testing::kStoredForms) {
            SCOPED_TRACE(std::string(testing::nameOf(form)) + (prepared ? ", stored forest" : ", no forest"));
            MapCollection loaded;
            loaded.expand();  // a map from before is replaced, not kept
            loaded[0].mapName = "stale";
            ASSERT_TRUE(testing::storeAndLoad(form, saved, loaded));
            ASSERT_EQ(loaded.size(), 3u);
            EXPECT_EQ(loaded.getTargetsName(), (std::vector<std::string>{"map0", "map1", "map2"}));
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(loaded[i].good);
                EXPECT_EQ(loaded[i].points.size(), saved[i].points.size());
            }
            EXPECT_TRUE(loaded.forest.useRandomForest);
            EXPECT_EQ(loaded.forest.strengthMap.size(), 3u);
            if (prepared) {
                EXPECT_EQ(loaded.forest.majorForest.getForest(), saved.forest.majorForest.getForest());
            }
        }
    }
}

}  // namespace
}  // namespace ostrel
