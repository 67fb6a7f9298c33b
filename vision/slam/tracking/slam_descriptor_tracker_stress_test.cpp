// Trackers stopped, reset and destroyed while their mappers' tasks are queued or running on the
// compute engine's pool, and released behind those tasks while their dataset is destroyed. A stop that waits for ever shows as this binary's time limit being
// reached.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "vision/base/thread_pool.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/map/collection/map_collection.h"
#include "vision/map/container/map_access.h"
#include "vision/mapping/mappers/mapping_task_count.h"
#include "vision/slam/tracking/ext_pose_tracker.h"
#include "vision/slam/tracking/slam_tracking_testing.h"

namespace ostrel {
namespace {

ThreadPool& enginePool() { return *cmp::ComputeEngine::get_instance()->getThreadPool(); }

constexpr int kFeatures = 300;

const testing::RoomSequence& pan() { return testing::roomPath("pan", 120); }

// A tracker that extends a two-view map of pan frames 0 and 15, its mapper on the pool.
struct Extending {
    Map map;
    InitResult start;
    std::unique_ptr<SlamDescriptorTracker> tracker;

    explicit Extending(int id) {
        // Fewer features than the trackers take: the material stays cheap under the race detector.
        start = testing::twoViewStart(map, pan(), 0, 15, kFeatures);
        tracker = std::make_unique<SlamDescriptorTracker>(map, pan().camera, false, true, false,
                                                          SlamDescriptorTracker::kInstantMode, id, nullptr, nullptr,
                                                          false);
        tracker->init(640, 480, testing::roomMetadata());
        tracker->initTracking(start);
    }
    // A key frame the mapper adds (far enough from both key frames), at its true pose.
    KeyFrame newKeyFrame(int i) const {
        KeyFrame frame = testing::trackerFrame(pan(), i, i, kFeatures);  // features detected once
        frame.setCamFromWorld(pan().poses[static_cast<std::size_t>(i)]);
        return frame;
    }
};

// A pool task that holds the mapping worker until the gate opens.
struct Blocker {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool running = false;

