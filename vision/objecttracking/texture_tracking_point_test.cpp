#include "vision/objecttracking/texture_tracking_point.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "vision/base/layer.h"
#include "vision/map/stored_form_testing.h"

namespace ostrel {
namespace {

TextureTrackingPoint sampledPoint() {
    TextureTrackingPoint point;
    point.worldPos = TooN::makeVector(0.25f, -1.5f, 2.0f);
    point.pixProjected = TooN::makeVector(10.5f, 20.25f);
    point.trackingCount = 17;
    point.pixValue = 201;
    point.gradProjected = TooN::makeVector(-3.5f, 12.0f);
    point.pointNormal = TooN::makeVector(0.0f, 0.6f, -0.8f);
    point.invVariance = 0.0625f;
    point.specularFactor = 0.25f;
    return point;
}

TEST(TextureTrackingPoint, EveryStoredFormKeepsTheTrackingPointAndTheTemplate) {
    const TextureTrackingPoint written = sampledPoint();
    for (testing::StoredForm form : testing::kStoredForms) {
        SCOPED_TRACE(testing::nameOf(form));
        TextureTrackingPoint read;
        ASSERT_TRUE(testing::storeAndLoad(form, written, read));
        EXPECT_EQ(read.worldPos, written.worldPos);
        EXPECT_EQ(read.pixProjected, written.pixProjected);
        EXPECT_EQ(read.trackingCount, 17);
        EXPECT_EQ(read.pixValue, 201);
        EXPECT_EQ(read.gradProjected, written.gradProjected);
        EXPECT_EQ(read.pointNormal, written.pointNormal);
        EXPECT_EQ(read.invVariance, 0.0625f);
        EXPECT_EQ(read.specularFactor, 0.25f);
    }
}

TEST(TextureTrackingPoint, ReadsOnlyWhatIsThereAndTakesWhatItRead) {
    SerializerCache cache;
    std::map<std::string, Variant> members;
    sampledPoint().toCompositeData(members, cache);
    for (const char* key : {"pixValue", "gradProjected", "pointNormal", "invVariance", "specularFactor", "worldPos"})
        EXPECT_EQ(members.count(key), 1u) << key;
    members.erase("invVariance");
    members["pixValue"] = Variant(std::string("not a number"));  // another kind reads as 0
    members["unknown"] = Variant(3);

    TextureTrackingPoint read;
    read.invVariance = 7.0f;
    read.fromCompositeData(members, cache);
    EXPECT_EQ(read.invVariance, 7.0f);
    EXPECT_EQ(read.pixValue, 0);
    EXPECT_EQ(read.specularFactor, 0.25f);
    EXPECT_EQ(read.worldPos, sampledPoint().worldPos);
    // Only what no record knows is left for the caller.
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members.begin()->first, "unknown");

    // The streamed reader answers for exactly the five names of its own and TrackingPoint's.
    for (const char* key : {"pixValue", "gradProjected", "pointNormal", "invVariance", "specularFactor", "worldPos"})
        EXPECT_NE(read.wrapMember(key, cache), nullptr) << key;
    EXPECT_EQ(read.wrapMember("unknown", cache), nullptr);
}

// The layer of three-float elements that the template tools keep: 12 bytes per element.
TEST(TextureTrackingPoint, LayerOfThreeVectorsStoresTwelveBytesPerElementAndRefusesAnEmptyShape) {
    using Vec3Layer = Layer<TooN::Vector<3, float>>;
    Vec3Layer layer(3, 2, nullptr, FrameColorSpaceGreyscale);
    for (int i = 0; i < 6; ++i) layer.data[i] = TooN::makeVector(i * 1.0f, -i * 0.5f, 1e30f);
    SerializerCache cache;
    std::map<std::string, Variant> members;
    layer.toCompositeData(members, cache);
    EXPECT_EQ(members["data"].asBlob().size(), 6u * 12u);

    for (testing::StoredForm form : testing::kStoredForms) {
        SCOPED_TRACE(testing::nameOf(form));
        Vec3Layer read;
        ASSERT_TRUE(testing::storeAndLoad(form, layer, read));
        ASSERT_EQ(read.width, 3);
        ASSERT_EQ(read.height, 2);
        EXPECT_EQ(read.data[5], layer.data[5]);
    }
    // A stored width below 1 leaves the layer as it was (empty here).
    members["width"] = Variant(0);
    Vec3Layer refused;
    refused.fromCompositeData(members, cache);
    EXPECT_EQ(refused.width, 0);
    EXPECT_EQ(refused.height, 0);
}

}  // namespace
}  // namespace ostrel
