#include "vision/mapping/cached_map_info.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace ostrel {
namespace {

// The point cloud's layout is what the plane detection and the host read: three packed floats.
static_assert(sizeof(PointXYZ) == 3 * sizeof(float));
static_assert(std::is_standard_layout_v<PointXYZ>);

TEST(CachedMapInfo, ANewSnapshotIsEmptyAndCopiesAreIndependent) {
    CachedMapInfo info;
    EXPECT_TRUE(info.pointCloud.empty());
    EXPECT_EQ(info.mapScales, nullptr);
    EXPECT_EQ(info.keyFrameCount, 0);
    EXPECT_EQ(info.pointCount, 0);
    EXPECT_EQ(info.depth, -1.0);
    EXPECT_TRUE(info.keyFrames.empty());

    info.pointCloud.push_back({1.0f, 2.0f, 3.0f});
    CachedMapInfo copy = info;
    copy.pointCloud[0].x = 9.0f;
    EXPECT_EQ(info.pointCloud[0].x, 1.0f);
    EXPECT_EQ(copy.pointCloud[0].z, 3.0f);
}

}  // namespace
}  // namespace ostrel
