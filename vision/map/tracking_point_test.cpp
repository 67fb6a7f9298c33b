#include "vision/map/tracking_point.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "vision/base/binary_stream_testing.h"
#include "vision/map/stored_form_testing.h"

namespace ostrel {
namespace {

using testing::kStoredForms;
using testing::nameOf;

const char* const kStoredKeys[] = {
    "pixProjected", "pixFound", "projPt", "worldPos", "prevPos", "jacobian", "gradientTemplate", "subPixPos",
    "camDerivs", "covError", "normCovError", "nearImageBorder", "found", "lossScale", "sceneLevel",
    "foundLevel", "interestPoint", "modelPointIndex", "isVisible", "isSelectedForTracking", "isInlier",
    "inlierCount", "outlierCount", "scoreStrength", "scoreCloseToBoundary", "scoreTrackingCount",
    "scoreTracking", "scoreDistribution", "scoreReprojError", "trackingCount", "trackingRegressionCount",
    "trackingConfidence"};

// Every field away from its default.
TrackingPoint changedPoint() {
    TrackingPoint p;
    p.pixProjected = TooN::makeVector(1.5f, 2.5f);
    p.pixFound = TooN::makeVector(3.25f, -4.0f);
    p.projPt = TooN::makeVector(0.1f, 0.2f, 5.0f);
    p.worldPos = TooN::makeVector(-1.0f, 2.0f, 3.0f);
    p.prevPos = TooN::makeVector(7.0f, 8.0f);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 6; ++c) p.jacobian[r][c] = static_cast<float>(r * 6 + c) * 0.5f;
    for (int i = 0; i < 100; ++i)
        p.gradientTemplate.data[i] = {static_cast<short>(i), static_cast<short>(-i)};
    p.subPixPos = TooN::makeVector(11.0f, 12.0f);
    p.camDerivs = TooN::Data(2.0f, 0.5f, -0.5f, 3.0f);
    p.covError = TooN::makeVector(0.25f, 0.75f);
    p.normCovError = 0.125;
    p.nearImageBorder = true;
    p.found = true;
    p.lossScale = true;
    p.sceneLevel = 2;
    p.foundLevel = 3;
    p.interestPoint.coordsPixel = TooN::makeVector(20.0f, 30.0f);
    p.interestPoint.level = 1;
    p.interestPoint.angle = 45.0;
    p.modelPointIndex = 77;
    p.isVisible = true;
    p.isSelectedForTracking = true;
    p.isInlier = true;
    p.inlierCount = 4;
    p.outlierCount = 5;
    p.scoreStrength = 1.1;
    p.scoreCloseToBoundary = 2.2;
    p.scoreTrackingCount = 3.3;
    p.scoreTracking = 4.4;
    p.scoreDistribution = 5.5;
    p.scoreReprojError = 6.6;
    p.trackingCount = 9;
    p.trackingRegressionCount = 10;
    p.trackingConfidence = 0.9;
    return p;
}

// A point of a derived kind, the way object tracking stores its points: its own key after the
// base's, and streamed names it does not answer for handed to the base.
struct ScoredPoint : TrackingPoint {
    double score = 0;
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override {
        if (name == "score") return makeEventAdapter(score, cache);
        return TrackingPoint::wrapMember(name, cache);
    }
    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override {
        TrackingPoint::toCompositeData(members, cache);
        storeMember(members, "score", score, cache);
    }
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override {
        TrackingPoint::fromCompositeData(members, cache);
        loadMember(members, "score", score, cache);
    }
};

TEST(TrackingPoint, NewRecordHasTheDefaults) {
    const TrackingPoint p;
    EXPECT_EQ(p.subPixPos[0], -1.0f);
    EXPECT_EQ(p.subPixPos[1], -1.0f);
    EXPECT_EQ(p.camDerivs[0][0], 1.0f);
    EXPECT_EQ(p.camDerivs[0][1], 0.0f);
    EXPECT_EQ(p.camDerivs[1][1], 1.0f);
    ASSERT_EQ(p.gradientTemplate.width, 10);
    ASSERT_EQ(p.gradientTemplate.height, 10);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(p.gradientTemplate.data[i], std::make_pair(short{0}, short{0}));
    EXPECT_EQ(p.patchBuffer.get(), nullptr);
    // Every other stored number is 0 and every flag false: the stored form of a new point holds
    // no other value.
    std::map<std::string, Variant> members;
    SerializerCache cache;
    p.toCompositeData(members, cache);
    for (const auto& [key, value] : members) {
        if (key == "subPixPos" || key == "camDerivs" || key == "gradientTemplate" || key == "interestPoint") continue;
        SCOPED_TRACE(key);
        EXPECT_EQ(value.toString(), value.type() == Variant::Array ? "" : "0");
        for (const Variant& element : value.asArray()) {
            EXPECT_EQ(element.toString(), element.type() == Variant::Array ? "" : "0");
            for (const Variant& inner : element.asArray()) EXPECT_EQ(inner.as<double>(), 0.0);
        }
    }
}

TEST(TrackingPoint, StoredFieldsRoundTrip) {
    const TrackingPoint original = changedPoint();
    std::map<std::string, Variant> members;
    SerializerCache cache;
    original.toCompositeData(members, cache);
    ASSERT_EQ(members.size(), 32u);
    for (const char* key : kStoredKeys) EXPECT_EQ(members.count(key), 1u) << key;
    EXPECT_EQ(members.at("jacobian").asArray().size(), 2u);
    EXPECT_EQ(members.at("jacobian").asArray()[1].asArray().size(), 6u);
    EXPECT_EQ(members.at("normCovError").type(), Variant::Double);
    EXPECT_EQ(members.at("isInlier").type(), Variant::Bool);
    EXPECT_EQ(members.at("trackingCount").type(), Variant::Int);
    EXPECT_EQ(members.at("gradientTemplate").type(), Variant::Composite);

    const std::string expected = testing::binaryBytes(original);
    for (const auto form : kStoredForms) {
        SCOPED_TRACE(nameOf(form));
        TrackingPoint read;
        read.patchBuffer.allocate(64);
        ASSERT_TRUE(testing::storeAndLoad(form, original, read));
        EXPECT_EQ(testing::hex(testing::binaryBytes(read)), testing::hex(expected));
        EXPECT_EQ(read.patchBuffer.get(), nullptr) << "a loaded point has no patch";
    }
}

// A composite holding some keys changes those fields only and removes only their entries; keys
// of a derived record stay for it.
TEST(TrackingPoint, PartialCompositeTouchesItsFieldsOnly) {
    const TrackingPoint before = changedPoint();
    TrackingPoint point = before;
    point.isInlier = false;
    std::map<std::string, Variant> members{{"isInlier", Variant(true)}, {"score", Variant(2.0)}};
    SerializerCache cache;
    point.fromCompositeData(members, cache);
    EXPECT_EQ(testing::binaryBytes(point), testing::binaryBytes(before));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members.count("score"), 1u);

