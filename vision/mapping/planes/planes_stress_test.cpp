// The plane-detection service under concurrent use: map snapshots queue passes on the vision
// pool while the configuration switches, resets race the passes, and the engine's step reads
// planes, statistics and hit tests. Run under ThreadSanitizer (label concurrency).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "vision/mapping/cached_map_info.h"
#include "vision/mapping/planes/planes_testing.h"
#include "vision/mapping/planes/reconstruction_service.h"
#include "vision/mapping/state.h"

namespace ostrel {
namespace {

using Eigen::Vector3f;

CachedMapInfo floorSnapshot(int rows) {
    std::mt19937 rng(static_cast<unsigned>(rows));
    std::vector<Vector3f> cloud;
    testing::addPlanePoints(cloud, {0, 0, 2}, Vector3f::UnitX(), Vector3f::UnitZ(), 0.6f, 0.1f * rows, 0.1f, 0.003f,
                            rng);
    testing::addPlanePoints(cloud, {0, -0.6f, 3}, Vector3f::UnitX(), Vector3f::UnitY(), 0.6f, 0.5f, 0.1f, 0.003f, rng);
    CachedMapInfo info;
    info.pointCloud = testing::asPoints(cloud);
    return info;
}

TEST(PlanesStressTest, SnapshotsConfigurationSwitchesResetsAndReadsRaceCleanly) {
    testing::DefaultReconstructionConfiguration defaults;
    ReconstructionService service(false);
    const float gravity[3] = {0.0f, 1.0f, 0.0f};
    service.setGravity(gravity);
    service.setPlaneFilter(static_cast<PlaneType>(15));
    service.setPlaneDetectionMode(PlaneDetection::ModeConvexHullAndTriangulation);
    Eigen::Matrix3f down;
    down << 1, 0, 0, 0, 0, 1, 0, -1, 0;
    service.update(testing::instantTarget(true, down, -down * Vector3f(0, -1.5f, 2)), testing::glPerspective().data());

    std::atomic<bool> stop{false};
    std::thread snapshots([&] {  // the mapper's snapshots
        for (int i = 0; i < 40; ++i) {
            CachedMapInfo info = floorSnapshot(4 + i % 6);
            service.updateMapInfo(info);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::thread posedFrames([&] {  // posed frames switch the configuration
        for (int i = 0; !stop.load(); ++i) {
            service.setEppConfiguration(i % 2 == 0);
            std::this_thread::yield();
        }
    });
    std::thread resets([&] {  // resets race the passes
        for (int i = 0; i < 20; ++i) {
            service.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::thread step([&] {  // the engine's step and its commands
        std::vector<PointXYZ> cloud = floorSnapshot(4).pointCloud;
        while (!stop.load()) {
            State state;
            service.updateState(state);
            Eigen::Vector3f hit;
            service.getSceneHitPoint(0.5f, 0.5f, cloud, hit);
            InternalStats stats;
            stats.pointCloudEvolution.resize(1);
            service.updateInternalStats(stats, -1);
            service.setPlaneFilter(state.planes.size() % 2 == 0 ? PlaneTypeHorizontalUpward : static_cast<PlaneType>(15));
            std::this_thread::yield();
        }
    });
    snapshots.join();
    resets.join();
    stop.store(true);
    posedFrames.join();
    step.join();

    // After the race a snapshot still gets its planes.
    service.setEppConfiguration(false);
    service.setPlaneFilter(static_cast<PlaneType>(15));
    CachedMapInfo info = floorSnapshot(8);
    service.updateMapInfo(info);
    for (int i = 0; i < 2000 && service.detection().planes.size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(service.detection().planes.size(), 2u);
    info = floorSnapshot(9);
    service.updateMapInfo(info);  // a pass queued or running when the service goes
}

}  // namespace
}  // namespace ostrel
