#include "vision/recognition/image_target_collection.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "vision/base/free_image_test_user.h"
#include "vision/base/image.h"
#include "vision/base/image_test_material.h"
#include "vision/recognition/keypoint_record_testing.h"

namespace ostrel {
namespace {

using Thumbnail = std::vector<std::uint8_t>;

using testing::keypointRecord;

// A JPEG thumbnail of python3-skimage's camera picture.
Thumbnail cameraJpeg() {
    const auto camera = testing::skimagePng("camera.png", true);
    if (!camera) {
        ADD_FAILURE() << "python3-skimage's camera picture is missing";
        return {};
    }
    Thumbnail bytes;
    Image<unsigned char>::toStream(bytes, *camera);
    return bytes;
}

// A configured collection loaded as a reader would: the forest trained on the records, then
// load().
bool loadCollection(NVC& collection, std::vector<NVCTarget> targets, std::vector<KPD> records,
                    std::vector<Thumbnail> thumbnails) {
    collection.getForest()->train(records);
    collection.setVersion(5, 0);
    return collection.load(std::move(targets), std::move(records), std::move(thumbnails));
}

TEST(ImageTargetCollection, StatesFromNewToUnloaded) {
    NVC collection;
    EXPECT_FALSE(collection.isGood());
    EXPECT_EQ(collection.getVersion(), 0);
    EXPECT_EQ(collection.getType(), 15);
    EXPECT_EQ(collection.maxNumberOfTargets, 1);
    EXPECT_EQ(collection.getForest()->getDescriptorType(), DescriptorWords512);
    EXPECT_EQ(collection.getForest()->treeCount(), 16u);
    EXPECT_EQ(collection.getForest()->getImageLimit(), 1000u);
    EXPECT_EQ(collection.getConfig().name, "test");

    CCfg config;
    config.name = "shop";
    config.descriptorKind = 6;
    collection.configure(config);
    EXPECT_TRUE(collection.isConfigured());
    EXPECT_FALSE(collection.isGood());
    EXPECT_EQ(collection.size(), 0u);

    ASSERT_TRUE(loadCollection(collection, {{"a", 10}, {"b", -1}},
                               {keypointRecord(320, 240, 3, 1), keypointRecord(200, 100, 5, 2)}, {{1}, {2}}));
    EXPECT_TRUE(collection.isGood());
    EXPECT_EQ(collection.getVersion(), 50);
    EXPECT_EQ(collection.size(), 2u);
    EXPECT_EQ(collection.getTargetsName(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(collection.getForest()->descriptorCount(), 8u);

    collection.configure(config);  // a loaded collection configured again is emptied
    EXPECT_FALSE(collection.isGood());
    EXPECT_TRUE(collection.getTargets().empty() && collection.getKeypointRecords().empty() &&
                collection.getThumbnails().empty());
    EXPECT_TRUE(collection.getTargetsName().empty());

    NVC unloaded;
    unloaded.configure(config);
    ASSERT_TRUE(loadCollection(unloaded, {{"a", 10}}, {keypointRecord(320, 240, 3, 1)}, {{1}}));
    unloaded.unload();
    EXPECT_FALSE(unloaded.isGood());
    EXPECT_EQ(unloaded.getConfig().name, "shop");
    EXPECT_EQ(unloaded.getVersion(), 50);
    EXPECT_EQ(unloaded.size(), 0u);
}

TEST(ImageTargetCollection, ContentsThatDoNotCorrespondAreRefused) {
    struct Case {
        const char* what;
        std::size_t records, thumbnails;
        bool configured;
    };
    for (const Case& c : {Case{"a record missing", 1, 2, true}, Case{"a thumbnail missing", 2, 1, true},
                          Case{"not configured", 2, 2, false}}) {
        NVC collection;
        if (c.configured) collection.configure(CCfg{});
        std::vector<KPD> records;
        for (std::size_t i = 0; i < c.records; ++i) records.push_back(keypointRecord(10, 10, 2, static_cast<unsigned>(i)));
        EXPECT_FALSE(loadCollection(collection, {{"a", 1}, {"b", 2}}, records, std::vector<Thumbnail>(c.thumbnails)))
            << c.what;
        EXPECT_FALSE(collection.isGood()) << c.what;
        EXPECT_EQ(collection.size(), 0u);
    }
    // Records whose rows are not the descriptors the forest's split table counts.
    NVC collection;
    collection.configure(CCfg{});
    collection.getForest()->train({keypointRecord(10, 10, 2, 1)});
    EXPECT_FALSE(collection.load({{"a", 1}}, {keypointRecord(10, 10, 3, 1)}, {{}}));
    EXPECT_FALSE(collection.isGood());
}

TEST(ImageTargetCollection, PropertiesOfANameSharedByTwoTargetsAreTheLaterOnes) {
    NVC collection;
    collection.configure(CCfg{});
    ASSERT_TRUE(loadCollection(collection, {{"poster", 30}, {"card", 5}, {"poster", 40}},
                               {keypointRecord(320, 240, 2, 1), keypointRecord(100, 50, 2, 2), keypointRecord(640, 480, 2, 3)},
                               {{1}, {2}, {3}}));
    const TargetProperties poster = collection.getPropertiesForTarget("poster");
    EXPECT_EQ(poster.width, 640);
    EXPECT_EQ(poster.height, 480);
    EXPECT_EQ(poster.physicalHeight, 40);
    EXPECT_TRUE(poster.name.empty());
    EXPECT_TRUE(poster.thumbnail.empty());
    const TargetProperties unknown = collection.getPropertiesForTarget("flyer");
    EXPECT_EQ(unknown.width, -1);
    EXPECT_EQ(unknown.height, -1);
    EXPECT_EQ(unknown.physicalHeight, -1);
    EXPECT_EQ(NVC().getPropertiesForTarget("poster").width, -1);
}

TEST(ImageTargetCollection, TheModelOfASingleTargetIsNormalisedByItsWidth) {
    const testing::FreeImageUser codecs;  // the engine's service holds it while collections load
    NVC collection;
    collection.configure(CCfg{});
    KPD kpd = keypointRecord(320, 240, 2, 4);
    kpd.modelPoints.resize(2);
    kpd.modelPoints[0].coordsPixel = TooN::makeVector(160.0f, 120.0f);
    kpd.modelPoints[0].angle = 33.0;
    kpd.modelPoints[1].coordsPixel = TooN::makeVector(0.0f, 320.0f);
    const Thumbnail jpeg = cameraJpeg();
    ASSERT_TRUE(loadCollection(collection, {{"poster", 25}}, {kpd}, {jpeg}));

    Model2d model;
    model->points.push_back(TooN::makeVector(9.0f, 9.0f, 9.0f));
    model->cornerPoints.resize(5);
    ASSERT_TRUE(collection.getModelForFirstTarget(model));
    EXPECT_EQ(model->name, "poster");
    EXPECT_EQ(model->width, 320);
    EXPECT_EQ(model->height, 320);
    EXPECT_EQ(model->physicalHeight, 25);
    ASSERT_EQ(model->cornerPoints.size(), 2u);
    EXPECT_EQ(model->cornerPoints[0].coordsNormed, TooN::makeVector(0.0f, -0.125f));
    EXPECT_EQ(model->cornerPoints[0].coordsPixel, TooN::makeVector(160.0f, 120.0f));
    EXPECT_EQ(model->cornerPoints[0].angle, 33.0);
    EXPECT_EQ(model->cornerPoints[1].coordsNormed, TooN::makeVector(-0.5f, 0.5f));
    // The homogeneous points are appended to those already there.
    ASSERT_EQ(model->points.size(), 3u);
    EXPECT_EQ(model->points[1], TooN::makeVector(0.0f, -0.125f, 1.0f));
    EXPECT_EQ(model->image.width, 512);
    EXPECT_EQ(model->image.height, 512);
    EXPECT_EQ(model->image.channels, 1);

    NVC two;
    two.configure(CCfg{});
    ASSERT_TRUE(loadCollection(two, {{"a", 1}, {"b", 2}}, {kpd, kpd}, {jpeg, jpeg}));
    Model2d untouched;
    untouched->name = "kept";
    EXPECT_FALSE(two.getModelForFirstTarget(untouched));
    EXPECT_EQ(untouched->name, "kept");
    EXPECT_FALSE(NVC().getModelForFirstTarget(untouched));
}

TEST(ImageTargetCollection, CollectionInfoIsAppended) {
    NVC collection;
    collection.configure(CCfg{});
    ASSERT_TRUE(loadCollection(collection, {{"a", 7}, {"b", -1}}, {keypointRecord(320, 240, 2, 5), keypointRecord(64, 32, 1, 6)},
                               {{1, 2, 3}, {4}}));
    CollectionInfo info;
    info.reserved = 99;
    info.version = 3;
    collection.getCollectionInfo(info);
    collection.getCollectionInfo(info);
    EXPECT_EQ(info.targetCount, 2);
    ASSERT_EQ(info.targets.size(), 4u);
    EXPECT_EQ(info.reserved, 99);
    EXPECT_EQ(info.version, 3);
    for (std::size_t pass = 0; pass < 2; ++pass) {
        const TargetProperties& a = info.targets[2 * pass];
        const TargetProperties& b = info.targets[2 * pass + 1];
        EXPECT_EQ(a.name, "a");
        EXPECT_EQ(a.width, 320);
        EXPECT_EQ(a.height, 240);
        EXPECT_EQ(a.physicalHeight, 7);
        EXPECT_EQ(a.thumbnail, (Thumbnail{1, 2, 3}));
        EXPECT_EQ(b.name, "b");
        EXPECT_EQ(b.width, 64);
        EXPECT_EQ(b.thumbnail, (Thumbnail{4}));
        EXPECT_EQ(b.targetType, 0);
        EXPECT_EQ(b.baseCircumference, 1.0);
    }
    CollectionInfo empty;
    NVC().getCollectionInfo(empty);
    EXPECT_EQ(empty.targetCount, 0);
    EXPECT_TRUE(empty.targets.empty());
}

// A damaged file may store any version; the information reader reports it for a collection it
// could not read.
TEST(ImageTargetCollection, VersionBeyondAnIntIsClamped) {
    struct Case {
        std::int32_t major, minor;
        int version;
    } cases[] = {{5, 0, 50}, {1, 1, 11}, {805306373, 0, std::numeric_limits<int>::max()},
                 {std::numeric_limits<std::int32_t>::min(), -1, std::numeric_limits<int>::min()}};
    for (const Case& c : cases) {
        NVC collection;
        collection.setVersion(c.major, c.minor);
        EXPECT_EQ(collection.getVersion(), c.version) << c.major << "." << c.minor;
    }
}

}  // namespace
}  // namespace ostrel
