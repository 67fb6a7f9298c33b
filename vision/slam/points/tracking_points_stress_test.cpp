// The working set shared between a tracker and its mapping tasks, in the lock order of the
// manager: the tracker refreshes and selects, mapping threads look tracking points up under the
// map's reader lock and append measured descriptors, and a mapper thread grows the map under its
// writer lock and retires points. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "vision/map/container/map_access.h"
#include "vision/slam/points/points_testing.h"
#include "vision/slam/points/sd_tracking_point_selector.h"

namespace ostrel {
namespace {

using testing::measurement;

// A key frame at x = k with `count` new points in front of it.
void addKeyFrameWithPoints(Map& map, int k, int count) {
    MapWriter writer(map);
    KeyFrame frame = testing::keyFrameAt(testing::poseAt(TooN::makeVector(0.2f * k, 0.0f, 0.0f)));
    writer.addKeyFrame(frame);
    std::vector<MapPoint> points(count);
    std::vector<MeasurementTuple> measurements;
    for (int i = 0; i < count; ++i) {
        points[i].setWorldPos(TooN::makeVector(0.2f * k + 0.02f * (i % 10) - 0.1f, 0.02f * (i / 10) - 0.1f, 2.0f));
        points[i].initialize(i % 4, 1.0f + i);
        measurements.emplace_back(frame, points[i], measurement(i % 4));
    }
    // The neighbour measures some of them too, so that the key frames are co-visible.
    const std::vector<KeyFrame>& frames = writer.getKeyFrames();
    if (frames.size() > 1)
        for (int i = 0; i < count; i += 3) measurements.emplace_back(frames[frames.size() - 2], points[i], measurement(0));
    writer.addPoints(points);
    writer.addMeasurements(measurements);
}

TEST(TrackingPointsStress, MappingThreadsMeetTheTrackersRefreshes) {
    Map map;
    for (int k = 0; k < 4; ++k) addKeyFrameWithPoints(map, k, 40);
    SDTrackingPointManager manager(map);
    manager.trackMode = 2;
    SDTrackingPointSelector selector(manager, nullptr, nullptr);
    selector.setCameraModel(testing::camera(), 1.0f);

    std::atomic<bool> done{false};
    std::atomic<int> lookups{0}, mismatches{0};
    std::vector<std::thread> threads;
    // Mapping tasks: the tracking point of every map point, its map point again, a descriptor.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            while (!done.load()) {
                const MapReader reader(map);
                for (const MapPoint& point : reader.getPoints()) {
                    const std::shared_ptr<SDTrackingPoint> p = manager.getTrackingPointForMapPoint(point);
                    if (!p) continue;
                    const MapPoint again = p->createAssociatedMapPoint();
                    if (again.get() != point.get()) ++mismatches;
                    p->addMeasDescriptor(DescriptorWithWorldPos{});
                    ++lookups;
                }
                // Readers are admitted while a writer waits: pause so that the mapper gets in.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    // The mapper: new key frames, and points retired as the tracker's points of a bad map point
    // are.
    threads.emplace_back([&] {
        for (int k = 4; k < 12 && !done.load(); ++k) {
            addKeyFrameWithPoints(map, k, 30);
            {
                MapReader reader(map);
                MapPoint retired = reader.getPoints()[static_cast<std::size_t>(k) * 7];
                reader.markBad(retired);
            }
            manager.cleanupCachedMapPoints();
            std::this_thread::yield();
        }
    });

    // The tracker: selection passes around a pose that moves along the key frames, its inliers
    // steering the best-tracked key frame.
    for (int frame = 0; frame < 120; ++frame) {
        const TooN::SE3<float> pose = testing::poseAt(TooN::makeVector(0.02f * frame, 0.0f, 0.0f));
        const int flags = frame % 10 == 9 ? SDTrackingPointSelector::kFullMap
                                          : SDTrackingPointSelector::kRefreshAroundPose | SDTrackingPointSelector::kCoarseFine;
        selector.updateSelection(pose, flags, frame % 40 == 39);
        for (std::size_t i = 0; i < selector.selectedPoints.size(); i += 2) selector.selectedPoints[i]->isInlier = true;
    }
    done = true;
    for (std::thread& t : threads) t.join();

    EXPECT_GT(lookups.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
    manager.cleanupCachedMapPoints();
    const MapReader reader(map);
    for (const auto& [point, trackingPoint] : manager.trackingPointCache) {
        EXPECT_FALSE(point->bad);
        EXPECT_EQ(trackingPoint->createAssociatedMapPoint().get(), point.get());
    }
}

}  // namespace
}  // namespace ostrel
