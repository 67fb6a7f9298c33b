#include "vision/base/thread_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/capture.h"
#include "vision/base/pool_task_testing.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using testing::makeTask;
using testing::waitForState;

constexpr auto kPatience = 5s;   // upper bound for anything that must happen
constexpr auto kPoolSettle = 100ms;  // long enough for something that may not happen to show

// A latch that tasks wait on until the test opens it (or kPatience passes).
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

struct WorkerView {
    std::thread::id thread;
    int policy = -1;
    int priority = -1;
};

// Puts one task on each queue; the three must be running at the same moment.
std::vector<WorkerView> meetOnAllQueues(ThreadPool& pool) {
    std::vector<WorkerView> views(ThreadPool::kQueueCount);
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
    std::vector<PoolTask> tasks;
    for (int queue = 0; queue < ThreadPool::kQueueCount; ++queue) {
        tasks.push_back(makeTask([&, queue] {
            sched_param parameters{};
            pthread_getschedparam(pthread_self(), &views[queue].policy, &parameters);
            views[queue].priority = parameters.sched_priority;
            views[queue].thread = std::this_thread::get_id();
            std::unique_lock lock(mutex);
            ++count;
            arrived.notify_all();
            arrived.wait_for(lock, kPatience, [&] { return count == ThreadPool::kQueueCount; });
        }));
        pool.enqueue(tasks.back(), static_cast<TaskPriority>(queue));
    }
    for (const PoolTask& task : tasks) EXPECT_TRUE(waitForState(task, PoolTaskData::kFinished));
    EXPECT_EQ(count, ThreadPool::kQueueCount);
    return views;
}

TEST(ThreadPoolTest, ThreeWorkersOnePerQueueWhateverTheCount) {
    for (unsigned long requested : {0ul, 1ul, 64ul}) {
        SCOPED_TRACE(requested);
        ThreadPool pool(requested);
        EXPECT_EQ(pool.getThreadCount(), 3u);
        EXPECT_FALSE(pool.isStopped());
        const std::vector<WorkerView> views = meetOnAllQueues(pool);
        const std::set<std::thread::id> threads{views[0].thread, views[1].thread, views[2].thread};
        EXPECT_EQ(threads.size(), 3u);
        for (int queue = 0; queue < ThreadPool::kQueueCount; ++queue) {
            // Where the system grants real-time scheduling, each queue has its own priority.
            if (views[queue].policy == SCHED_RR) {
                EXPECT_EQ(views[queue].priority, ThreadPool::schedulingPriority(queue));
            } else {
                EXPECT_EQ(views[queue].policy, SCHED_OTHER);
            }
        }
    }
    EXPECT_EQ(ThreadPool::schedulingPriority(0), 45);
    EXPECT_EQ(ThreadPool::schedulingPriority(1), 35);
    EXPECT_EQ(ThreadPool::schedulingPriority(2), 20);
}

TEST(ThreadPoolTest, RealtimeSchedulingCanBeSwitchedOff) {
    const bool before = ThreadPool::realtimeScheduling();
    ThreadPool::setRealtimeScheduling(false);
    {
        ThreadPool pool(3);
        for (const WorkerView& view : meetOnAllQueues(pool)) EXPECT_EQ(view.policy, SCHED_OTHER);
    }
    ThreadPool::setRealtimeScheduling(before);
}

TEST(ThreadPoolTest, GreatestPriorityRunsFirstWithinAQueue) {
    ThreadPool pool(3);
    Gate gate;
    std::mutex mutex;
    std::vector<int> order;
    PoolTask blocker = makeTask([&] { gate.wait(); });
    pool.enqueue(blocker, TaskPriorityMedium);
    ASSERT_TRUE(waitForState(blocker, PoolTaskData::kRunning));
    std::vector<PoolTask> tasks;
    for (int priority : {1, 16, 6, 4}) {
        tasks.push_back(makeTask(
            [&, priority] {
                std::lock_guard lock(mutex);
                order.push_back(priority);
            },
            -1, priority));
        pool.enqueue(tasks.back(), TaskPriorityMedium);
    }
    gate.open();
    for (const PoolTask& task : tasks) ASSERT_TRUE(waitForState(task, PoolTaskData::kFinished));
    EXPECT_EQ(order, (std::vector<int>{16, 6, 4, 1}));
}

