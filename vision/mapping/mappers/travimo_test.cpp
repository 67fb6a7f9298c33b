// The mapper's contract without pictures: the configuration it takes, the measurement search
// radius, the gate on key-frame requests across mappers, stopping and resetting, the owner ids
// of trackers that report one id, and the map information it hands out.
#include "vision/mapping/mappers/travimo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "vision/base/thread_pool.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/map/container/map_access.h"
#include "vision/map/container/map_testing.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/map/stored_form_testing.h"
#include "vision/mapping/mappers/mapping_task_count.h"
#include "vision/slam/init_result.h"

namespace ostrel {
namespace {

ThreadPool& enginePool() { return *cmp::ComputeEngine::get_instance()->getThreadPool(); }

// A pool task of `ownerId` that holds a mapping ticket while it runs (or until it is dropped)
// and waits until opened. Only the pool holds the task, as with the mapper's own tasks.
class GatedTask {
public:
    explicit GatedTask(long ownerId, bool holdsTicket = true) {
        auto ticket = holdsTicket ? std::make_shared<MappingTaskTicket>() : nullptr;
        auto task = std::make_shared<PoolTaskData>([this, ticket]() mutable {
            const auto running = std::move(ticket);
            std::unique_lock<std::mutex> lock(mutex_);
            entered_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
            ran_ = true;
        });
        task->ownerId = ownerId;
        task->state = PoolTaskData::kQueued;
        task_ = task;
        enginePool().enqueue(task, TaskPriorityMedium);
    }
    ~GatedTask() { open(); }
    void waitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void open() {
        const std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool ran() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return ran_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false, open_ = false, ran_ = false;
    std::weak_ptr<PoolTaskData> task_;
};

TEST(MapperTasks, AnotherMappersTaskHoldsTheGateWhileQueuedOrRunning) {
    Map mapA, mapB;
    Travimo a(mapA, nullptr, false, 1), b(mapB, nullptr, false, 2);
    ASSERT_TRUE(a.acceptAddKeyframe());
    {
        GatedTask running(b.ownerId());
        GatedTask queued(b.ownerId());  // behind it on the single mapping worker
        running.waitEntered();
        EXPECT_FALSE(a.acceptAddKeyframe());
        KeyFrame keyFrame;
        keyFrame.setKfLevelsWithoutImg();
        EXPECT_FALSE(a.requestAddKeyFrame(keyFrame)) << "refused while b's work is pending";
        running.open();
        // The worker may already have taken the queued task when the stop comes: it must not
        // wait at its gate then, or the stop waits for it for ever.
        queued.open();
        enginePool().stopForId(b.ownerId());
        EXPECT_TRUE(running.ran());
    }
    enginePool().stopForId(b.ownerId());
    EXPECT_EQ(MappingTaskTicket::outstanding(), 0);
    EXPECT_TRUE(a.acceptAddKeyframe());
}

TEST(MapperTasks, ResetWaitsForRunningTasksDropsQueuedOnesAndEmptiesTheState) {
    Map map;
    testing::fillMap(map, 3, 12);
    Travimo mapper(map, nullptr, false, 5);
    mapper.initMapInfo();
    ASSERT_TRUE(mapper.mapInfoInitialized.load());
    ASSERT_TRUE(mapper.isInitialized());

    GatedTask running(mapper.ownerId());
    GatedTask queued(mapper.ownerId());
    running.waitEntered();
    std::thread opener([&running] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        running.open();
    });
    mapper.resetAndStopMapping();
    EXPECT_TRUE(running.ran()) << "reset returned before the running task ended";
    EXPECT_FALSE(queued.ran());
    EXPECT_EQ(MappingTaskTicket::outstanding(), 0) << "the dropped task's ticket went with it";
    opener.join();

