#include "vision/base/brief_spin_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// Threads that collide all the time (short sections, the queue's case) and threads that find it
// held far longer than a poll, so they sleep and must be woken by the unlock: the count says no
// two were inside at once, and the run ending says no sleeper was left behind.
TEST(BriefSpinMutexTest, ExcludesAndWakesEverySleeper) {
    struct Case {
        const char* what;
        int threads;
        int rounds;
        std::chrono::microseconds hold;
    };
    for (const Case& c : {Case{"short sections", 4, 20000, 0us}, Case{"held past the poll", 4, 60, 300us}}) {
        SCOPED_TRACE(c.what);
        BriefSpinMutex mutex;
        long long inside = 0;  // plain on purpose: only the lock orders it
        int overlaps = 0;
        auto run = std::async(std::launch::async, [&] {
            std::vector<std::thread> threads;
            for (int t = 0; t < c.threads; ++t) {
                threads.emplace_back([&] {
                    for (int r = 0; r < c.rounds; ++r) {
                        std::lock_guard lock(mutex);
                        if (inside++ % 2 != 0) ++overlaps;
                        if (c.hold.count() > 0) std::this_thread::sleep_for(c.hold);
                        ++inside;
                    }
                });
            }
            for (std::thread& thread : threads) thread.join();
        });
        ASSERT_EQ(run.wait_for(60s), std::future_status::ready) << "a waiter was never woken";
        EXPECT_EQ(overlaps, 0);
        EXPECT_EQ(inside, 2LL * c.threads * c.rounds);
    }
}

TEST(BriefSpinMutexTest, TryLockFailsWhileHeld) {
    BriefSpinMutex mutex;
    ASSERT_TRUE(mutex.try_lock());
    EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex.try_lock(); }).get());
    mutex.unlock();
    EXPECT_TRUE(std::async(std::launch::async, [&] {
                    const bool locked = mutex.try_lock();
                    if (locked) mutex.unlock();
                    return locked;
                }).get());
}

}  // namespace
}  // namespace ostrel