TEST(ThreadPoolTest, StopForIdDropsQueuedTasksAndAwaitsTheRunningOne) {
    ThreadPool pool(3);
    Gate gate;
    std::atomic<int> ranOwner1{0};
    PoolTask running = makeTask([&] { gate.wait(); }, 1);
    pool.enqueue(running, TaskPriorityLow);
    ASSERT_TRUE(waitForState(running, PoolTaskData::kRunning));
    PoolTask queued1 = makeTask([&] { ++ranOwner1; }, 1, 5);
    PoolTask queued2 = makeTask([&] { ++ranOwner1; }, 1, 1);
    PoolTask other = makeTask([] {}, 2, 3);
    for (PoolTask* task : {&queued1, &queued2, &other}) pool.enqueue(*task, TaskPriorityLow);

    std::atomic<bool> returned{false};
    std::thread stopper([&] {
        pool.stopForId(1);
        returned = true;
        EXPECT_EQ(running->state.load(), PoolTaskData::kFinished);
    });
    std::this_thread::sleep_for(kPoolSettle);
    EXPECT_FALSE(returned.load());
    gate.open();
    stopper.join();
    EXPECT_TRUE(waitForState(other, PoolTaskData::kFinished));
    EXPECT_EQ(queued1->state.load(), PoolTaskData::kQueued);
    EXPECT_EQ(queued2->state.load(), PoolTaskData::kQueued);
    EXPECT_EQ(ranOwner1.load(), 0);
    pool.stopForId(7);  // an owner with nothing: returns at once
}

TEST(ThreadPoolTest, RemoveQueuedTakesOneTypeFromOneQueueAndLeavesTheRunningTask) {
    ThreadPool pool(3);
    Gate gate;
    std::atomic<int> ran{0};
    PoolTask running = makeTask([&] { gate.wait(); });
    running->type = 16;
    pool.enqueue(running, TaskPriorityLow);
    ASSERT_TRUE(waitForState(running, PoolTaskData::kRunning));
    // Queue 2: two of type 16 around one of another type; queue 1 (blocked too): one of type 16.
    PoolTask blocker = makeTask([&] { gate.wait(); });
    pool.enqueue(blocker, TaskPriorityMedium);
    ASSERT_TRUE(waitForState(blocker, PoolTaskData::kRunning));
    std::vector<PoolTask> low;
    for (std::int32_t type : {16, 3, 16}) {
        low.push_back(makeTask([&] { ++ran; }, -1, 0));
        low.back()->type = type;
        pool.enqueue(low.back(), TaskPriorityLow);
    }
    PoolTask medium = makeTask([&] { ++ran; });
    medium->type = 16;
    pool.enqueue(medium, TaskPriorityMedium);

    const std::vector<PoolTask> removed = pool.removeQueued(TaskPriorityLow, 16);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0], low[0]) << "in the order they would have run";
    EXPECT_EQ(removed[1], low[2]);
    EXPECT_TRUE(pool.removeQueued(TaskPriorityLow, 16).empty());
    EXPECT_THROW(pool.removeQueued(static_cast<TaskPriority>(3), 16), std::out_of_range);

    gate.open();
    EXPECT_TRUE(waitForState(running, PoolTaskData::kFinished)) << "a started task is not touched";
    EXPECT_TRUE(waitForState(low[1], PoolTaskData::kFinished));
    EXPECT_TRUE(waitForState(medium, PoolTaskData::kFinished)) << "other queues keep theirs";
    EXPECT_EQ(ran.load(), 2);
    EXPECT_EQ(low[0]->state.load(), PoolTaskData::kQueued) << "a removed task never runs";
}

