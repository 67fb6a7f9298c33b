#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vision/base/binary_stream_testing.h"
#include "vision/base/point2d.h"
#include "vision/config/statistics/internal_stats.h"
#include "vision/config/statistics/statistics_testing.h"

namespace ostrel {
namespace {

using testing::array;
using testing::composite;
using testing::describe;
using testing::emptyTemplate;
using testing::keyTags;
using testing::storedForm;
using Tags = std::map<std::string, char>;

const Tags kPoint3dTags = {{"x", 'F'}, {"y", 'F'}, {"z", 'F'}};
const Tags kPoint2dTags = {{"x", 'F'}, {"y", 'F'}, {"level", 'I'}};
const Tags kPlaneTags = {{"center", 'C'},      {"axisX", 'C'},       {"axisY", 'C'},        {"axisZ", 'C'},
                         {"extensionX", 'A'},  {"extensionY", 'A'},  {"points", 'A'},       {"hullPoints", 'A'},
                         {"hullPointsUVs", 'A'}, {"id", 'I'},        {"type", 'I'},         {"confidence", 'D'},
                         {"distMaxVert", 'D'}, {"distMaxHoriz", 'D'}, {"distMeanInliers", 'D'}};
const Tags kPlanesTags = {
    {"sceneTitle", 'S'},          {"groundTruth", 'S'},         {"planes", 'A'},
    {"planesGroundTruth", 'A'},   {"gravity", 'A'},             {"knnDistMean", 'D'},
    {"inlierRatio", 'D'},         {"distMeanInliers", 'D'},     {"groundTruthDist", 'D'},
    {"groundTruthCoverage", 'D'}, {"groundTruthDistThresh", 'D'}, {"groundTruthCoverageThresh", 'D'},
    {"groundTruthInlierRatio", 'D'}, {"time", 'D'},             {"timeThresh", 'D'},
    {"testValid", 'B'},           {"cntPointsValid", 'I'},      {"cntPointsInitialized", 'I'},
    {"cntPointsValidParallax", 'I'}, {"cntPointsValidMeasurements", 'I'}, {"cntPointsValidInBB", 'I'},
    {"cntPointsTotal", 'I'},      {"cntPlaneIds", 'I'},         {"frameNbr", 'I'}};
const Tags kAlignmentTags = {{"meanSE", 'D'}, {"maxSE", 'D'}, {"minSE", 'D'}, {"stdDev", 'D'}, {"valid", 'B'}};
const Tags kKeyFrameTags = {{"index", 'I'},         {"pose", 'A'},           {"fov", 'D'},
                            {"nMeasurements", 'I'}, {"reprojError", 'D'},    {"histogramLevel", 'A'},
                            {"projectionCenter", 'C'}};
const Tags kEntryTags = {{"frameSyncIndex", 'I'},        {"keyFrameStats", 'A'}, {"histogramMeasurements", 'A'},
                         {"histogramReprojError", 'A'}, {"numberOfPoints", 'I'}, {"rmse", 'D'},
                         {"planesStats", 'C'},          {"alignmentError", 'C'}, {"runtime", 'D'}};

TEST(MapStatisticsRecordsTest, EveryRecordStoresTheKeysOfItsTableWithTheirTags) {
    struct Case {
        const char* name;
        std::function<Variant()> stored;
        Tags tags;
    };
    const Case cases[] = {
        {"Point_3d", [] { return storedForm(stats::Point_3d()); }, kPoint3dTags},
        {"Point_2d", [] { return storedForm(stats::Point_2d()); }, kPoint2dTags},
        {"Point2d_<double>", [] { return storedForm(Point2d_<double>()); }, {{"x", 'D'}, {"y", 'D'}}},
        {"PlaneStat", [] { return storedForm(stats::PlaneStat()); }, kPlaneTags},
        {"PlanesStat", [] { return storedForm(stats::PlanesStat()); }, kPlanesTags},
        {"AlignmentErrorStat", [] { return storedForm(stats::AlignmentErrorStat()); }, kAlignmentTags},
        {"KeyFrameStat", [] { return storedForm(stats::KeyFrameStat()); }, kKeyFrameTags},
        {"PointCloudEvolutionEntry", [] { return storedForm(stats::PointCloudEvolutionEntry()); }, kEntryTags},
    };
    for (const Case& c : cases) EXPECT_EQ(keyTags(c.stored()), c.tags) << c.name;
    // A plane has fifteen stored members.
    EXPECT_EQ(kPlaneTags.size(), 15u);
}

TEST(MapStatisticsRecordsTest, ANewPointCloudEntryIsEmptyWithItsRmseNotANumber) {
    const Variant stored = storedForm(stats::PointCloudEvolutionEntry());
    const Variant::Members& m = stored.asComposite();
    ASSERT_EQ(m.size(), 9u);
    EXPECT_TRUE(std::isnan(m.at("rmse").as<double>()));
    EXPECT_EQ(m.at("frameSyncIndex").as<int>(), 0);
    EXPECT_EQ(m.at("numberOfPoints").as<int>(), 0);
    EXPECT_EQ(m.at("runtime").as<double>(), 0.0);
    for (const char* list : {"keyFrameStats", "histogramMeasurements", "histogramReprojError"})
        EXPECT_TRUE(m.at(list).asArray().empty()) << list;
    EXPECT_EQ(m.at("planesStats").asComposite().size(), 24u);
    const Variant::Members& alignment = m.at("alignmentError").asComposite();
    EXPECT_EQ(alignment.size(), 5u);
    EXPECT_FALSE(alignment.at("valid").as<bool>());
    EXPECT_EQ(alignment.at("valid").type(), Variant::Bool);
}

// Written with a transient cache, lists are empty arrays whose element template shows the
// element's members; nested records are composites of their members.
TEST(MapStatisticsRecordsTest, TheEmptyTemplateShowsEveryListAsItsElementTemplate) {
    const Variant entry = emptyTemplate(testing::filledPointCloudEntry());
    const Variant::Members& m = entry.asComposite();

    const Variant& keyFrames = m.at("keyFrameStats");
    EXPECT_TRUE(keyFrames.asArray().empty());
    ASSERT_NE(keyFrames.baseTemplate(), nullptr);
    EXPECT_EQ(keyTags(*keyFrames.baseTemplate()), kKeyFrameTags);
    EXPECT_EQ(describe(keyFrames.baseTemplate()->asComposite().at("pose")), "[|D:0x0p+0]");
    EXPECT_EQ(describe(keyFrames.baseTemplate()->asComposite().at("histogramLevel")), "[|I:0]");
    EXPECT_EQ(describe(m.at("histogramReprojError")), "[|I:0]");

    const Variant::Members& planesStat = m.at("planesStats").asComposite();
    EXPECT_EQ(describe(planesStat.at("gravity")), "[|F:0x0p+0]");
    for (const char* list : {"planes", "planesGroundTruth"}) {
        const Variant& planes = planesStat.at(list);
        EXPECT_TRUE(planes.asArray().empty()) << list;
        ASSERT_NE(planes.baseTemplate(), nullptr) << list;
        const Variant::Members& plane = planes.baseTemplate()->asComposite();
        EXPECT_EQ(keyTags(*planes.baseTemplate()), kPlaneTags) << list;
        for (const char* point : {"center", "axisX", "axisY", "axisZ"})
            EXPECT_EQ(keyTags(plane.at(point)), kPoint3dTags) << point;
        EXPECT_EQ(keyTags(*plane.at("hullPoints").baseTemplate()), kPoint3dTags);
        EXPECT_EQ(keyTags(*plane.at("points").baseTemplate()), kPoint3dTags);
        EXPECT_EQ(keyTags(*plane.at("hullPointsUVs").baseTemplate()), kPoint2dTags);
        EXPECT_EQ(describe(plane.at("extensionX")), "[|F:0x0p+0]");
    }
}

TEST(MapStatisticsRecordsTest, ReadingTakesThePresentKeysAndRemovesThem) {
    // A Point_2d read from "x" and "level" without "y".
    stats::Point_2d point(4, 5, 1);
    Variant::Members members = {{"x", Variant(1.5f)}, {"level", Variant(3)}, {"other", Variant(7)}};
    SerializerCache cache;
    point.fromCompositeData(members, cache);
    EXPECT_EQ(point.x, 1.5f);
    EXPECT_EQ(point.y, 5.0f);
    EXPECT_EQ(point.level, 3);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members.count("other"), 1u);

