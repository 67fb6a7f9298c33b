// The service's own thread (start, stop, wake-ups, failed passes) and the recognition jobs that
// camera frames schedule on the vision pool: tests that share the service between threads.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "testsupport/capture.h"
#include "vision/base/pool_task_testing.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/recognition/service/recognizer_testing.h"
#include "vision/service/engine_step_testing.h"
#include "vision/service/service_testing.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using testing::FalvinIr3dServiceAccess;
using testing::ReportingTracker;
using testing::StateRecorder;

ThreadPool& pool() { return *cmp::ComputeEngine::get_instance()->getThreadPool(); }

// Polls `condition` for up to five seconds.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(OwnThreadTest, StartTwiceThenStopWithoutStartOnlyStopsTrackers) {
    auto service = FalvinIr3dInterface::createFalvinIr3dService(false);
    auto& engine = static_cast<FalvinIr3dService&>(*service);
    auto tracker = std::make_shared<ReportingTracker>("poster_0");
    engine.trackingTables().trackers[3].push_back(tracker);

    engine.stop();
    EXPECT_EQ(tracker->stops.load(), 1);
    EXPECT_FALSE(engine.isStarted());

    EXPECT_TRUE(engine.start());
    EXPECT_FALSE(engine.start());
    EXPECT_TRUE(engine.isStarted());
    engine.stop();
    EXPECT_FALSE(engine.isStarted());
    EXPECT_EQ(tracker->stops.load(), 2);
    // After a stop a new thread starts.
    EXPECT_TRUE(engine.start());
    engine.stop();
}

TEST(OwnThreadTest, DestroyingAStartedServiceStopsItFirst) {
    StateRecorder states;
    {
        FalvinIr3dService service(false);
        service.registerCallback(&states);
        norvaso::sdk::ManagedCameraFrame frame = testing::greyFrameOfSize(640, 480);
        service.newCameraFrameAvailable(frame);
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(eventually([&] { return states.count() >= 1; }));
    }
    const std::size_t count = states.count();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(states.count(), count) << "no pass after destruction";
}

TEST(OwnThreadTest, OneWakeUpGivesOnePass) {
    FalvinIr3dService service(false);
    StateRecorder states;
    service.registerCallback(&states);
    norvaso::sdk::ManagedCameraFrame first = testing::greyFrameOfSize(640, 480, 1);
    service.newCameraFrameAvailable(first);
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(eventually([&] { return FalvinIr3dServiceAccess::waiting(service); }));
    EXPECT_EQ(states.count(), 1u);

    for (long id = 2; id <= 4; ++id) {
        norvaso::sdk::ManagedCameraFrame frame = testing::greyFrameOfSize(640, 480, id);
        service.newCameraFrameAvailable(frame);
        ASSERT_TRUE(eventually([&] { return states.count() == static_cast<std::size_t>(id); }));
        ASSERT_TRUE(eventually([&] { return FalvinIr3dServiceAccess::waiting(service); }));
    }
    // A wake-up without a frame (as a spurious one) makes no pass.
    FalvinIr3dServiceAccess::notifyWithoutFrame(service);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(states.count(), 4u);
    service.stop();
}

TEST(OwnThreadTest, SynchronousServiceNeverWaits) {
    FalvinIr3dService service(true);
    StateRecorder states;
    service.registerCallback(&states);
    norvaso::sdk::ManagedCameraFrame frame = testing::greyFrameOfSize(640, 480);
    service.newCameraFrameAvailable(frame);
    ASSERT_TRUE(service.start());
    // Passes follow one another without any further frame.
    EXPECT_TRUE(eventually([&] { return states.count() >= 5; }));
    EXPECT_FALSE(FalvinIr3dServiceAccess::waiting(service));
    service.stop();
}

TEST(OwnThreadTest, AFailedPassOfTheOwnThreadIsLoggedAndTheLoopGoesOn) {
    FalvinIr3dService service(false);
    StateRecorder states;
    service.registerCallback(&states);
    norvaso::sdk::ManagedCameraFrame frame = testing::greyFrameOfSize(640, 480, 1);
    service.newCameraFrameAvailable(frame);
    norvaso::testing::CapturedFd errors(2);
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(eventually([&] { return FalvinIr3dServiceAccess::waiting(service); }));
    const std::size_t before = states.count();
    service.sendCommand(testing::command([] { throw std::runtime_error("broken command"); }));
    service.newCameraFrameAvailable(frame);
    ASSERT_TRUE(eventually([&] { return FalvinIr3dServiceAccess::waiting(service); }));
    EXPECT_EQ(states.count(), before) << "the pass ended at the command";
    service.newCameraFrameAvailable(frame);
    EXPECT_TRUE(eventually([&] { return states.count() == before + 1; })) << "the next frame makes the next pass";
    service.stop();
    EXPECT_NE(errors.text().find("engine step failed: broken command"), std::string::npos);
}

// Holds the worker of pool queue 2 until released.
class BlockedQueue2 {
public:
    BlockedQueue2() {
        blocker_ = testing::makeTask([this] {
            std::unique_lock lock(mutex_);
            released_.wait_for(lock, 10s, [this] { return open_; });
        }, kOwner);
        pool().enqueue(blocker_, TaskPriorityLow);
        running = testing::waitForState(blocker_, PoolTaskData::kRunning);
    }
    ~BlockedQueue2() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        released_.notify_all();
        pool().stopForId(kOwner);
    }

    bool running = false;