    EXPECT_FALSE(mapper.isInitialized());
    EXPECT_FALSE(mapper.mapInfoInitialized.load());
    EXPECT_EQ(mapper.cachedKeyFrameCount.load(), 0);
    CachedMapInfo info;
    mapper.getMapInfo(info);
    EXPECT_TRUE(info.pointCloud.empty());
    EXPECT_EQ(info.pointCount, 0);
    EXPECT_FALSE(info.mapScales);
}

// Two fixed-offset trackers may report the same id; their mappers must not stop each other.
TEST(MapperTasks, MappersOfTrackersWithEqualIdsHaveTheirOwnPoolOwners) {
    Map mapA, mapB;
    Travimo a(mapA, nullptr, false, 15), b(mapB, nullptr, false, 15);
    EXPECT_EQ(a.trackerId(), b.trackerId());
    EXPECT_NE(a.ownerId(), b.ownerId());
    GatedTask ofA(a.ownerId(), false);
    ofA.waitEntered();
    b.resetAndStopMapping();  // returns at once: nothing of b's is running
    EXPECT_FALSE(ofA.ran()) << "b's stop touched a's task";
    ofA.open();
    a.resetAndStopMapping();
    EXPECT_TRUE(ofA.ran());
}

TEST(MapperInformation, CallbackAndSnapshotsCountWhatTheMapHolds) {
    Map map;
    testing::fillMap(map, 4, 30);
    map.updateMapScale();
    Travimo mapper(map, nullptr, true, 3);
    int calls = 0;
    CachedMapInfo seen;
    mapper.mapInfoCallback = [&](CachedMapInfo& info) {
        ++calls;
        seen = info;
    };
    InitResult stored;
    stored.type = 3;  // a stored map found again: nothing added
    mapper.initActiveMap(stored);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen.keyFrameCount, 4);
    EXPECT_EQ(seen.pointCount, 30);
    EXPECT_EQ(seen.pointCloud.size(), 30u);
    EXPECT_EQ(seen.keyFrames.size(), 4u);
    EXPECT_EQ(mapper.cachedKeyFrameCount.load(), 4);
    std::vector<PointXYZ> cloud;
    mapper.getPointCloud(cloud);
    ASSERT_EQ(cloud.size(), 30u);
    EXPECT_FLOAT_EQ(cloud[3].y, -0.6f);
    EXPECT_DOUBLE_EQ(mapper.getMapScales().xMax, map.getMapScale().xMax);
    EXPECT_NE(mapper.statisticsLine().find(" initialized: 1"), std::string::npos);

    mapper.fixMapPoints();
    for (const MapPoint& p : map.points) EXPECT_TRUE(p->isFixed);
    for (const KeyFrame& k : map.keyFrames) EXPECT_TRUE(k.isFixed());

