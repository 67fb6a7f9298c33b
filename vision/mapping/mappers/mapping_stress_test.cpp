// Two mappers on the engine's pool while their trackers' threads request key frames and
// sliding-window updates and read the map information, and one mapper is stopped and reset in
// the middle. Run under the race detector.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vision/compute/engine/compute_engine.h"
#include "vision/map/container/map_access.h"
#include "vision/map/container/map_testing.h"
#include "vision/mapping/mappers/mapping_task_count.h"
#include "vision/mapping/mappers/travimo.h"
#include "vision/slam/points/sd_tracking_point_manager.h"

namespace ostrel {
namespace {

CameraModel_<float> stressCamera() {
    CameraModel_<float> camera;
    camera.setupCameraWithParams(640, 480, {554.0f, 554.0f, 319.5f, 239.5f}, DistortionMode::None);
    return camera;
}

// A map whose points lie in front of key frames spread along x.
void fillStressMap(Map& map) {
    const auto built = testing::fillMap(map, 4, 40);
    for (std::size_t f = 0; f < built.frames.size(); ++f) {
        KeyFrame frame = built.frames[f];
        frame.setKfLevelsWithoutImg();
        frame.setCameraModel(stressCamera());
        frame.setCamFromWorld(TooN::SE3<float>(TooN::makeVector(-0.3f * f, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f)));
    }
    map.updateMapScale();
}

struct Tracker {
    Map map;
    std::unique_ptr<SDTrackingPointManager> manager;
    std::unique_ptr<Travimo> mapper;
    std::atomic<int> accepted{0};

    explicit Tracker(long id) {
        fillStressMap(map);
        manager = std::make_unique<SDTrackingPointManager>(map);
        mapper = std::make_unique<Travimo>(map, manager.get(), false, id);
        mapper->initMapInfo();
    }

    void run(int frames, float offset) {
        for (int i = 0; i < frames; ++i) {
            const TooN::SE3<float> pose(TooN::makeVector(offset - 0.4f * i, 0.05f * i, 2.0f, 0.0f, 0.01f * i, 0.0f));
            if (mapper->acceptAddKeyframe()) {
                KeyFrame keyFrame;
                keyFrame.setKfLevelsWithoutImg();
                keyFrame.setCameraModel(stressCamera());
                keyFrame.setCamFromWorld(pose);
                if (mapper->requestAddKeyFrame(keyFrame)) accepted.fetch_add(1);
            }
            mapper->requestUpdateSlidingWindow(pose);
            std::vector<PointXYZ> cloud;
            mapper->getPointCloud(cloud);
            CachedMapInfo info;
            mapper->getMapInfo(info);
            (void)mapper->getMapScales();
            (void)mapper->isInitialized();
            MapReader reader(map);
            (void)reader.getPoints().size();
            std::this_thread::yield();
        }
    }
};

TEST(MappingStress, TrackersRequestWhileTasksRunAndOneMapperStops) {
    Tracker first(1), second(1);  // equal tracker ids, as fixed-offset trackers may have
    std::atomic<int> callbacks{0};
    first.mapper->mapInfoCallback = [&callbacks](CachedMapInfo&) { callbacks.fetch_add(1); };

    std::thread a([&] { first.run(60, 0.0f); });
    std::thread b([&] { second.run(60, 5.0f); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    first.mapper->resetAndStopMapping();
    a.join();
    b.join();
    first.mapper->resetAndStopMapping();
    second.mapper->resetAndStopMapping();

    EXPECT_EQ(MappingTaskTicket::outstanding(), 0);
    EXPECT_TRUE(first.mapper->acceptAddKeyframe());
    EXPECT_GT(first.accepted.load() + second.accepted.load(), 0);
    for (Tracker* t : {&first, &second}) {
        MapReader reader(t->map);
        EXPECT_GE(reader.getKeyFrames().size(), 4u);
    }
}

}  // namespace
}  // namespace ostrel
