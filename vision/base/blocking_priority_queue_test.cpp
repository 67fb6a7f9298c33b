#include "vision/base/blocking_priority_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

constexpr auto kWakePatience = 30s;  // a lost wake-up shows as a taker still asleep after this

// Polls until `done()` holds or kWakePatience passes.
template <typename Done>
bool holdsInTime(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kWakePatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Takers that find the queue empty go to sleep; every element put later must reach one of
// them, whether it lands before, while or after a taker falls asleep. Elements are 1..n, so
// their sum tells that each was taken exactly once.
TEST(BlockingPriorityQueueTest, EveryPutReachesASleepingOrPollingTaker) {
    constexpr int kTakers = 3;
    constexpr int kProducers = 2;
    constexpr int kPerProducer = 3000;
    BlockingPriorityQueue<int> queue;
    std::atomic<int> taken{0};
    std::atomic<long long> sum{0};
    std::vector<std::thread> takers;
    for (int t = 0; t < kTakers; ++t) {
        takers.emplace_back([&] {
            // Closing hands a taker of the empty queue a 0: its signal to go.
            while (const int value = queue.take()) {
                sum += value;
                ++taken;
            }
        });
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                queue.put(p * kPerProducer + i + 1, i % 3);
                // Now and then, room for every taker to fall asleep on the empty queue.
                if (i % 97 == 0) std::this_thread::sleep_for(200us);
            }
        });
    }
    for (std::thread& producer : producers) producer.join();
    constexpr int kTotal = kProducers * kPerProducer;
    const bool all = holdsInTime([&] { return taken.load() == kTotal; });
    queue.close();
    for (std::thread& taker : takers) taker.join();
    ASSERT_TRUE(all) << taken.load() << " of " << kTotal << " taken";
    EXPECT_EQ(sum.load(), static_cast<long long>(kTotal) * (kTotal + 1) / 2);
}

TEST(BlockingPriorityQueueTest, CloseWakesEverySleepingTakerAndAPutReopens) {
    BlockingPriorityQueue<int> queue;
    std::atomic<int> returned{0};
    std::vector<std::thread> takers;
    for (int t = 0; t < 4; ++t) {
        takers.emplace_back([&] {
            EXPECT_EQ(queue.take(), 0);
            ++returned;
        });
    }
    std::this_thread::sleep_for(50ms);  // most of them asleep by now
    queue.close();
    ASSERT_TRUE(holdsInTime([&] { return returned.load() == 4; }));
    for (std::thread& taker : takers) taker.join();
    EXPECT_EQ(queue.take(), 0) << "a closed, empty queue answers at once";

    queue.put(5, 1);
    queue.put(9, 2);
    queue.put(7, 1);
    EXPECT_EQ(queue.take(), 9);
    EXPECT_EQ(queue.take(), 5) << "first in, first out within a priority";
    EXPECT_EQ(queue.take(), 7);
}

}  // namespace
}  // namespace ostrel