TEST(ThreadPoolTest, WaitingForAnOwnerOrForWorkUsesNoProcessor) {
    ThreadPool pool(3);
    pool.stop();  // a restarted pool must not spin on the queues the stop closed
    PoolTask first = makeTask([] {});
    pool.enqueue(first, TaskPriorityHigh);
    ASSERT_TRUE(waitForState(first, PoolTaskData::kFinished));

    PoolTask slow = makeTask([] { std::this_thread::sleep_for(300ms); }, 9);
    pool.enqueue(slow, TaskPriorityLow);
    ASSERT_TRUE(waitForState(slow, PoolTaskData::kRunning));
    const double before = processCpuSeconds();
    pool.stopForId(9);
    std::this_thread::sleep_for(200ms);  // idle workers
    EXPECT_LT(processCpuSeconds() - before, 0.1);
    EXPECT_EQ(slow->state.load(), PoolTaskData::kFinished);
}

TEST(ThreadPoolTest, EnqueueDuringStopDropsAndAfterStopRestarts) {
    ThreadPool pool(3);
    Gate gate;
    PoolTask blocker = makeTask([&] { gate.wait(); });
    pool.enqueue(blocker, TaskPriorityHigh);
    ASSERT_TRUE(waitForState(blocker, PoolTaskData::kRunning));
    std::thread stopper([&] { pool.stop(); });
    std::this_thread::sleep_for(kPoolSettle);  // the stop waits for the blocker now
    std::atomic<bool> ran{false};
    PoolTask late = makeTask([&] { ran = true; });
    // Whether it lands before the stop drains the queue or during the stop, it never runs.
    EXPECT_NO_THROW(pool.enqueue(late, TaskPriorityHigh));
    gate.open();
    stopper.join();
    EXPECT_TRUE(pool.isStopped());
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(late->state.load(), PoolTaskData::kQueued);

    PoolTask next = makeTask([] {});
    pool.enqueue(next, TaskPriorityLow);
    EXPECT_FALSE(pool.isStopped());
    EXPECT_EQ(pool.getThreadCount(), 3u);
    EXPECT_TRUE(waitForState(next, PoolTaskData::kFinished));
    meetOnAllQueues(pool);
}

TEST(ThreadPoolTest, MisuseThrows) {
    ThreadPool pool(3);
    PoolTask task = makeTask([] {});
    pool.enqueue(task, TaskPriorityHigh);
    EXPECT_THROW(pool.enqueue(task, TaskPriorityHigh), std::future_error);
    for (int queue : {-1, 3}) {
        PoolTask fresh = makeTask([] {});
        EXPECT_THROW(pool.enqueue(fresh, static_cast<TaskPriority>(queue)), std::out_of_range);
        EXPECT_EQ(fresh->state.load(), PoolTaskData::kQueued);
    }
    PoolTask empty;
    EXPECT_THROW(pool.enqueue(empty, TaskPriorityHigh), std::invalid_argument);
    EXPECT_TRUE(waitForState(task, PoolTaskData::kFinished));
}

TEST(ThreadPoolTest, AThrowingTaskIsLoggedAndTheWorkerGoesOn) {
    ThreadPool pool(3);
    norvaso::testing::CapturedFd err(2);
    PoolTask thrower = makeTask([] { throw std::runtime_error("boom"); });
    thrower->name = "Recognize Task";
    pool.enqueue(thrower, TaskPriorityLow);
    PoolTask next = makeTask([] {});
    pool.enqueue(next, TaskPriorityLow);
    EXPECT_TRUE(waitForState(thrower, PoolTaskData::kFinished));
    EXPECT_TRUE(waitForState(next, PoolTaskData::kFinished));
    EXPECT_NE(err.text().find("pool task \"Recognize Task\" failed: boom"), std::string::npos);
}

