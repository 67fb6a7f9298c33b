#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "vision/config/statistics/internal_stats.h"
#include "vision/config/statistics/statistics_testing.h"

namespace ostrel {
namespace {

using testing::describe;
using testing::storedForm;
using Descriptions = std::map<std::string, std::string>;

const std::string kInts = "[|I:0]";
const std::string kDoubles = "[|D:0x0p+0]";
const std::string kFloats = "[|F:0x0p+0]";
const std::string kBools = "[|B:0]";
const std::string kPoses = "[|[|D:0x0p+0]]";

Descriptions descriptions(const Variant& stored) {
    Descriptions result;
    for (const auto& [key, member] : stored.asComposite()) result[key] = describe(member);
    return result;
}

Descriptions commonPart() {
    return {{"idString", "S:''"}, {"uniqueID", "I:-1"}, {"physHeight", "D:-0x1p+0"},
            {"valid", kInts},     {"trackingQuality", kInts}, {"pose", kPoses},
            {"trackerRuntime", kDoubles}};
}

Descriptions with(Descriptions base, const std::vector<std::string>& keys, const std::string& description) {
    for (const std::string& key : keys) base[key] = description;
    return base;
}

std::string listOf(const Serializable& element) { return "[|" + describe(storedForm(element)) + "]"; }

TEST(TrackerStatisticsRecordsTest, DefaultRecordsStoreEmptySeriesCarryingTheirElementTemplates) {
    const Descriptions slam = with(commonPart(),
                                   {"numKeyFrames", "numPoints", "attemptedLvl0", "attemptedLvl1", "attemptedLvl2",
                                    "attemptedLvl3", "foundLvl0", "foundLvl1", "foundLvl2", "foundLvl3", "inlierLvl0",
                                    "inlierLvl1", "inlierLvl2", "inlierLvl3"},
                                   kInts);
    Descriptions slamWithRuntime = slam;
    slamWithRuntime["mappingRuntime"] = kDoubles;
    Descriptions image = with(commonPart(),
                              {"attemptedFine", "attemptedCoarse", "foundFine", "foundCoarse", "inlierFine",
                               "inlierCoarse", "iterationsCoarseESM", "iterationsFineESM"},
                              kInts);
    image = with(image, {"rmseCoarseESM", "rmseFineESM"}, kDoubles);
    image = with(image, {"coarseTrackingGood", "fineTrackingGood"}, kBools);
    Descriptions object = with(commonPart(),
                               {"iterations", "attempted", "found", "inlier", "attemptedFeature", "foundFeature",
                                "inlierFeature", "attemptedEdge", "foundEdge", "inlierEdge"},
                               kInts);
    object = with(object, {"sigmaBegin", "sigmaEnd", "costBegin", "costEnd", "avgInlierCost"}, kFloats);

    struct Case {
        const char* name;
        std::function<Variant()> stored;
        Descriptions expected;
        std::size_t keys;
    };
    const Case cases[] = {
        {"TargetStats", [] { return storedForm(stats::TargetStats()); }, commonPart(), 7},
        {"TargetStats_3d", [] { return storedForm(stats::TargetStats_3d()); }, slamWithRuntime, 22},
        {"TargetStats_2d", [] { return storedForm(stats::TargetStats_2d()); }, image, 19},
        {"TargetStats_Hybrid", [] { return storedForm(stats::TargetStats_Hybrid()); }, object, 22},
        {"RecognitionStats",
         [] { return storedForm(stats::RecognitionStats()); },
         {{"recoRunTime", kDoubles},
          {"matches", kInts},
          {"inlierRatio", kDoubles},
          {"matchesRatio", kDoubles},
          {"valid", kInts},
          {"pose", kPoses},
          {"targetName", "S:''"}},
         7},
        {"FrameDataEntry",
         [] { return storedForm(stats::FrameDataEntry()); },
         {{"timeStamp", kDoubles},
          {"totalProcessingTime", kDoubles},
          {"targets3d", listOf(stats::TargetStats_3d())},
          {"targets2d", listOf(stats::TargetStats_2d())},
          {"targetsHybrid", listOf(stats::TargetStats_Hybrid())},
          {"recoStats", listOf(stats::RecognitionStats())}},
         6},
        {"RefInfoEntry",
         [] { return storedForm(stats::RefInfoEntry()); },
         {{"idString", "S:''"},
          {"refInfo_2d", "{entryType=I:0;points=" + listOf(stats::Point_3d()) + ";targetHeight=I:0;targetWidth=I:0;}"},
          {"refInfo_3d", "{nbOfKeyFrames=I:0;nbOfPoints=I:0;}"}},
         3},
    };
    for (const Case& c : cases) {
        const Descriptions actual = descriptions(c.stored());
        EXPECT_EQ(actual, c.expected) << c.name;
        EXPECT_EQ(actual.size(), c.keys) << c.name;
    }
}

// True when every array in `v` has no elements and carries an element template.
bool onlyElementTemplates(const Variant& v) {
    if (v.type() == Variant::Composite) {
        for (const auto& [key, member] : v.asComposite())
            if (!onlyElementTemplates(member)) return false;
    }
    if (v.type() == Variant::Array) {
        if (!v.asArray().empty() || v.baseTemplate() == nullptr) return false;
        return onlyElementTemplates(*v.baseTemplate());
    }
    return true;
}

// A template (written with a transient cache) of a filled record has the shape of a new one: its
// series and lists are empty arrays with their element templates.
TEST(TrackerStatisticsRecordsTest, TemplatesOfFilledRecordsHoldElementTemplatesOnly) {
    stats::TargetStats_2d image;
    testing::fillCommon(image, "", -1);
    image.physHeight = -1.0;
    image.coarseTrackingGood = {true};
    stats::RefInfoEntry reference = testing::filledRefInfo("");
    reference.refInfo_2d = {};
    reference.refInfo_2d.points = {{1, 2, 3}};
    reference.refInfo_3d = {};
    struct Case {
        const char* name;
        const Serializable& filled;
        const Serializable& fresh;
    };
    const stats::FrameDataEntry frame = testing::filledFrame();
    const stats::RecognitionStats recognition = testing::filledRecognition("");
    const stats::PointCloudEvolutionEntry entry = testing::filledPointCloudEntry();
    const stats::FrameDataEntry newFrame;
    const stats::RecognitionStats newRecognition;
    const stats::TargetStats_2d newImage;
    const stats::RefInfoEntry newReference;
    const Case cases[] = {
        {"FrameDataEntry", frame, newFrame},
        {"RecognitionStats", recognition, newRecognition},
        {"TargetStats_2d", image, newImage},
        {"RefInfoEntry", reference, newReference},
    };
    for (const Case& c : cases) {
        const Variant shape = testing::emptyTemplate(c.filled);
        EXPECT_TRUE(onlyElementTemplates(shape)) << c.name;
        EXPECT_EQ(describe(shape), describe(storedForm(c.fresh))) << c.name;
        Variant::Members preload;
        c.filled.toPreloadTemplate(preload);
        EXPECT_EQ(describe(Variant(std::move(preload))), describe(shape)) << c.name;
    }
    EXPECT_TRUE(onlyElementTemplates(testing::emptyTemplate(entry)));
}

TEST(TrackerStatisticsRecordsTest, NewRecordsStartFromTheirInitialValues) {
    const stats::TargetStats fresh;
    EXPECT_EQ(fresh.uniqueID, -1);
    EXPECT_EQ(fresh.physHeight, -1.0);
    ASSERT_EQ(fresh.curPose.size(), 7u);
    for (double value : fresh.curPose) EXPECT_TRUE(std::isnan(value));
    EXPECT_TRUE(std::isnan(fresh.curTrackerRuntime));
    EXPECT_EQ(fresh.curValid, 0);

    const stats::TargetStats_3d slam("map", 4);
    EXPECT_EQ(slam.idString, "map");
    EXPECT_EQ(slam.uniqueID, 4);
    EXPECT_EQ(slam.physHeight, -1.0);
    EXPECT_TRUE(std::isnan(slam.curMappingRuntime));
    EXPECT_EQ(slam.curPose.size(), 7u);

    const stats::TargetStats_2d image("poster", 2);
    EXPECT_EQ(image.uniqueID, 2);
    EXPECT_TRUE(image.curFinePose.empty());
    EXPECT_FALSE(image.curCoarseTrackingGood);

    const stats::TargetStats_Hybrid object("mug", 1);
    EXPECT_EQ(object.idString, "mug");
    for (float value : {object.curSigmaBegin, object.curSigmaEnd, object.curCostBegin, object.curCostEnd,
                        object.curAvgInlierCost})
        EXPECT_TRUE(std::isnan(value));

    const stats::RecognitionStats recognition;
    EXPECT_EQ(recognition.curRecoRunTime, 0.0);
    EXPECT_TRUE(std::isnan(recognition.curInlierRatio));
    EXPECT_TRUE(std::isnan(recognition.curMatchesRatio));
    EXPECT_EQ(recognition.curPose.size(), 7u);

    EXPECT_EQ(stats::FrameDataEntry().frameScale, 1.0f);
}

// Lists of records grow by moving their elements.
static_assert(std::is_nothrow_move_constructible_v<stats::TargetStats_3d>);
static_assert(std::is_nothrow_move_constructible_v<stats::TargetStats_2d>);
static_assert(std::is_nothrow_move_constructible_v<stats::TargetStats_Hybrid>);
static_assert(std::is_nothrow_move_constructible_v<stats::RecognitionStats>);
static_assert(std::is_nothrow_move_constructible_v<stats::FrameDataEntry>);
static_assert(std::is_nothrow_move_constructible_v<stats::PointCloudEvolutionEntry>);

TEST(TrackerStatisticsRecordsTest, TheSlamRecordStoresItsOwnTrackingQuality) {
    stats::TargetStats_3d slam("map", 0);
    slam.trackingQuality = {0, 0, 0};
    slam.trackingQuality3d = {2, 1};
    const Variant stored = storedForm(slam);
    EXPECT_EQ(stored.asComposite().count("trackingQuality"), 1u);
    EXPECT_EQ(describe(stored.asComposite().at("trackingQuality")), "[I:2,I:1,|I:0]");
}

// A record written straight out of a pass holds only current values: its series are empty.
TEST(TrackerStatisticsRecordsTest, CurrentValuesAreNotStored) {
    stats::TargetStats_2d image("poster", 3);
    image.curValid = 1;
    image.curPose = {1, 2, 3, 1, 0, 0, 0};
    image.curTrackerRuntime = 4;
    image.curAttemptedFine = 90;
    image.curRmseFineESM = 0.5;
    image.curFineTrackingGood = true;
    image.curFinePose = image.curPose;
    const stats::TargetStats_2d plain("poster", 3);
    EXPECT_EQ(describe(storedForm(image)), describe(storedForm(plain)));

    stats::FrameDataEntry frame;
    frame.curTimeStamp = 3;
    frame.frameScale = 0.25f;
    EXPECT_EQ(describe(storedForm(frame)), describe(storedForm(stats::FrameDataEntry())));
}

TEST(TrackerStatisticsRecordsTest, TargetRecordsReadBackOnlyTheirNameIndexAndHeight) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<stats::TargetStats>()> make;
    };
    const Case cases[] = {
        {"TargetStats", [] { return std::make_unique<stats::TargetStats>(); }},
        {"TargetStats_3d", [] { return std::make_unique<stats::TargetStats_3d>(); }},
        {"TargetStats_2d", [] { return std::make_unique<stats::TargetStats_2d>(); }},
        {"TargetStats_Hybrid", [] { return std::make_unique<stats::TargetStats_Hybrid>(); }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<stats::TargetStats> written = c.make();
        testing::fillCommon(*written, "poster", 5);
        Variant stored = storedForm(*written);
        const std::size_t storedKeys = stored.asComposite().size();

        std::unique_ptr<stats::TargetStats> read = c.make();
        read->valid = {7};
        SerializerCache cache;
        read->fromCompositeData(stored.asComposite(), cache);
        EXPECT_EQ(read->idString, "poster") << c.name;
        EXPECT_EQ(read->uniqueID, 5) << c.name;
        EXPECT_EQ(read->physHeight, 0.25) << c.name;
        EXPECT_EQ(read->valid, std::vector<int>{7}) << c.name;
        EXPECT_TRUE(read->pose.empty()) << c.name;
        EXPECT_EQ(stored.asComposite().size(), storedKeys - 3) << c.name;
        EXPECT_EQ(stored.asComposite().count("idString"), 0u) << c.name;
        EXPECT_EQ(stored.asComposite().count("valid"), 1u) << c.name;

        // Streamed reading takes the same three keys.
        for (const char* key : {"idString", "uniqueID", "physHeight"})
            EXPECT_NE(read->wrapMember(key, cache), nullptr) << c.name << " " << key;
        for (const char* key : {"valid", "trackingQuality", "pose", "trackerRuntime", "foundFine", "numPoints",
                                "iterations", "idStrin"})
            EXPECT_EQ(read->wrapMember(key, cache), nullptr) << c.name << " " << key;
    }
}

TEST(TrackerStatisticsRecordsTest, AFrameReadsBackItsFourRecordLists) {
    const stats::FrameDataEntry written = testing::filledFrame();
    Variant stored = storedForm(written);

    stats::FrameDataEntry read;
    read.timeStamp = {1};
    read.targets2d.assign(4, stats::TargetStats_2d("old", 9));
    SerializerCache cache;
    read.fromCompositeData(stored.asComposite(), cache);

    EXPECT_EQ(read.timeStamp, std::vector<double>{1});
    EXPECT_TRUE(read.totalProcessingTime.empty());
    const Variant::Members& left = stored.asComposite();
    EXPECT_EQ(left.size(), 2u);
    EXPECT_EQ(left.count("timeStamp"), 1u);
    EXPECT_EQ(left.count("totalProcessingTime"), 1u);

    ASSERT_EQ(read.targets3d.size(), 1u);
    ASSERT_EQ(read.targets2d.size(), 2u);
    ASSERT_EQ(read.targetsHybrid.size(), 1u);
    ASSERT_EQ(read.recoStats.size(), 1u);
    EXPECT_EQ(read.targets3d[0].idString, "slam");
    EXPECT_EQ(read.targets3d[0].uniqueID, 3);
    EXPECT_TRUE(read.targets3d[0].trackingQuality3d.empty());
    EXPECT_EQ(read.targets2d[0].idString, "poster");
    EXPECT_EQ(read.targets2d[1].idString, "flyer");
    EXPECT_EQ(read.targets2d[1].uniqueID, 1);
    EXPECT_EQ(read.targets2d[1].physHeight, -1.0);
    EXPECT_EQ(read.targetsHybrid[0].idString, "mug");
    EXPECT_EQ(describe(storedForm(read.recoStats[0])), describe(storedForm(written.recoStats[0])));

    for (const char* key : {"targets3d", "targets2d", "targetsHybrid", "recoStats"})
        EXPECT_NE(read.wrapMember(key, cache), nullptr) << key;
    EXPECT_TRUE(read.targets2d.empty());  // a list's adapter empties it
    for (const char* key : {"timeStamp", "totalProcessingTime", "frameScale"})
        EXPECT_EQ(read.wrapMember(key, cache), nullptr) << key;
}

TEST(TrackerStatisticsRecordsTest, AReferenceEntryCopiesItsModelPointerAndStoresItsNestedRecords) {
    const stats::RefInfoEntry written = testing::filledRefInfo("poster");
    const stats::RefInfoEntry copy = written;
    EXPECT_EQ(copy.objectModel, written.objectModel);
    EXPECT_EQ(copy.edgeSegments, written.edgeSegments);

    Variant stored = storedForm(written);
    EXPECT_EQ(testing::keyTags(stored), (std::map<std::string, char>{{"idString", 'S'}, {"refInfo_2d", 'C'},
                                                                      {"refInfo_3d", 'C'}}));
    stats::RefInfoEntry read;
    SerializerCache cache;
    read.fromCompositeData(stored.asComposite(), cache);
    EXPECT_TRUE(stored.asComposite().empty());
    EXPECT_EQ(read.idString, "poster");
    EXPECT_EQ(read.objectModel, nullptr);
    EXPECT_TRUE(read.edgeSegments.empty());
    EXPECT_EQ(read.refInfo_2d.targetWidth, 640);
    EXPECT_EQ(read.refInfo_2d.entryType, 1);
    ASSERT_EQ(read.refInfo_2d.points.size(), 2u);
    EXPECT_EQ(read.refInfo_2d.points[1].y, 0.375f);
    EXPECT_EQ(read.refInfo_3d.nbOfPoints, 321);
}

}  // namespace
}  // namespace ostrel
