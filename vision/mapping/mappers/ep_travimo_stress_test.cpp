// The external-pose mapper on the engine's pool: key frames of the room at platform poses are
// added by pool tasks while another thread reads the cached information and point cloud, and the
// callback sees each refresh whole. Run under the race detector.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "vision/map/container/map_access.h"
#include "vision/mapping/mappers/ep_travimo.h"
#include "vision/mapping/mappers/platform_pose_testing.h"
#include "vision/slam/init_result.h"
#include "vision/slam/points/sd_tracking_point_manager.h"

namespace ostrel {
namespace {

// Waits until the mapper takes a key frame again; false after a long while.
bool waitUntilIdle(const EPTravimo& mapper) {
    for (int i = 0; i < 6000 && !mapper.acceptAddKeyframe(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return mapper.acceptAddKeyframe();
}

TEST(PlatformMappingStress, ReadersSeeWholeSnapshotsWhileTasksAddKeyFrames) {
    const testing::RoomSequence& arc = testing::platformRoom("arc", 9);
    ASSERT_EQ(arc.frames.size(), 9u);
    Map map;
    SDTrackingPointManager manager(map);
    auto mapper = std::make_unique<EPTravimo>(map, &manager, false, 1);
    mapper->setUseExternalPose();
    std::atomic<int> callbacks{0}, inconsistent{0};
    mapper->setMapInfoCallback([&](CachedMapInfo& info) {
        callbacks.fetch_add(1);
        if (info.pointCloud.size() != info.pointKeyFrameCounts.size() ||
            static_cast<std::size_t>(info.keyFrameCount) != info.keyFrames.size())
            inconsistent.fetch_add(1);
    });
    InitResult start;
    start.type = 1;
    start.keyFrame = std::make_shared<KeyFrame>(testing::platformFrame(arc, 0, 2.0f));
    mapper->initActiveMap(start);
    for (int i : {2, 4, 6, 8}) (void)testing::platformFrame(arc, i, 2.0f);  // features detected up front

    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            std::vector<PointXYZ> cloud;
            mapper->getPointCloud(cloud);
            CachedMapInfo info;
            mapper->getMapInfo(info);
            if (info.pointCloud.size() != info.pointKeyFrameCounts.size() ||
                static_cast<std::size_t>(info.keyFrameCount) != info.keyFrames.size())
                inconsistent.fetch_add(1);
            (void)mapper->cachedKeyFrames();
            (void)mapper->statisticsLine();
            std::this_thread::yield();
        }
    });
    int requested = 0;
    for (int i : {2, 4, 6, 8}) {
        ASSERT_TRUE(waitUntilIdle(*mapper));
        KeyFrame frame = testing::platformFrame(arc, i, 2.0f);
        requested += mapper->requestAddKeyFrame(frame) ? 1 : 0;
        mapper->requestUpdateSlidingWindow(frame.getExternalPose());
    }
    ASSERT_TRUE(waitUntilIdle(*mapper));
    // A reset while nothing runs, then a request it drops part-way: the destructor waits for it.
    KeyFrame last = testing::platformFrame(arc, 1, 2.0f);
    mapper->requestAddKeyFrame(last);
    mapper->resetAndStopMapping();
    done.store(true);
    reader.join();
    mapper.reset();

    EXPECT_EQ(requested, 4);
    EXPECT_GE(callbacks.load(), 5);
    EXPECT_EQ(inconsistent.load(), 0);
    const MapReader mapReader(map);
    EXPECT_GE(mapReader.getKeyFrames().size(), 5u);
    EXPECT_GT(mapReader.getPoints().size(), 200u);
}

}  // namespace
}  // namespace ostrel