    // A two-view result adds both key frames once.
    InitResult twoView;
    twoView.type = 0;
    twoView.keyFrame = std::make_shared<KeyFrame>(map.keyFrames[0]);
    twoView.secondKeyFrame = std::make_shared<KeyFrame>();
    mapper.initActiveMap(twoView);
    EXPECT_EQ(map.keyFrames.size(), 5u);
    EXPECT_EQ(seen.keyFrameCount, 5);
}

// A map the mapper starts is in the unified axes at version 80: stored and read back, its key
// frames and points keep their places instead of being switched into other axes on loading.
// A stored map found again (type 3) is left as it is.
TEST(MapperInformation, AStartedMapComesBackFromItsStoredFormInItsOwnAxes) {
    Map map;
    InitResult start;
    start.type = 1;
    Map source;
    testing::fillMap(source, 1, 0);
    start.keyFrame = std::make_shared<KeyFrame>(source.keyFrames[0]);
    start.keyFrame->setCamFromWorld(TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(0.3f, -0.2f, 0.1f)),
                                                     TooN::makeVector(0.5f, 1.0f, 2.0f)));
    Travimo mapper(map, nullptr, true, 1);
    mapper.initActiveMap(start);
    EXPECT_TRUE(map.useUnifiedCoordSystem);
    EXPECT_EQ(map.mapVersion, 80);
    MapPoint point;
    point.initialize(0, 1.0f);
    point.setWorldPos(TooN::makeVector(1.0f, 2.0f, 3.0f));
    map.addPoints({point});
    map.addMeasurements({MeasurementTuple(map.keyFrames[0], point, Measurement{})});

    Map loaded;
    ASSERT_TRUE(testing::storeAndLoad(testing::StoredForm::BinaryTemplate, map, loaded));
    ASSERT_EQ(loaded.keyFrames.size(), 1u);
    ASSERT_EQ(loaded.points.size(), 1u);
    const TooN::SE3<float>& pose = loaded.keyFrames[0].getCamFromWorld();
    const TooN::SE3<float>& original = map.keyFrames[0].getCamFromWorld();
    for (int r = 0; r < 3; ++r) {
        EXPECT_FLOAT_EQ(pose.get_translation()[r], original.get_translation()[r]);
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(pose.get_rotation().get_matrix()(r, c), original.get_rotation().get_matrix()(r, c));
    }
    EXPECT_FLOAT_EQ(loaded.points[0].getWorldPos()[1], 2.0f);
    EXPECT_FLOAT_EQ(loaded.points[0].getWorldPos()[2], 3.0f);

    Map stored;
    InitResult found;
    found.type = 3;
    Travimo(stored, nullptr, true, 2).initActiveMap(found);
    EXPECT_FALSE(stored.useUnifiedCoordSystem) << "a map found again keeps what loading made of it";
}

// A map of `coarse` points made on level 2 and `fine` on level 0, each measured twice, plus
// points that must not count: bad, uninitialized, measured once.
void fillForInitializationRule(Map& map, int coarse, int fine) {
    KeyFrame a, b;
    map.addKeyFrame(a);
    map.addKeyFrame(b);
    std::vector<MapPoint> points;
    std::vector<MeasurementTuple> measurements;
    const auto add = [&](int level, int measuredBy, bool initialized, bool bad) {
        MapPoint p;
        p.initialize(level, 1.0f);
        p->isInitialized = initialized;
        p->bad = bad;
        points.push_back(p);
        measurements.emplace_back(a, p, Measurement{});
        if (measuredBy == 2) measurements.emplace_back(b, p, Measurement{});
    };
    for (int i = 0; i < coarse; ++i) add(2 + i % 2, 2, true, false);
    for (int i = 0; i < fine; ++i) add(i % 2, 2, true, false);
    for (int i = 0; i < 5; ++i) {
        add(0, 2, false, false);
        add(2, 2, true, true);
        add(2, 1, true, false);
    }
    map.addPoints(points);
    map.addMeasurements(measurements);
}

TEST(MapperInitialization, MoreThanFiftyPointsWithElevenCoarseAndElevenFine) {
    struct Case {
        int coarse, fine;
        bool initialized;
    };
    for (const Case c : {Case{11, 40, true}, Case{11, 39, false}, Case{10, 41, false}, Case{41, 10, false},
                         Case{40, 11, true}, Case{200, 0, false}}) {
        Map map;
        fillForInitializationRule(map, c.coarse, c.fine);
        const Travimo mapper(map, nullptr, true, 1);
        EXPECT_EQ(mapper.mapPassesInitializationRule(), c.initialized) << c.coarse << " coarse, " << c.fine << " fine";
    }
}

TEST(MapperInformation, RefusesKeyFramesWithoutRecordOrLevels) {
    Map map;
    Travimo mapper(map, nullptr, true, 4);
    KeyFrame placeholder(nullptr);
    EXPECT_FALSE(mapper.requestAddKeyFrame(placeholder));
    KeyFrame empty;
    empty->levels.clear();
    EXPECT_FALSE(mapper.requestAddKeyFrame(empty));
    EXPECT_EQ(mapper.addKeyFrame(empty), Travimo::AddOutcome::RefusedInvalid);
    EXPECT_TRUE(map.keyFrames.empty());
}

}  // namespace
}  // namespace ostrel
