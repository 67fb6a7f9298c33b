#include "vision/neural/object_info.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testsupport/temp_dir.h"
#include "vision/base/serializer_cache.h"
#include "vision/base/variant_convert.h"
#include "vision/map/stored_form_testing.h"

namespace ostrel {
namespace {

std::string write(const norvaso::testing::TempDir& dir, const std::string& name, const std::string& text) {
    const std::string path = (dir / name).string();
    std::ofstream(path) << text;
    return path;
}

// Eight surface points, the centre and eight box corners, with the unused camera matrix.
const char* kObjectInfo = R"({
  "fps_3d": [[0.1, 0, 0], [0, 0.1, 0], [0, 0, 0.1], [-0.1, 0, 0], [0, -0.1, 0], [0, 0, -0.1],
             [0.05, 0.05, 0.05], [-0.05, -0.05, 0.05, 7]],
  "center_3d": [0.01, 0.02, 0.03],
  "corner_3d": [[-1, -1, -1], [-1, -1, 1], [-1, 1, -1], [-1, 1, 1],
                [1, -1, -1], [1, -1, 1], [1, 1, -1], [1, 1, 1]],
  "K": [[500, 0, 320], [0, 500, 240], [0, 0, 1]]
})";

TEST(ObjectInfo, ReadsKeypointsThenTheCentreAndTheBoxCorners) {
    norvaso::testing::TempDir dir;
    const std::string path = write(dir, "object.json", kObjectInfo);
    ObjectInfo info;
    ASSERT_TRUE(info.appendFromFile(path));
    ASSERT_EQ(info.keyPoints3d.size(), 9u);
    ASSERT_EQ(info.boundingBox3d.size(), 8u);
    EXPECT_FLOAT_EQ(info.keyPoints3d[7][2], 0.05f) << "the first three numbers of a point";
    EXPECT_FLOAT_EQ(info.keyPoints3d[8][1], 0.02f) << "the centre comes last";
    EXPECT_FLOAT_EQ(info.boundingBox3d[7][0], 1.0f);

    ASSERT_TRUE(info.appendFromFile(path));
    EXPECT_EQ(info.keyPoints3d.size(), 18u) << "reading appends";
    EXPECT_EQ(info.boundingBox3d.size(), 16u);
}

TEST(ObjectInfo, MalformedFilesAppendAtMostWhatCameBeforeTheFault) {
    norvaso::testing::TempDir dir;
    const struct {
        const char* name;
        const char* text;
        std::size_t keypoints;
    } cases[] = {
        {"not JSON", "{\"fps_3d\": [[1, 2, 3]", 0},
        {"not an object", "[1, 2, 3]", 0},
        {"short point", R"({"fps_3d": [[1, 2, 3], [1, 2]], "center_3d": [0, 0, 0]})", 1},
        {"string coordinate", R"({"fps_3d": [[1, 2, 3]], "center_3d": [0, "a", 0]})", 1},
        {"list not an array", R"({"fps_3d": 5})", 0},
    };
    for (const auto& c : cases) {
        ObjectInfo info;
        EXPECT_FALSE(info.appendFromFile(write(dir, "bad.json", c.text))) << c.name;
        EXPECT_EQ(info.keyPoints3d.size(), c.keypoints) << c.name;
        EXPECT_TRUE(info.boundingBox3d.empty()) << c.name;
    }
    ObjectInfo info;
    EXPECT_FALSE(info.appendFromFile((dir / "absent.json").string()));
}

TEST(ObjectInfo, StoredFormRoundTripsInEveryStream) {
    norvaso::testing::TempDir dir;
    ObjectInfo info;
    ASSERT_TRUE(info.appendFromFile(write(dir, "object.json", kObjectInfo)));
    info.inputBatchSize = 1;
    info.inputWidth = 224;
    info.inputHeight = 160;
    info.inputChannels = 3;
    info.numClasses = 2;
    info.numKeypoints = 9;
    info.quantizationType = 1;
    for (const auto form : testing::kStoredForms) {
        ObjectInfo back;
        back.keyPoints3d.assign(3, TooN::makeVector(9.0f, 9.0f, 9.0f));  // replaced, not appended to
        ASSERT_TRUE(testing::storeAndLoad(form, info, back)) << testing::nameOf(form);
        ASSERT_EQ(back.keyPoints3d.size(), 9u) << testing::nameOf(form);
        ASSERT_EQ(back.boundingBox3d.size(), 8u) << testing::nameOf(form);
        for (std::size_t i = 0; i < 9; ++i) {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(back.keyPoints3d[i][k], info.keyPoints3d[i][k]);
        }
        EXPECT_EQ(back.inputWidth, 224) << testing::nameOf(form);
        EXPECT_EQ(back.inputHeight, 160);
        EXPECT_EQ(back.numClasses, 2);
        EXPECT_EQ(back.numKeypoints, 9);
        EXPECT_EQ(back.quantizationType, 1);
    }
}

TEST(ObjectInfo, CompositeReadingTakesOnlyPresentKeysAndRemovesThem) {
    ObjectInfo info;
    info.inputWidth = 64;
    info.keyPoints3d.push_back(TooN::makeVector(1.0f, 2.0f, 3.0f));
    SerializerCache cache;
    std::map<std::string, Variant> members;
    members["numClasses"] = Variant(4);
    members["other"] = Variant(1);
    info.fromCompositeData(members, cache);
    EXPECT_EQ(info.numClasses, 4);
    EXPECT_EQ(info.inputWidth, 64);
    EXPECT_EQ(info.keyPoints3d.size(), 1u);
    EXPECT_EQ(members.size(), 1u);
    EXPECT_TRUE(members.count("other"));

    std::map<std::string, Variant> written;
    info.toCompositeData(written, cache);
    EXPECT_EQ(written.size(), 9u);
    EXPECT_EQ(written.at("keyPoints3d").asArray().at(0).asArray().at(2).type(), Variant::Double);
}

}  // namespace
}  // namespace ostrel