    ScoredPoint scored;
    static_cast<TrackingPoint&>(scored) = before;
    scored.score = 0.5;
    for (const auto form : kStoredForms) {
        SCOPED_TRACE(nameOf(form));
        ScoredPoint read;
        ASSERT_TRUE(testing::storeAndLoad(form, scored, read));
        EXPECT_EQ(read.score, 0.5);
        EXPECT_EQ(testing::binaryBytes(read), testing::binaryBytes(scored));
    }
}

TEST(TrackingPoint, StreamedReadingAnswersItsOwnNamesOnly) {
    TrackingPoint point;
    SerializerCache cache;
    for (const char* key : kStoredKeys) EXPECT_NE(point.wrapMember(key, cache), nullptr) << key;
    EXPECT_EQ(point.wrapMember("worldLineDirection", cache), nullptr);
    EXPECT_EQ(point.wrapMember("patchBuffer", cache), nullptr);
}

// Copies never own the same patch bytes (each would free them).
TEST(TrackingPoint, CopiesStartWithoutThePatch) {
    TrackingPoint point = changedPoint();
    unsigned char* const bytes = point.patchBuffer.allocate(100);
    bytes[99] = 7;
    const TrackingPoint copy = point;
    EXPECT_EQ(copy.patchBuffer.get(), nullptr);
    EXPECT_EQ(copy.trackingCount, 9);
    TrackingPoint assigned;
    assigned.patchBuffer.allocate(10);
    assigned = point;
    EXPECT_EQ(assigned.patchBuffer.get(), nullptr);
    EXPECT_EQ(assigned.modelPointIndex, 77);
    EXPECT_EQ(point.patchBuffer.get(), bytes);
    EXPECT_EQ(bytes[99], 7);
    std::vector<TrackingPoint> many(3, point);
    many.resize(40, point);  // reallocations copy every point
    for (const TrackingPoint& p : many) EXPECT_EQ(p.patchBuffer.get(), nullptr);
}

}  // namespace
}  // namespace ostrel
