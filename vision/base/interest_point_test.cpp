#include "vision/base/interest_point.h"

#include <gtest/gtest.h>

#include "vision/base/binary_stream_testing.h"
#include "vision/base/layer_test_support.h"
#include "vision/base/serializer_cache.h"

namespace ostrel {
namespace {

TEST(InterestPoint, NewRecordsHoldTheDocumentedValues) {
    const InterestPoint point;
    EXPECT_EQ(point.coordsNormed[0], 0.0f);
    EXPECT_EQ(point.coordsPixel[1], 0.0f);
    EXPECT_EQ(point.level, 0);
    EXPECT_EQ(point.size, 0.0);
    EXPECT_EQ(point.angle, 0.0);
    EXPECT_EQ(point.response, -1.0);
    for (float r : point.responses) EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(point.class_id, -1);

    const FeaturePoint feature(32);
    EXPECT_EQ(feature.descriptorSize, 32);
    EXPECT_EQ(feature.descriptor, std::vector<unsigned char>(32, 0));
    EXPECT_FALSE(feature.flag);
    EXPECT_EQ(feature.response, -1.0);
    EXPECT_EQ(feature.class_id, -1);
}

TEST(FeaturePoint, TakesTheDetectorFieldsOfAnInterestPointOnly) {
    InterestPoint point;
    point.coordsNormed = TooN::makeVector(0.25f, 0.5f);
    point.coordsPixel = TooN::makeVector(12.5f, 7.0f);
    point.level = 2;
    point.size = 9.0;
    point.angle = 33.0;
    point.response = 71.0;
    point.responses[3] = 4.0f;
    point.class_id = 5;
    FeaturePoint feature(64, point);
    EXPECT_EQ(feature.coordsPixel[0], 12.5f);
    EXPECT_EQ(feature.level, 2);
    EXPECT_EQ(feature.size, 9.0);
    EXPECT_EQ(feature.angle, 33.0);
    EXPECT_EQ(feature.response, 71.0);
    EXPECT_EQ(feature.class_id, 5);
    EXPECT_EQ(feature.coordsNormed[0], 0.0f);
    EXPECT_EQ(feature.responses[3], 0.0f);
    EXPECT_EQ(feature.descriptor.size(), 64u);

    feature.descriptor[0] = 9;
    const FeaturePoint copy = feature;  // copies the descriptor
    feature.descriptor[0] = 1;
    EXPECT_EQ(copy.descriptor[0], 9);

    feature.create(70);
    EXPECT_EQ(feature.descriptor.size(), 70u);
    EXPECT_EQ(feature.descriptor[0], 1);
    EXPECT_EQ(feature.descriptor[69], 0);
    feature.create(2);
    EXPECT_EQ(feature.descriptor, (std::vector<unsigned char>{1, 0}));
}

using ::ostrel::testing::kReadings;
using ::ostrel::testing::Reading;

void readGood(Reading reading, const std::string& bytes, Serializable& record) {
    EXPECT_TRUE(::ostrel::testing::read(reading, bytes, record));
}

InterestPoint everyFieldSet() {
    InterestPoint point;
    point.coordsNormed = TooN::makeVector(0.125f, -0.75f);
    point.coordsPixel = TooN::makeVector(321.5f, 17.25f);
    point.level = 3;
    point.size = 31.0;
    point.angle = 271.5;
    point.response = 0.0042;
    point.responses = {1.5f, 2.5f, 0.0f, -4.0f, 8.25f};
    point.class_id = 12;
    return point;
}

void expectSameFields(const InterestPoint& a, const InterestPoint& b) {
    EXPECT_EQ(a.coordsNormed[0], b.coordsNormed[0]);
    EXPECT_EQ(a.coordsNormed[1], b.coordsNormed[1]);
    EXPECT_EQ(a.coordsPixel[0], b.coordsPixel[0]);
    EXPECT_EQ(a.coordsPixel[1], b.coordsPixel[1]);
    EXPECT_EQ(a.level, b.level);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.angle, b.angle);
    EXPECT_EQ(a.response, b.response);
    EXPECT_EQ(a.responses, b.responses);
    EXPECT_EQ(a.class_id, b.class_id);
}

TEST(StoredInterestPoint, EveryFieldComesBackByTemplateAndByEvents) {
    const InterestPoint original = everyFieldSet();
    std::map<std::string, Variant> members;
    SerializerCache cache;
    original.toCompositeData(members, cache);
    EXPECT_EQ(members.size(), 8u);
    EXPECT_EQ(members["responses"].asArray().size(), 5u);
    EXPECT_EQ(members["responses"].asArray()[0].type(), Variant::Float);
    EXPECT_EQ(members["level"].type(), Variant::Int);
    EXPECT_EQ(members["angle"].type(), Variant::Double);

    const std::string bytes = ::ostrel::testing::writeBinary(original);
    for (const Reading reading : kReadings) {
        InterestPoint loaded;
        readGood(reading, bytes, loaded);
        expectSameFields(loaded, original);
    }
}

TEST(StoredInterestPoint, LoadingTakesThePresentMembersOnly) {
    std::map<std::string, Variant> members = {{"level", Variant(4)}, {"other", Variant(1.0)}};
    InterestPoint point = everyFieldSet();
    SerializerCache cache;
    point.fromCompositeData(members, cache);
    InterestPoint expected = everyFieldSet();
    expected.level = 4;
    expectSameFields(point, expected);
    EXPECT_EQ(members.count("level"), 0u);
    EXPECT_EQ(members.count("other"), 1u);
}

TEST(StoredInterestPoint, SurplusStoredResponsesAreIgnored) {
    using ::ostrel::testing::array;
    Variant::Elements seven;
    for (int i = 0; i < 7; ++i) seven.push_back(Variant(static_cast<float>(i + 1)));
    // "size" is stored after "responses": it must not be shifted by the surplus elements.
    const std::string bytes = ::ostrel::testing::writeBinary(
        Variant(Variant::Members{{"responses", array(seven)}, {"size", Variant(9.0)}, {"level", Variant(2)}}));
    for (const Reading reading : kReadings) {
        InterestPoint point;
        readGood(reading, bytes, point);
        EXPECT_EQ(point.responses, (std::array<float, 5>{1, 2, 3, 4, 5}));
        EXPECT_EQ(point.size, 9.0);
        EXPECT_EQ(point.level, 2);
    }
}

TEST(StoredFeaturePoint, IsStoredAsAnInterestPointWithoutItsDescriptor) {
    FeaturePoint original(32, everyFieldSet());
    original.descriptor.assign(32, 0xAB);
    original.flag = true;
    std::map<std::string, Variant> members;
    SerializerCache cache;
    original.toCompositeData(members, cache);
    EXPECT_EQ(members.size(), 8u);

    const std::string bytes = ::ostrel::testing::writeBinary(original);
    for (const Reading reading : kReadings) {
        FeaturePoint fresh(8);
        fresh.descriptor.assign(8, 0x11);
        readGood(reading, bytes, fresh);
        EXPECT_EQ(fresh.descriptor, std::vector<unsigned char>(8, 0x11));  // kept from before
        EXPECT_EQ(fresh.descriptorSize, 8);
        EXPECT_FALSE(fresh.flag);
        EXPECT_EQ(fresh.coordsPixel[0], 321.5f);
    }
}

}  // namespace
}  // namespace ostrel
