#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vision/base/binary_stream_testing.h"
#include "vision/config/statistics/recognition_stats.h"
#include "vision/config/statistics/statistics_testing.h"

namespace ostrel {
namespace {

using stats::RecognitionStats;
using testing::describe;
using testing::storedForm;

TEST(RecognitionStatsTest, APoseSeriesIsStoredAsAnArrayOfArraysAndReadBackEqual) {
    const RecognitionStats written = testing::filledRecognition("12_poster");
    Variant stored = storedForm(written);
    const Variant& pose = stored.asComposite().at("pose");
    ASSERT_EQ(pose.asArray().size(), 2u);
    for (const Variant& entry : pose.asArray()) {
        ASSERT_EQ(entry.type(), Variant::Array);
        ASSERT_EQ(entry.asArray().size(), 7u);
        for (const Variant& value : entry.asArray()) EXPECT_EQ(value.type(), Variant::Double);
    }
    EXPECT_EQ(describe(stored.asComposite().at("matches")), "[I:80,I:85,|I:0]");

    RecognitionStats read;
    SerializerCache cache;
    read.fromCompositeData(stored.asComposite(), cache);
    EXPECT_TRUE(stored.asComposite().empty());
    EXPECT_EQ(read.pose, written.pose);
    EXPECT_EQ(read.recoRunTime, written.recoRunTime);
    EXPECT_EQ(read.matches, written.matches);
    EXPECT_EQ(read.inlierRatio, written.inlierRatio);
    EXPECT_EQ(read.matchesRatio, written.matchesRatio);
    EXPECT_EQ(read.valid, written.valid);
    EXPECT_EQ(read.targetName, "12_poster");
}

// The series and the name survive a write and read; the latest values keep the reader's.
TEST(RecognitionStatsTest, LatestValuesDoNotSurviveAWriteAndRead) {
    const RecognitionStats written = testing::filledRecognition("3_map");
    RecognitionStats read;
    Variant stored = storedForm(written);
    SerializerCache cache;
    stored.copyTo(read, cache);
    EXPECT_EQ(read.curRecoRunTime, 0.0);
    EXPECT_EQ(read.curMatches, 0);
    EXPECT_TRUE(std::isnan(read.curInlierRatio));
    EXPECT_TRUE(std::isnan(read.curMatchesRatio));
    EXPECT_EQ(read.curValid, 0);
    ASSERT_EQ(read.curPose.size(), 7u);
    EXPECT_TRUE(std::isnan(read.curPose[0]));
    EXPECT_EQ(describe(storedForm(read)), describe(storedForm(written)));
}

TEST(RecognitionStatsTest, ACompositeWithOnlyTheNameChangesOnlyTheName) {
    RecognitionStats read = testing::filledRecognition("1_old");
    const std::string before = describe(storedForm(read));
    Variant::Members members = {{"targetName", Variant("2_new")}};
    SerializerCache cache;
    read.fromCompositeData(members, cache);
    EXPECT_EQ(read.targetName, "2_new");
    read.targetName = "1_old";
    EXPECT_EQ(describe(storedForm(read)), before);
    EXPECT_EQ(read.curMatches, 90);
    EXPECT_TRUE(members.empty());
}

// Streamed reading has adapters for the six series only; the name is read from composites.
TEST(RecognitionStatsTest, StreamedReadingTakesTheSeriesButNotTheName) {
    RecognitionStats read = testing::filledRecognition("1_old");
    SerializerCache cache;
    for (const char* key : {"recoRunTime", "matches", "inlierRatio", "matchesRatio", "valid", "pose"})
        EXPECT_NE(read.wrapMember(key, cache), nullptr) << key;
    EXPECT_TRUE(read.pose.empty());
    EXPECT_TRUE(read.matches.empty());
    for (const char* key : {"targetName", "curPose", "Pose", ""}) EXPECT_EQ(read.wrapMember(key, cache), nullptr) << key;
}

}  // namespace
}  // namespace ostrel