// Whoever waits on a queued task is woken by its end: through the task's completion, or through
// the std::future its producer took, which then receives the exception instead of the log.
TEST(ThreadPoolTest, WaitersOnAQueuedTaskSeeItsEnd) {
    ThreadPool pool(3);
    PoolTask plain = makeTask([] { std::this_thread::sleep_for(20ms); });
    pool.enqueue(plain, TaskPriorityMedium);
    EXPECT_TRUE(plain->completion.valid());
    EXPECT_EQ(plain->completion.wait_for(kPatience), std::future_status::ready);
    EXPECT_NO_THROW(plain->completion.get());

    norvaso::testing::CapturedFd err(2);
    PoolTask logged = makeTask([] { throw std::runtime_error("to the log"); });
    pool.enqueue(logged, TaskPriorityHigh);
    EXPECT_THROW(logged->completion.get(), std::runtime_error);
    PoolTask watched = makeTask([] { throw std::runtime_error("to the future"); });
    std::future<void> future = watched->task.get_future();
    pool.enqueue(watched, TaskPriorityHigh);
    EXPECT_THROW(future.get(), std::runtime_error);
    watched->completion.wait();
    EXPECT_NO_THROW(watched->completion.get());
    const std::string log = err.text();
    EXPECT_NE(log.find("failed: to the log"), std::string::npos);
    EXPECT_EQ(log.find("to the future"), std::string::npos);
}

TEST(ThreadPoolTest, UnscheduledTasksAreSkipped) {
    ThreadPool pool(3);
    std::atomic<bool> ran{false};
    auto unscheduled = std::make_shared<PoolTaskData>([&] { ran = true; });
    unscheduled->ownerId = 4;
    pool.enqueue(unscheduled, TaskPriorityHigh);
    PoolTask after = makeTask([] {});
    pool.enqueue(after, TaskPriorityHigh);
    EXPECT_TRUE(waitForState(after, PoolTaskData::kFinished));
    pool.stopForId(4);
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(unscheduled->state.load(), PoolTaskData::kNotScheduled);
}

TEST(ThreadPoolTest, TimersCoverTheWaitAndTheRun) {
    ThreadPool pool(3);
    Gate gate;
    PoolTask blocker = makeTask([&] { gate.wait(); });
    pool.enqueue(blocker, TaskPriorityMedium);
    ASSERT_TRUE(waitForState(blocker, PoolTaskData::kRunning));
    PoolTask task = makeTask([] { std::this_thread::sleep_for(30ms); });
    pool.enqueue(task, TaskPriorityMedium);
    std::this_thread::sleep_for(30ms);
    gate.open();
    ASSERT_TRUE(waitForState(task, PoolTaskData::kFinished));
    EXPECT_TRUE(task->waitTimer.isStopped());
    EXPECT_TRUE(task->runTimer.isStopped());
    EXPECT_GE(task->waitTimer.getElapsedTimeInMilliSec(), 30.0);
    EXPECT_GE(task->runTimer.getElapsedTimeInMilliSec(), 30.0);
}

TEST(ThreadPoolTest, RunningOnTheCallingThreadTakesTheSameSteps) {
    std::thread::id ranOn;
    PoolTask task = makeTask([&] { ranOn = std::this_thread::get_id(); });
    runPoolTask(*task);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(task->state.load(), PoolTaskData::kFinished);
    EXPECT_TRUE(task->waitTimer.isStopped());
    EXPECT_TRUE(task->runTimer.isStopped());

    ThreadPool pool(3);  // it ran, so it cannot be queued any more
    EXPECT_THROW(pool.enqueue(task, TaskPriorityHigh), std::future_error);

    PoolTask thrower = makeTask([] { throw std::logic_error("inline"); });
    norvaso::testing::CapturedFd err(2);
    EXPECT_NO_THROW(runPoolTask(*thrower));
    EXPECT_NE(err.text().find("failed: inline"), std::string::npos);
}

}  // namespace
}  // namespace ostrel
