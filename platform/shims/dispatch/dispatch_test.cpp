#include "platform/shims/dispatch/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace norvaso::dispatch {
namespace {

using namespace std::chrono_literals;

TEST(DispatchQueue, SerialQueueRunsBlocksOneAtATimeInOrderAndKnowsItself) {
    auto queue = Queue::createSerial("com.norvaso.test.serial", QualityOfService::UserInteractive);
    EXPECT_EQ(queue->label(), "com.norvaso.test.serial");
    EXPECT_EQ(queue->qualityOfService(), QualityOfService::UserInteractive);
    EXPECT_FALSE(queue->isCurrent());

    std::vector<int> order;
    std::atomic<int> inside{0};
    bool overlapped = false;
    bool sawItself = true;
    Group group;
    for (int i = 0; i < 200; ++i) {
        group.async(*queue, [&, i] {
            if (inside.fetch_add(1) != 0) overlapped = true;
            sawItself = sawItself && queue->isCurrent();
            order.push_back(i);
            inside.fetch_sub(1);
        });
    }
    ASSERT_TRUE(group.wait(10s));
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(sawItself);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

TEST(DispatchQueue, LastHandleLetGoOnItsOwnWorkerEndsWithoutDeadlock) {
    auto queue = Queue::createSerial("com.norvaso.test.self");
    Semaphore done;
    std::shared_ptr<Queue> held = queue;
    queue.reset();
    held->async([&held, &done] {
        held.reset();  // the last handle goes on the queue's own worker
        done.signal();
    });
    EXPECT_TRUE(done.wait(10s));
}

TEST(DispatchQueue, ThrowingBlockIsLoggedAndTheQueueGoesOn) {
    auto queue = Queue::createSerial("com.norvaso.test.throw");
    Group group;
    bool after = false;
    group.async(*queue, [] { throw std::runtime_error("block failure"); });
    group.async(*queue, [&] { after = true; });
    ASSERT_TRUE(group.wait(10s));
    EXPECT_TRUE(after);
}

TEST(DispatchQueue, MainQueueRunsOnlyWhenDrainedAlsoBlocksItQueues) {
    std::vector<int> ran;
    Queue::main().async([&] {
        EXPECT_TRUE(Queue::main().isCurrent());
        ran.push_back(1);
        Queue::main().async([&] { ran.push_back(2); });
    });
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(drainMainQueue(), 2u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(drainMainQueue(), 0u);
}

TEST(DispatchGroup, WaitTimesOutNotifyRunsOnceEmptyAndGlobalQueueSignalsASemaphore) {
    auto queue = Queue::createSerial("com.norvaso.test.group");
    Group group;
    EXPECT_TRUE(group.wait(0ns));  // nothing entered

    Semaphore release;
    group.async(*queue, [&] { release.waitForever(); });
    EXPECT_FALSE(group.wait(20ms));

    Semaphore notified;
    group.notify(Queue::global(), [&] { notified.signal(); });
    EXPECT_FALSE(notified.wait(20ms));
    release.signal();
    EXPECT_TRUE(notified.wait(10s));
    group.waitForever();

    // A leave without an enter is refused, so the count never goes below zero.
    group.leave();
    group.enter();
    EXPECT_FALSE(group.wait(0ns));
    group.leave();
    EXPECT_TRUE(group.wait(0ns));
}

TEST(DispatchQueue, BlockEndHookRunsOnTheWorkerAfterEachBlock) {
    static std::atomic<int> hooks{0};
    static thread_local bool blockRanHere = false;
    setBlockEndHook([] {
        if (blockRanHere) hooks.fetch_add(1);
    });
    auto queue = Queue::createSerial("com.norvaso.test.hook");
    Group group;
    for (int i = 0; i < 3; ++i) group.async(*queue, [] { blockRanHere = true; });
    ASSERT_TRUE(group.wait(10s));
    queue.reset();  // joins the worker, so its last hook has run
    setBlockEndHook(nullptr);
    EXPECT_EQ(hooks.load(), 3);
}

}  // namespace
}  // namespace norvaso::dispatch
