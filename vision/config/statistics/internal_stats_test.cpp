#include <gtest/gtest.h>

#include <string>

#include "vision/config/statistics/internal_stats.h"

namespace ostrel {
namespace {

TEST(InternalStatsTest, FindsAReferenceEntryOnlyByItsWholeName) {
    InternalStats stats;
    int index = 17;
    EXPECT_FALSE(stats.findRefInfoEntry("poster", index));
    EXPECT_EQ(index, 17);

    stats.refInfoEntries.emplace_back("poster");
    stats.refInfoEntries.emplace_back("poster2");
    EXPECT_FALSE(stats.findRefInfoEntry("post", index));
    EXPECT_FALSE(stats.findRefInfoEntry("poster22", index));
    EXPECT_EQ(index, 17);
    EXPECT_TRUE(stats.findRefInfoEntry("poster2", index));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(stats.findRefInfoEntry("poster", index));
    EXPECT_EQ(index, 0);
    // Names with a byte that ends C strings compare whole.
    EXPECT_FALSE(stats.findRefInfoEntry(std::string("poster\0x", 8), index));
}

TEST(InternalStatsTest, IndexingAppendsOnlyNewNamesAndEntriesStayWhereTheyAre) {
    InternalStats stats;
    InternalStats::RefInfoEntry* first = stats["poster"];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->idString, "poster");
    EXPECT_EQ(first->objectModel, nullptr);
    EXPECT_EQ(first->refInfo_2d.targetWidth, 0);
    EXPECT_EQ(first->refInfo_3d.nbOfPoints, 0);
    first->refInfo_3d.nbOfKeyFrames = 4;
    EXPECT_EQ(stats.refInfoEntries.size(), 1u);

    EXPECT_EQ(stats["poster"], first);
    EXPECT_EQ(stats.refInfoEntries.size(), 1u);

    for (int i = 0; i < 1000; ++i) stats["target" + std::to_string(i)];
    EXPECT_EQ(stats.refInfoEntries.size(), 1001u);
    EXPECT_EQ(stats["poster"], first);
    EXPECT_EQ(first->refInfo_3d.nbOfKeyFrames, 4);
    EXPECT_EQ(stats["target999"]->idString, "target999");
    EXPECT_EQ(stats.refInfoEntries.size(), 1001u);
}

}  // namespace
}  // namespace ostrel
