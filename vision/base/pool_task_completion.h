#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <future>

namespace ostrel {

// How the run of one pool task ended, seen through the task itself. It becomes valid when the
// task is taken for a run (queued, or run by its producer), which happens once per task, and
// ready when the run has ended. Ending a run costs one atomic operation; a lock and a condition
// (shared by many completions, so a task carries none of its own) are touched only while
// somebody waits.
class PoolTaskCompletion {
public:
    PoolTaskCompletion() = default;
    PoolTaskCompletion(const PoolTaskCompletion&) = delete;
    PoolTaskCompletion& operator=(const PoolTaskCompletion&) = delete;

    // True once the task was taken for a run.
    bool valid() const { return (bits_.load(std::memory_order_acquire) & kTaken) != 0; }

    // Blocks until the run has ended. Throws std::future_error(no_state) when not valid.
    void wait() const;

    // future_status::ready once the run has ended, timeout when `timeout` passed first. Throws
    // std::future_error(no_state) when not valid.
    template <typename Rep, typename Period>
    std::future_status wait_for(const std::chrono::duration<Rep, Period>& timeout) const {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::ceil<std::chrono::steady_clock::duration>(timeout);
        return waitUntil(&deadline) ? std::future_status::ready
                   : std::future_status::timeout;
    }

    // Waits, then rethrows the exception the run ended with, if any (the pool logged it too).
    // It can be asked again: the outcome stays. Throws std::future_error(no_state) when not valid.
    void get() const;

    // Marks the task taken for a run; false when it was taken before.
    bool take();
    // Marks the run begun; false when a run began before (the task must not run again).
    bool begin();
    // Records the run's end and wakes whoever waits. Called once, after a successful begin().
    void finish(std::exception_ptr failure);

private:
    static constexpr std::uint32_t kTaken = 1u;
    static constexpr std::uint32_t kBegun = 2u;
    static constexpr std::uint32_t kEnded = 4u;
    static constexpr std::uint32_t kWaiting = 8u;

    // True once the run has ended; false when `deadline` (none: no limit) passed first.
    bool waitUntil(const std::chrono::steady_clock::time_point* deadline) const;

    mutable std::atomic<std::uint32_t> bits_{0};  // kWaiting is set by const waiters
    std::exception_ptr failure_;  // written before kEnded is set, read after it is seen
};

}  // namespace ostrel
