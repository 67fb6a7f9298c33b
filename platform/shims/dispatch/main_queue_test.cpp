#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/shims/dispatch/dispatch.h"

namespace norvaso::dispatch {
namespace {

using namespace std::chrono_literals;

TEST(DispatchSync, SerialQueueKeepsEachProducersOrderUnderEightProducers) {
    auto queue = Queue::createSerial("com.norvaso.test.producers");
    constexpr int producers = 8;
    constexpr int perProducer = 500;
    std::vector<int> last(producers, -1);
    bool outOfOrder = false;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                queue->async([&, p, i] {
                    if (last[p] != i - 1) outOfOrder = true;
                    last[p] = i;
                });
            }
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(queue->sync([] {}));  // every block queued before ran before it
    EXPECT_FALSE(outOfOrder);
    for (int p = 0; p < producers; ++p) EXPECT_EQ(last[p], perProducer - 1);
}

TEST(DispatchSync, SyncWaitsForTheBlockAndRefusesTheQueueItIsOn) {
    auto queue = Queue::createSerial("com.norvaso.test.sync");
    int value = 0;
    EXPECT_TRUE(queue->sync([&] { value = 1; }));
    EXPECT_EQ(value, 1);

    bool inner = false;
    bool innerAccepted = true;
    ASSERT_TRUE(queue->sync([&] { innerAccepted = queue->sync([&] { inner = true; }); }));
    EXPECT_FALSE(innerAccepted);
    EXPECT_FALSE(inner);
    // The queue still works after the refusal.
    EXPECT_TRUE(queue->sync([&] { value = 2; }));
    EXPECT_EQ(value, 2);
}

TEST(MainQueue, SyncFromTheMainThreadRunsInlineAndFromOthersWaitsForTheLoop) {
    MainQueue::becomeMainThread();
    ASSERT_TRUE(MainQueue::isMainThread());
    bool inlineRan = false;
    EXPECT_TRUE(MainQueue::queue().sync([&] {
        inlineRan = MainQueue::isMainThread();
    }));
    EXPECT_TRUE(inlineRan);

    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> returned{false};
    std::thread other([&] {
        EXPECT_FALSE(MainQueue::isMainThread());
        MainQueue::queue().sync([&] { ranOnMain = MainQueue::isMainThread(); });
        returned = true;
    });
    EXPECT_TRUE(MainQueue::runUntil([&] { return returned.load(); }, 10s));
    other.join();
    EXPECT_TRUE(ranOnMain);
}

TEST(MainQueue, RunUntilAnswersFalseWhenTheTimeoutPasses) {
    EXPECT_FALSE(MainQueue::runUntil([] { return false; }, 20ms));
    EXPECT_TRUE(MainQueue::isMainThread());
}

TEST(OperationQueue, RunsNoMoreThanItsLimitAtOnceAndEveryOperation) {
    for (int limit : {1, 3}) {
        OperationQueue queue("test", limit);
        std::atomic<int> inside{0};
        std::atomic<int> most{0};
        std::atomic<int> ran{0};
        for (int i = 0; i < 60; ++i) {
            queue.addOperation([&] {
                int now = inside.fetch_add(1) + 1;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(200us);
                inside.fetch_sub(1);
                ran.fetch_add(1);
            });
        }
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(ran.load(), 60) << limit;
        EXPECT_LE(most.load(), limit);
        EXPECT_EQ(queue.operationCount(), 0u);
    }
}

TEST(OperationQueue, CancelDropsWhatHasNotStarted) {
    OperationQueue queue("test", 1);
    Semaphore started;
    Semaphore release;
    std::atomic<int> ran{0};
    queue.addOperation([&] {
        started.signal();
        release.waitForever();
        ran.fetch_add(1);
    });
    for (int i = 0; i < 5; ++i) queue.addOperation([&] { ran.fetch_add(1); });
    ASSERT_TRUE(started.wait(10s));
    queue.cancelAllOperations();
    release.signal();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 1);
}

// Many threads hop onto the main queue, waiting and not waiting, while the main loop runs; the
// main thread's own state is touched only by blocks on it.
TEST(MainQueueStress, ManyThreadsHopToMainInBothModesWhileTheLoopRuns) {
    constexpr int threads = 8;
    constexpr int hops = 200;
    long mainOnlyCounter = 0;
    std::atomic<int> finished{0};
    std::atomic<long> asyncRan{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < hops; ++i) {
                if ((i + t) % 2 == 0) {
                    MainQueue::queue().sync([&] { ++mainOnlyCounter; });
                } else {
                    MainQueue::queue().async([&] {
                        ++mainOnlyCounter;
                        asyncRan.fetch_add(1);
                    });
                }
            }
            finished.fetch_add(1);
        });
    }
    const long expectedAsync = threads * hops / 2;
    EXPECT_TRUE(MainQueue::runUntil(
        [&] { return finished.load() == threads && asyncRan.load() == expectedAsync; }, 60s));
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(mainOnlyCounter, threads * hops);
}

}  // namespace
}  // namespace norvaso::dispatch