    // A plane list of five read from an array of two composites.
    stats::PlanesStat planes;
    planes.planes.assign(5, testing::filledPlane(1));
    Variant stored = storedForm(testing::filledPlanes());
    planes.fromCompositeData(stored.asComposite(), cache);
    ASSERT_EQ(planes.planes.size(), 2u);
    EXPECT_EQ(planes.planes[0].id, 7);
    EXPECT_EQ(planes.planes[1].id, 9);
    EXPECT_EQ(describe(storedForm(planes)), describe(storedForm(testing::filledPlanes())));
    EXPECT_TRUE(stored.asComposite().empty());
}

TEST(MapStatisticsRecordsTest, EntriesOfTheWrongKindReadAsZeroEmptyOrUnchanged) {
    stats::PlaneStat plane = testing::filledPlane(3);
    Variant::Members members = {
        {"confidence", Variant(0.5f)},              // a float where a double belongs
        {"id", Variant(2.0)},                       // a double where an int belongs
        {"extensionX", Variant(1.0f)},              // not an array
        {"hullPoints", array({Variant(1), composite({{"x", Variant(2.5f)}})})},
        {"center", Variant(1)},                     // not a composite
        {"axisX", composite({{"y", Variant(0.5f)}})},  // a composite without every key
    };
    SerializerCache cache;
    plane.fromCompositeData(members, cache);
    EXPECT_EQ(plane.confidence, 0.0);
    EXPECT_EQ(plane.id, 0);
    EXPECT_TRUE(plane.extensionX.empty());
    ASSERT_EQ(plane.hullPoints.size(), 2u);
    EXPECT_EQ(describe(storedForm(plane.hullPoints[0])), describe(storedForm(stats::Point_3d())));
    EXPECT_EQ(plane.hullPoints[1].x, 2.5f);
    EXPECT_EQ(plane.center.z, testing::filledPlane(3).center.z);
    EXPECT_EQ(plane.axisX.x, 1.0f);
    EXPECT_EQ(plane.axisX.y, 0.5f);
    EXPECT_TRUE(members.empty());

    // A float written as a double and read into a float member gives 0.
    stats::Point_3d point(1, 2, 3);
    Variant::Members asDouble = {{"x", Variant(2.5)}};
    point.fromCompositeData(asDouble, cache);
    EXPECT_EQ(point.x, 0.0f);
}

TEST(MapStatisticsRecordsTest, WorkingMembersAreCopiedButNotStored) {
    const stats::PointCloudEvolutionEntry entry = testing::filledPointCloudEntry();
    const stats::PointCloudEvolutionEntry copy = entry;
    EXPECT_EQ(copy.pointColors, entry.pointColors);
    EXPECT_EQ(copy.pointInitialized, entry.pointInitialized);
    EXPECT_EQ(copy.planesStats.cloudPoints, entry.planesStats.cloudPoints);
    EXPECT_EQ(copy.planesStats.cloudPointPlaneIndices, entry.planesStats.cloudPointPlaneIndices);
    EXPECT_FALSE(copy.keyFrameStats[0].selected);

    // Read back, they keep the reader's values.
    stats::PointCloudEvolutionEntry read;
    Variant stored = storedForm(entry);
    SerializerCache cache;
    stored.copyTo(read, cache);
    EXPECT_TRUE(read.pointColors.empty());
    EXPECT_TRUE(read.pointMeasurementCounts.empty());
    EXPECT_TRUE(read.planesStats.cloudPoints.empty());
    EXPECT_TRUE(read.planesStats.cloudPointMaxParallax.empty());
    EXPECT_TRUE(read.keyFrameStats[0].selected);
    EXPECT_TRUE(stats::KeyFrameStat().selected);

    // Moving hands the lists over.
    stats::PointCloudEvolutionEntry source = testing::filledPointCloudEntry();
    const stats::PointCloudEvolutionEntry moved = std::move(source);
    EXPECT_EQ(moved.keyFrameStats.size(), 2u);
    EXPECT_EQ(moved.pointScales, entry.pointScales);
}

// The double point reads strictly: both keys must be there, and it takes neither away.
TEST(MapStatisticsRecordsTest, TheDoublePointThrowsOutOfRangeOnAMissingKey) {
    for (const char* missing : {"x", "y"}) {
        Point2d_<double> point(1.0, 2.0);
        Variant::Members members = {{"x", Variant(3.0)}, {"y", Variant(4.0)}};
        members.erase(missing);
        SerializerCache cache;
        EXPECT_THROW(point.fromCompositeData(members, cache), std::out_of_range) << missing;
        EXPECT_EQ(members.size(), 1u) << missing;
    }
    Point2d_<double> point;
    Variant::Members members = {{"x", Variant(3.0)}, {"y", Variant(4.0)}};
    SerializerCache cache;
    point.fromCompositeData(members, cache);
    EXPECT_EQ(point.x, 3.0);
    EXPECT_EQ(point.y, 4.0);
    EXPECT_EQ(members.size(), 2u);
}

TEST(MapStatisticsRecordsTest, StreamedReadingKnowsOnlyStoredMembers) {
    SerializerCache cache;
    stats::PlanesStat planes = testing::filledPlanes();
    EXPECT_EQ(planes.wrapMember("cloudPoints", cache), nullptr);
    EXPECT_EQ(planes.wrapMember("plane", cache), nullptr);
    EXPECT_EQ(planes.wrapMember("planesX", cache), nullptr);
    EXPECT_EQ(planes.planes.size(), 2u);
    // Making a list's adapter empties the list.
    EXPECT_NE(planes.wrapMember("planes", cache), nullptr);
    EXPECT_TRUE(planes.planes.empty());
    stats::KeyFrameStat keyFrame = testing::filledKeyFrame(1);
    EXPECT_EQ(keyFrame.wrapMember("selected", cache), nullptr);
    EXPECT_NE(keyFrame.wrapMember("projectionCenter", cache), nullptr);
    EXPECT_EQ(keyFrame.projectionCenter.x, 320.5f);
}

}  // namespace
}  // namespace ostrel