    void queue() {
        auto task = std::make_shared<PoolTaskData>([this] {
            std::unique_lock<std::mutex> lock(mutex);
            running = true;
            changed.notify_all();
            changed.wait(lock, [this] { return open; });
        });
        task->ownerId = 424242;
        task->state = PoolTaskData::kQueued;
        enginePool().enqueue(task, TaskPriorityMedium);
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return running; });
    }
    void release() {
        const std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// The engine destroys (or resets) a tracker while it holds its own lock, and the tracker's
// map-information callback takes that lock. A key-frame addition that runs while the stop waits
// for it must neither queue its bundle adjustment nor call the callback: either would leave the
// stop waiting for a task that waits for the stopping thread.
TEST(SlamTrackerStop, StopDoesNotWaitForACallbackBlockedByTheStoppingThread) {
    ASSERT_EQ(pan().frames.size(), 120u);
    for (int round = 0; round < 2; ++round) {
        auto extending = std::make_unique<Extending>(30 + round);
        std::mutex engineLock;
        std::atomic<int> callbacks{0};
        extending->tracker->registerMapInfoCallback([&](CachedMapInfo&) {
            const std::lock_guard<std::mutex> lock(engineLock);
            callbacks.fetch_add(1);
        });
        KeyFrame frame = extending->newKeyFrame(60 + 10 * round);
        std::promise<void> destroying;
        std::thread engine;
        {
            // The addition stops at the map's writer while this reader is held: it is running
            // when the destruction starts.
            const MapReader reader(extending->map);
            ASSERT_TRUE(extending->tracker->mapper.requestAddKeyFrame(frame));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the worker takes it
            engine = std::thread([&] {
                const std::lock_guard<std::mutex> lock(engineLock);
                destroying.set_value();
                if (round == 0) {
                    extending->tracker.reset();
                } else {
                    extending->tracker->reset();
                }
            });
            destroying.get_future().wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the destruction waits
        }
        engine.join();
        EXPECT_EQ(MappingTaskTicket::outstanding(), 0);
        EXPECT_EQ(callbacks.load(), 0) << "round " << round;
        extending.reset();
    }
}

// stopTracking drops the tracker's own queued mapper tasks, and only those.
TEST(SlamTrackerStop, StopTrackingDropsOnlyItsOwnTasks) {
    Extending a(41), b(41);  // two trackers that report the same id
    Blocker blocker;
    blocker.queue();
    KeyFrame frame = a.newKeyFrame(70);
    const std::size_t keyFramesBefore = a.map.keyFrames.size();
    ASSERT_TRUE(a.tracker->mapper.requestAddKeyFrame(frame));
    const TooN::SE3<float> pose = pan().poses[50];
    b.tracker->mapper.requestUpdateSlidingWindow(pose);
    a.tracker->stopTracking();  // returns at once: a's task is queued, not running
    EXPECT_FALSE(a.tracker->isTrackerActive());
    blocker.release();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (testing::centreError(b.tracker->trackingPointManager.getCameraPose(), pose) > 1e-6 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LT(testing::centreError(b.tracker->trackingPointManager.getCameraPose(), pose), 1e-6)
        << "the other tracker's task ran";
    b.tracker->stopTracking();
    {
        const MapReader reader(a.map);
        EXPECT_EQ(reader.getKeyFrames().size(), keyFramesBefore) << "the stopped tracker's addition never ran";
    }
    EXPECT_EQ(MappingTaskTicket::outstanding(), 0);
}

// The engine's thread tracks (key frames and window updates go to the pool) while another thread
// resets and stops the tracker and a second tracker maps on the same pool.
TEST(SlamTrackerStop, ResetAndStopWhileMappingTasksRun) {
    Extending a(51), b(52);
    std::atomic<bool> done{false};
    std::thread other([&] {
        int i = 20;
        while (!done.load()) {
            KeyFrame frame = b.newKeyFrame(i);
            b.tracker->mapper.requestAddKeyFrame(frame);
            b.tracker->mapper.requestUpdateSlidingWindow(pan().poses[i]);
            i = i >= 110 ? 20 : i + 9;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int round = 0; round < 6; ++round) {
        KeyFrame frame = a.newKeyFrame(30 + 11 * round);
        a.tracker->mapper.requestAddKeyFrame(frame);
        a.tracker->mapper.requestUpdateSlidingWindow(pan().poses[30 + 11 * round]);
        if (round % 2 == 0) {
            a.tracker->reset();
            EXPECT_FALSE(a.tracker->mapper.mapInfoInitialized.load());
            a.tracker->initTracking(a.start);
        } else {
            a.tracker->stopTracking();
        }
    }
    done = true;
    other.join();
    b.tracker.reset();
    a.tracker.reset();
    EXPECT_EQ(MappingTaskTicket::outstanding(), 0);
}

// The engine releases a tracker by destroying it in a pool task, queued behind the tasks its
// mapper has queued, and may destroy the tracker's dataset on its own thread before those run.
// The mapper's tasks still read the map then: the tracker keeps its map's owner alive (as the
// engine arranges for every tracker it makes), and the owner goes with the tracker once the tasks
// have run. `queueMapping` queues the tracker's mapper work while the mapping worker is held.
void releaseBehindQueuedMapping(std::shared_ptr<MapCollection> collection, std::shared_ptr<TrackerBase> tracker,
                                const std::function<void()>& queueMapping) {
    tracker->holdMapOwner(collection);
    const std::weak_ptr<MapCollection> watched = collection;
    Blocker blocker;
    blocker.queue();
    queueMapping();
    std::promise<void> released;
    auto release = std::make_shared<PoolTaskData>([held = std::move(tracker), &released]() mutable {
        held.reset();
        released.set_value();
    });
    release->ownerId = 424243;
    release->state = PoolTaskData::kQueued;
    enginePool().enqueue(release, TaskPriorityMedium);
    collection.reset();  // the dataset destroyed on the engine's thread
    EXPECT_FALSE(watched.expired()) << "the released tracker still holds its map";

    blocker.release();
    ASSERT_EQ(released.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(watched.expired()) << "the map went with its tracker";
    EXPECT_EQ(MappingTaskTicket::outstanding(), 0);
}

TEST(SlamTrackerStop, ADatasetDestroyedWhileItsReleasedTrackerHasQueuedMappingStaysUntilTheTrackerGoes) {
    {
        SCOPED_TRACE("descriptor SLAM tracker: a key-frame addition and a forest build queued");
        auto collection = std::make_shared<MapCollection>();
        Map& map = collection->getMapForIndex(collection->expand());
        InitResult start = testing::twoViewStart(map, pan(), 0, 15, kFeatures);
        auto tracker = std::make_shared<SlamDescriptorTracker>(map, pan().camera, false, true, false,
                                                               SlamDescriptorTracker::kInstantMode, 61, nullptr,
                                                               nullptr, false);
        tracker->init(640, 480, testing::roomMetadata());
        tracker->initTracking(start);
        SlamDescriptorTracker& slam = *tracker;
        releaseBehindQueuedMapping(std::move(collection), std::move(tracker), [&slam] {
            KeyFrame frame = testing::trackerFrame(pan(), 70, 70, kFeatures);
            frame.setCamFromWorld(pan().poses[70]);
            ASSERT_TRUE(slam.mapper.requestAddKeyFrame(frame));
            slam.mapper.requestForestUpdate();
        });
    }
    {
        SCOPED_TRACE("external-pose tracker: a key-frame addition queued");
        auto collection = std::make_shared<MapCollection>();
        Map& map = collection->getMapForIndex(collection->expand());
        (void)testing::twoViewStart(map, pan(), 0, 15, kFeatures);
        auto tracker = std::make_shared<ExtPoseTracker>(map, false, 62);
        ExtPoseTracker& platform = *tracker;
        releaseBehindQueuedMapping(std::move(collection), std::move(tracker), [&platform] {
            KeyFrame frame = testing::trackerFrame(pan(), 70, 70, kFeatures);
            frame.setExternalPose(pan().poses[70]);
            frame.setCamFromWorld(pan().poses[70]);
            ASSERT_TRUE(platform.mapper.requestAddKeyFrame(frame));
        });
    }
}

// The external-pose tracker's working-set refresh rewrites the tracking points (world positions,
// measured descriptors, scores) that the tracker's next selection reads: like the descriptor
// tracker's, it runs on the tracker's thread, never as a pool task beside the next frame. Here
// the mapping worker is held, so a refresh left to the pool would not have happened yet.
TEST(SlamTrackerStop, TheExternalPoseTrackersWorkingSetRefreshRunsOnItsOwnThread) {
    Map map;
    (void)testing::twoViewStart(map, pan(), 0, 15, kFeatures);
    ExtPoseTracker tracker(map, false, 63);
    Blocker blocker;
    blocker.queue();
    for (const int i : {20, 40, 60}) {
        tracker.mapper.requestUpdateSlidingWindow(pan().poses[static_cast<std::size_t>(i)]);
        EXPECT_LT(testing::centreError(tracker.trackingPointManager.getCameraPose(),
                                       pan().poses[static_cast<std::size_t>(i)]),
                  1e-6)
            << "frame " << i;
    }
    blocker.release();
}

}  // namespace
}  // namespace ostrel
