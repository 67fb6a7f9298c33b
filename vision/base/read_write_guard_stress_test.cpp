#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "vision/base/read_write_guard.h"

namespace ostrel {
namespace {

// Threads nest reads and writes at random while checking the guard's promise: nobody reads or
// writes while another thread writes. A plain counter written under write access and read
// under read access lets ThreadSanitizer check the ordering the guard provides.
TEST(ReadWriteGuardStressTest, WritersExcludeEveryOtherThread) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 1500;
    ReadWriteInternal guard;
    std::atomic<int> readHoldings{0};  // read accesses held, all threads together
    std::atomic<int> writingThreads{0};
    std::atomic<int> violations{0};
    long counter = 0;  // guarded by `guard`
    std::atomic<long> writes{0};

    auto body = [&](int index) {
        std::mt19937 random(static_cast<unsigned>(index) * 7919u + 1u);
        // Only thread 0 upgrades from read to write: two upgraders would wait for each other.
        const bool upgrader = index == 0;
        for (int round = 0; round < kRounds; ++round) {
            const int pattern = static_cast<int>(random() % 4);
            int myReads = 0;
            const auto read = [&] {
                guard.addReader();
                ++readHoldings;
                ++myReads;
                if (writingThreads.load() > (guard.writeAccessSelf() ? 1 : 0)) ++violations;
                volatile long seen = counter;
                (void)seen;
            };
            const auto unread = [&] {
                --myReads;
                --readHoldings;
                guard.removeReader();
            };
            const auto write = [&](bool outermost) {
                guard.addWriter();
                if (outermost) {
                    if (writingThreads.fetch_add(1) != 0) ++violations;
                }
                if (readHoldings.load() != myReads) ++violations;
                ++counter;
                ++writes;
            };
            const auto unwrite = [&](bool outermost) {
                if (outermost) --writingThreads;
                guard.removeWriter();
            };
            switch (pattern) {
                case 0:  // nested reads
                    read();
                    read();
                    unread();
                    unread();
                    break;
                case 1:  // nested writes with a read inside
                    write(true);
                    write(false);
                    read();
                    unread();
                    unwrite(false);
                    unwrite(true);
                    break;
                case 2:  // upgrade
                    if (upgrader) {
                        read();
                        write(true);
                        unwrite(true);
                        unread();
                    } else {
                        read();
                        unread();
                    }
                    break;
                default:
                    write(true);
                    unwrite(true);
                    break;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(body, i);
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(counter, writes.load());
    EXPECT_TRUE(guard.writeAccessNone());
    EXPECT_FALSE(guard.otherReadersActive());
}

// Two readers hand read access to each other so that one of them always reads: each lets go only
// once the other has come in after it, or after a short wait. A writer must still get in, again
// and again, while they go on; it must not wait until they stop.
TEST(ReadWriteGuardStressTest, WriterGetsInWhileReadersOverlap) {
    using Clock = std::chrono::steady_clock;
    constexpr int kWrites = 30;
    constexpr auto kHandOverWait = std::chrono::milliseconds(20);
    constexpr auto kDeadline = std::chrono::seconds(5);
    ReadWriteInternal guard;
    std::atomic<long> entries{0};  // read accesses taken so far, both readers together
    std::atomic<bool> stop{false};
    long counter = 0;  // guarded by `guard`

    const auto testStart = Clock::now();
    auto reader = [&] {
        // They give up at the deadline at the latest, so that a writer held off does not hang the
        // test.
        while (!stop.load() && Clock::now() - testStart < kDeadline) {
            guard.addReader();
            const long mine = ++entries;
            volatile long seen = counter;
            (void)seen;
            const auto start = Clock::now();
            while (entries.load() == mine && Clock::now() - start < kHandOverWait && !stop.load())
                std::this_thread::yield();
            guard.removeReader();
        }
    };
    std::thread first(reader);
    std::thread second(reader);
    while (entries.load() < 10) std::this_thread::yield();

    for (int i = 0; i < kWrites; ++i) {
        guard.addWriter();
        ++counter;
        guard.removeWriter();
    }
    const bool beforeTheDeadline = Clock::now() - testStart < kDeadline;
    stop = true;
    first.join();
    second.join();
    EXPECT_TRUE(beforeTheDeadline) << "the writer waited for the readers to stop";
    EXPECT_EQ(counter, kWrites);
}

}  // namespace
}  // namespace ostrel
