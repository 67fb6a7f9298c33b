#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vision/base/pool_task_testing.h"
#include "vision/base/thread_pool.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using testing::makeTask;

// Producers keep queuing tasks of eight owners while a closer shuts owners down one by one.
// Once stopForId returns for an owner, none of its tasks may be running or run later.
TEST(ThreadPoolStressTest, StoppedOwnersNeverRunAgain) {
    constexpr int kOwners = 8;
    constexpr int kProducers = 4;
    constexpr int kTasksPerProducer = 1500;
    ThreadPool pool(8);

    struct Owner {
        std::mutex gate;  // held across "is it closed" and the enqueue
        bool closed = false;
        std::atomic<bool> stopped{false};
        std::atomic<int> running{0};
    };
    std::array<Owner, kOwners> owners;
    std::atomic<int> lateRuns{0};
    std::atomic<int> runningAfterStop{0};
    std::atomic<long> executed{0};

    auto produce = [&](int index) {
        std::mt19937 random(static_cast<unsigned>(index) + 11u);
        for (int i = 0; i < kTasksPerProducer; ++i) {
            const int ownerId = static_cast<int>(random() % kOwners);
            Owner& owner = owners[ownerId];
            PoolTask task = makeTask(
                [&owner, &lateRuns, &executed] {
                    ++owner.running;
                    if (owner.stopped.load()) ++lateRuns;
                    ++executed;
                    if (executed.load() % 64 == 0) std::this_thread::yield();
                    --owner.running;
                },
                ownerId, static_cast<std::int32_t>(random() % 17));
            std::lock_guard lock(owner.gate);
            if (owner.closed) continue;
            pool.enqueue(task, static_cast<TaskPriority>(random() % 3));
        }
    };
    std::vector<std::thread> producers;
    for (int i = 0; i < kProducers; ++i) producers.emplace_back(produce, i);

    std::thread closer([&] {
        for (int ownerId = 0; ownerId < kOwners; ++ownerId) {
            std::this_thread::sleep_for(20ms);
            Owner& owner = owners[ownerId];
            {
                std::lock_guard lock(owner.gate);
                owner.closed = true;
            }
            pool.stopForId(ownerId);
            owner.stopped = true;
            if (owner.running.load() != 0) ++runningAfterStop;
        }
    });
    for (auto& producer : producers) producer.join();
    closer.join();
    pool.stop();

    EXPECT_EQ(lateRuns.load(), 0);
    EXPECT_EQ(runningAfterStop.load(), 0);
    EXPECT_GT(executed.load(), 0);
}

// Producers queue while another thread stops the pool again and again. No enqueue is refused:
// each one restarts a stopped pool or, while a stop is in progress, drops its task. Every task
// ends either dropped (queued, never run) or finished after exactly one run.
TEST(ThreadPoolStressTest, StopsAndRestartsUnderConcurrentEnqueues) {
    constexpr int kProducers = 4;
    constexpr int kTasksPerProducer = 5000;
    ThreadPool pool(3);
    std::vector<std::vector<PoolTask>> tasks(kProducers);
    std::vector<std::vector<std::unique_ptr<std::atomic<int>>>> runs(kProducers);
    std::atomic<int> refused{0};
    std::atomic<bool> producing{true};

    auto produce = [&](int index) {
        std::mt19937 random(static_cast<unsigned>(index) + 3u);
        for (int i = 0; i < kTasksPerProducer; ++i) {
            runs[index].push_back(std::make_unique<std::atomic<int>>(0));
            std::atomic<int>& count = *runs[index].back();
            tasks[index].push_back(makeTask([&count] { ++count; }, index,
                                            static_cast<std::int32_t>(random() % 5)));
            try {
                pool.enqueue(tasks[index].back(), static_cast<TaskPriority>(random() % 3));
            } catch (const std::runtime_error&) {
                ++refused;
            }
        }
    };
    std::vector<std::thread> producers;
    for (int i = 0; i < kProducers; ++i) producers.emplace_back(produce, i);
    std::thread stopper([&] {
        while (producing.load()) {
            std::this_thread::sleep_for(2ms);
            pool.stop();
        }
    });
    for (auto& producer : producers) producer.join();
    producing = false;
    stopper.join();
    // Dropping by owner on a pool that may hold leftovers of the last restart.
    for (long owner = 0; owner < kProducers; ++owner) pool.stopForId(owner);
    pool.stop();

    long finished = 0;
    for (int p = 0; p < kProducers; ++p) {
        for (std::size_t i = 0; i < tasks[p].size(); ++i) {
            const int state = tasks[p][i]->state.load();
            const int count = runs[p][i]->load();
            ASSERT_TRUE(state == PoolTaskData::kQueued || state == PoolTaskData::kFinished);
            ASSERT_EQ(count, state == PoolTaskData::kFinished ? 1 : 0);
            finished += count;
        }
    }
    EXPECT_GT(finished, 0);
    EXPECT_EQ(refused.load(), 0);
}

}  // namespace
}  // namespace ostrel
