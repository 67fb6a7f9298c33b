#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "vision/base/pool_task_completion.h"
#include "vision/base/pool_task_function.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;

std::future_errc errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::future_error& error) {
        return static_cast<std::future_errc>(error.code().value());
    }
    ADD_FAILURE() << "no std::future_error";
    return {};
}

// Small callables live inside the function, large ones on the heap; both must run once, move
// with the function and release their captures exactly once.
TEST(PoolTaskFunctionTest, RunsMovesAndReleasesInlineAndLargeCallables) {
    auto small = std::make_shared<int>(0);
    auto large = std::make_shared<int>(0);
    std::array<char, 256> padding{};
    {
        PoolTaskFunction a([small] { ++*small; });
        PoolTaskFunction b([large, padding] { *large += 1 + padding[0]; });
        PoolTaskFunction movedA(std::move(a));
        PoolTaskFunction movedB;
        movedB = std::move(b);
        EXPECT_FALSE(a.valid());
        EXPECT_FALSE(b.valid());
        movedA();
        movedB();
        EXPECT_EQ(*small, 1);
        EXPECT_EQ(*large, 1);
        EXPECT_EQ(small.use_count(), 2);
        EXPECT_EQ(large.use_count(), 2);
    }
    EXPECT_EQ(small.use_count(), 1);
    EXPECT_EQ(large.use_count(), 1);

    auto owned = std::make_unique<int>(7);  // move-only captures are accepted
    int seen = 0;
    PoolTaskFunction moveOnly([owned = std::move(owned), &seen] { seen = *owned; });
    moveOnly();
    EXPECT_EQ(seen, 7);
}

TEST(PoolTaskFunctionTest, MisuseIsReportedLikeAPackagedTask) {
    PoolTaskFunction empty;
    EXPECT_EQ(errorOf([&] { empty(); }), std::future_errc::no_state);
    EXPECT_EQ(errorOf([&] { empty.get_future(); }), std::future_errc::no_state);

    PoolTaskFunction once([] {});
    std::future<void> future = once.get_future();
    EXPECT_EQ(errorOf([&] { once.get_future(); }), std::future_errc::future_already_retrieved);
    once();
    EXPECT_EQ(errorOf([&] { once(); }), std::future_errc::promise_already_satisfied);
    EXPECT_NO_THROW(future.get());
}

TEST(PoolTaskFunctionTest, TheExceptionGoesToTheFutureOnlyWhenOneWasTaken) {
    PoolTaskFunction unwatched([] { throw std::runtime_error("seen by the runner"); });
    EXPECT_THROW(unwatched(), std::runtime_error);

    PoolTaskFunction watched([] { throw std::runtime_error("seen by the future"); });
    std::future<void> future = watched.get_future();
    EXPECT_NO_THROW(watched());
    EXPECT_THROW(future.get(), std::runtime_error);

    std::future<void> abandoned;
    {
        PoolTaskFunction dropped([] {});
        abandoned = dropped.get_future();
    }
    EXPECT_EQ(errorOf([&] { abandoned.get(); }), std::future_errc::broken_promise);
}

TEST(PoolTaskCompletionTest, TakenOnceBegunOnceAndKeepsTheOutcome) {
    PoolTaskCompletion completion;
    EXPECT_FALSE(completion.valid());
    EXPECT_EQ(errorOf([&] { completion.wait(); }), std::future_errc::no_state);
    EXPECT_TRUE(completion.take());
    EXPECT_FALSE(completion.take());
    EXPECT_TRUE(completion.valid());
    EXPECT_EQ(completion.wait_for(0s), std::future_status::timeout);
    EXPECT_TRUE(completion.begin());
    EXPECT_FALSE(completion.begin());
    completion.finish(std::make_exception_ptr(std::logic_error("ended")));
    EXPECT_EQ(completion.wait_for(0s), std::future_status::ready);
    EXPECT_THROW(completion.get(), std::logic_error);
    EXPECT_THROW(completion.get(), std::logic_error);  // the outcome stays
}

// Waiters that arrive before, during and after the end must all return, each seeing the run's
// writes; run under ThreadSanitizer with the concurrency label.
TEST(PoolTaskCompletionTest, EveryWaiterWakesAndSeesTheRunsWrites) {
    for (int round = 0; round < 200; ++round) {
        PoolTaskCompletion completion;
        ASSERT_TRUE(completion.take());
        int written = 0;
        std::atomic<int> woken{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i) {
            waiters.emplace_back([&, i] {
                if (i == 0) {
                    completion.wait();
                } else if (completion.wait_for(i == 1 ? 10s : 0s) == std::future_status::timeout) {
                    completion.get();
                }
                EXPECT_EQ(written, 42);
                ++woken;
            });
        }
        ASSERT_TRUE(completion.begin());
        written = 42;
        completion.finish(nullptr);
        for (std::thread& waiter : waiters) waiter.join();
        EXPECT_EQ(woken.load(), 3);
    }
}

}  // namespace
}  // namespace ostrel
