// The forest's insertion tasks on the vision thread pool: above the image limit each tree takes
// the new images in a task of queue 0 while the adding thread waits; tasks the pool drops are
// run by the adding thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

#include "vision/base/pool_task_testing.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/engine/random_generator.h"
#include "vision/recognition/random_forest.h"
#include "vision/recognition/random_forest_testing.h"

namespace ostrel {
namespace {

using Words = std::vector<unsigned>;
using namespace std::chrono_literals;

ThreadPool& pool() { return *cmp::ComputeEngine::get_instance()->getThreadPool(); }

void expectEveryTreeHoldsEveryDescriptorOnce(const RandomForest& forest) {
    std::vector<std::uint32_t> all(forest.descriptorCount());
    std::iota(all.begin(), all.end(), 0u);
    for (unsigned t = 0; t < forest.treeCount(); ++t) {
        auto found = testing::treeIndices(forest.getForest(), t);
        std::sort(found.begin(), found.end());
        ASSERT_EQ(found, all) << "tree " << t;
    }
}

// A task that occupies the worker of queue 0 until released.
class QueueZeroBlocker {
public:
    QueueZeroBlocker() {
        task_ = testing::makeTask([this] { released_.get_future().wait(); }, 4242);
        pool().enqueue(task_, TaskPriorityHigh);
        EXPECT_TRUE(testing::waitForState(task_, PoolTaskData::kRunning));
    }
    ~QueueZeroBlocker() { release(); }
    void release() {
        if (!done_.exchange(true)) released_.set_value();
    }

private:
    std::promise<void> released_;
    std::atomic<bool> done_{false};
    PoolTask task_;
};

// The images of a forest at its limit of 1000, and the one image beyond.
struct AtTheLimit {
    std::vector<Words> images;
    Words next;
    AtTheLimit() {
        const Words words = testing::randomWords(1001, 8, 60);
        images = testing::oneImagePerDescriptor(Words(words.begin(), words.end() - 8), 8);
        next.assign(words.end() - 8, words.end());
    }
};

std::vector<std::uint32_t> rootCentres(const RandomForest& forest) {
    std::vector<std::uint32_t> centres;
    const auto& array = forest.getForest();
    for (unsigned t = 0; t < forest.treeCount(); ++t) centres.insert(centres.end(), array.begin() + array[t], array.begin() + array[t] + 4);
    return centres;
}

TEST(RandomForestPool, TheImageAfterTheLimitIsInsertedByTasksOnQueueZero) {
    const AtTheLimit data;
    NVRandGen::_engine.seed(61);
    RandomForest forest(DescriptorWords256, 4, 1000);
    ASSERT_TRUE(forest.add_images(data.images, -1));
    // Up to the limit the trees are built afresh: the same trees as a forest built at once.
    NVRandGen::_engine.seed(61);
    const RandomForest rebuilt(data.images, DescriptorWords256, 4, 1001);
    ASSERT_EQ(forest.getForest(), rebuilt.getForest());
    const auto centres = rootCentres(forest);

    QueueZeroBlocker blocker;
    auto adding = std::async(std::launch::async, [&] { return forest.add_images({data.next}, 17); });
    EXPECT_EQ(adding.wait_for(300ms), std::future_status::timeout) << "the insertion waits behind queue 0";
    blocker.release();
    ASSERT_EQ(adding.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(adding.get());
    EXPECT_EQ(forest.imageCount(), 1001u);
    expectEveryTreeHoldsEveryDescriptorOnce(forest);
    EXPECT_EQ(rootCentres(forest), centres) << "inserted into the existing trees, not rebuilt";
}

TEST(RandomForestPool, AStopInProgressDoesNotLoseTheUpdate) {
    const AtTheLimit data;
    RandomForest forest(data.images, DescriptorWords256, 4, 1000);
    QueueZeroBlocker blocker;
    auto stopping = std::async(std::launch::async, [] { pool().stop(); });  // waits for the blocker
    // Until the stop has begun, probes are queued; from then on they are dropped.
    for (auto deadline = std::chrono::steady_clock::now() + 10s;;) {
        PoolTask probe = testing::makeTask([] {}, 4243);
        pool().enqueue(probe, TaskPriorityLow);
        if (!probe->completion.valid()) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(1ms);
    }
    // The pool takes no task now: the adding thread inserts by itself.
    EXPECT_TRUE(forest.add_images({data.next}, 18));
    expectEveryTreeHoldsEveryDescriptorOnce(forest);
    EXPECT_EQ(forest.descriptorCount(), 1001u);
    blocker.release();
    stopping.get();
}

TEST(RandomForestPool, TasksDroppedByTheirOwnersStopAreRunByTheAddingThread) {
    const AtTheLimit data;
    RandomForest forest(data.images, DescriptorWords256, 4, 1000);
    QueueZeroBlocker blocker;
    auto adding = std::async(std::launch::async, [&] { return forest.add_images({data.next}, 19); });
    // While queue 0 is blocked the tasks can only run on the adding thread, once dropped.
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         adding.wait_for(10ms) != std::future_status::ready;) {
        pool().stopForId(19);
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    }
    EXPECT_TRUE(adding.get());
    expectEveryTreeHoldsEveryDescriptorOnce(forest);
    blocker.release();
}

TEST(RandomForestPool, InsertionsStayCompleteWhileThePoolStopsAndRestarts) {
    const Words words = testing::randomWords(400, 8, 62);
    const auto images = testing::oneImagePerDescriptor(words, 8);
    RandomForest forest(DescriptorWords256, 6, 20);
    std::atomic<bool> adding{true};
    std::thread stopper([&] {
        while (adding) {
            pool().stop();
            PoolTask restart = testing::makeTask([] {});
            pool().enqueue(restart, TaskPriorityLow);
            std::this_thread::sleep_for(1ms);
        }
    });
    for (std::size_t at = 0; at < images.size(); at += 10) {
        ASSERT_TRUE(forest.add_images(std::vector<Words>(images.begin() + at, images.begin() + at + 10), 20));
    }
    adding = false;
    stopper.join();
    expectEveryTreeHoldsEveryDescriptorOnce(forest);

    // Queries are const: several threads search one forest at once.
    std::vector<std::thread> readers;
    std::vector<unsigned> found(4);
    for (unsigned r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            for (unsigned i = 0; i < 100; ++i) found[r] += forest.classify(Words(words.begin() + 8 * i, words.begin() + 8 * i + 8), 0) == i;
        });
    }
    for (auto& reader : readers) reader.join();
    for (unsigned r = 0; r < 4; ++r) EXPECT_EQ(found[r], found[0]);
    EXPECT_GT(found[0], 90u);
}

}  // namespace
}  // namespace ostrel