private:
    static constexpr long kOwner = 7001;
    PoolTask blocker_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
};

// A service with one good, active map collection: the recognizer wants to run on every frame.
class RecognitionSchedulingTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto manager = service.getCollectionManager();
        ASSERT_TRUE(manager->setCollection(1, testing::goodMapCollection()).success);
        ASSERT_TRUE(manager->activateDataset(1).success);
    }

    FalvinIr3dService service{false};
};

TEST_F(RecognitionSchedulingTest, OnlyTheNewestJobWaits) {
    BlockedQueue2 blocked;
    ASSERT_TRUE(blocked.running);
    norvaso::sdk::ManagedCameraFrame first = testing::greyFrameOfSize(640, 480, 1);
    service.newCameraFrameAvailable(first);
    const auto between = std::chrono::steady_clock::now();
    norvaso::sdk::ManagedCameraFrame second = testing::greyFrameOfSize(640, 480, 2);
    service.newCameraFrameAvailable(second);
    const double sinceBetween =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - between).count();

    const std::vector<PoolTask> waiting = pool().removeQueued(TaskPriorityLow, 16);
    ASSERT_EQ(waiting.size(), 1u);
    const PoolTaskData& job = *waiting[0];
    EXPECT_EQ(job.name, "Recognize Task");
    EXPECT_EQ(job.type, 16);
    EXPECT_EQ(job.ownerId, 1);
    EXPECT_EQ(job.state.load(), PoolTaskData::kQueued);
    EXPECT_LE(job.waitTimer.getElapsedTimeInNanoSecContinue(), sinceBetween) << "made for the second frame";
}

TEST_F(RecognitionSchedulingTest, APendingTrackerStopsScheduling) {
    BlockedQueue2 blocked;
    ASSERT_TRUE(blocked.running);
    // Inactive, so that once adopted it leaves the dataset room for another target.
    FalvinIr3dServiceAccess::queuePendingTracker(service, 1,
                                                 std::make_shared<testing::ReportingTracker>("map0_0", false));
    norvaso::sdk::ManagedCameraFrame frame = testing::greyFrameOfSize(640, 480);
    service.newCameraFrameAvailable(frame);
    EXPECT_TRUE(pool().removeQueued(TaskPriorityLow, 16).empty());

    // The next step adopts it (and, as it is lost, drops it); from then on frames schedule again.
    service.processSync();
    EXPECT_EQ(FalvinIr3dServiceAccess::pendingCount(service), 0u);
    service.newCameraFrameAvailable(frame);
    EXPECT_EQ(pool().removeQueued(TaskPriorityLow, 16).size(), 1u);
}

// Recognition starts the SLAM tracker of a recognised map on a pool worker while the step
// thread clears the tracking mask and its rectangle, as every step does. The start selects the
// tracker's points, and the selection used to mark the step's mask and widen its rectangle right
// there: a data race with the step's clearing (ThreadSanitizer). The tracker now gets both when
// the step adopts it, which marks them from the start's selection.
TEST(RecognitionJobTest, ASlamTrackerStartedOffTheStepLeavesTheStepsMaskAlone) {
    FalvinIr3dService service(true);
    auto datasets = std::make_shared<testing::TestDatasets>();
    FalvinIr3dServiceAccess::setDatasetManager(service, datasets);
    const std::shared_ptr<MapCollection> maps = testing::oneMapCollection("room");
    datasets->add(8, maps);
    service.trackingTables().trackModes[8] = TrackModeMap;
    norvaso::sdk::ManagedCameraFrame frame = testing::greyFrameOfSize(640, 480, 1);
    service.newCameraFrameAvailable(frame);
    service.processSync();  // publishes the camera and the track mode for recognition
    Result3D found;
    found.found = true;
    found.mapIndex = 0;
    found.pose = TooN::SE3<float>(TooN::SO3<float>(), TooN::makeVector(0.0f, 0.0f, 1.0f));
    const norvaso::sdk::Rectangle<int> cleared{640, 480, -640, -480};
    const auto rectangle = [&] {
        const norvaso::sdk::Rectangle<int>& r = FalvinIr3dServiceAccess::maskRectangle(service);
        return std::array<int, 4>{r.x, r.y, r.width, r.height};
    };

    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) service.createSlamTracker({8, maps}, found);
        done = true;
    });
    while (!done) FalvinIr3dServiceAccess::clearMask(service);
    worker.join();
    ASSERT_EQ(20u, FalvinIr3dServiceAccess::pendingCount(service));
    FalvinIr3dServiceAccess::clearMask(service);
    EXPECT_EQ(rectangle(), (std::array<int, 4>{cleared.x, cleared.y, cleared.width, cleared.height}));

    // The step adopts one (the others start where it tracks: refused) and marks.
    service.processSync();
    EXPECT_EQ(0u, FalvinIr3dServiceAccess::pendingCount(service));
    EXPECT_NE(rectangle(), (std::array<int, 4>{cleared.x, cleared.y, cleared.width, cleared.height}));
}

}  // namespace
}  // namespace ostrel
