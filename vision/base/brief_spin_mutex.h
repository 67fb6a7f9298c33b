#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#if defined(__linux__)
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace ostrel {

// A mutex for sections of a few dozen instructions that two threads enter at a high rate (the
// pool's queues: a producer putting, a worker taking). A thread that finds it held polls it
// briefly before it sleeps in the kernel: the holder leaves within that time nearly always, and
// a sleep costs both threads a system call (the sleeper's, and the waking one's at the holder's
// unlock). A standard mutex sleeps at once, so under a steady stream of puts and takes every
// collision paid two. On a single processor the holder cannot leave while the other polls, so
// there it sleeps at once.
//
// Meets the standard Lockable requirements (std::lock_guard, std::unique_lock); not recursive.
// Any thread may use it; unlock() must be called by the holder.
class BriefSpinMutex {
public:
    BriefSpinMutex() = default;
    BriefSpinMutex(const BriefSpinMutex&) = delete;
    BriefSpinMutex& operator=(const BriefSpinMutex&) = delete;

    bool try_lock() noexcept {
        std::uint32_t expected = kFree;
        return state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }

    void lock() noexcept {
        if (try_lock()) return;
        for (int polls = pollLimit(); polls > 0; --polls) {
            relax();
            if (state_.load(std::memory_order_relaxed) == kFree && try_lock()) return;
        }
        // Marked contended before sleeping, so that the holder's unlock wakes a sleeper. Whoever
        // takes it this way keeps the mark: it cannot tell whether others still sleep.
        while (state_.exchange(kContended, std::memory_order_acquire) != kFree) {
            sleepWhileContended();
        }
    }

    void unlock() noexcept {
        if (state_.exchange(kFree, std::memory_order_release) == kContended) wakeOne();
    }

private:
    static constexpr std::uint32_t kFree = 0;
    static constexpr std::uint32_t kHeld = 1;
    static constexpr std::uint32_t kContended = 2;  // held, and a thread may sleep on it

    // Enough for the holder of a short section to leave, even when it was interrupted in it
    // for a cache miss or two; far shorter than a sleep and wake-up.
    static int pollLimit() noexcept {
        static const int limit = severalProcessors() ? 200 : 0;
        return limit;
    }

    // Whether the process may run on more than one processor, asked once.
    static bool severalProcessors() noexcept {
#if defined(__linux__)
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return CPU_COUNT(&allowed) > 1;
#endif
        return std::thread::hardware_concurrency() != 1;
    }

    static void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
        asm volatile("yield");
#endif
    }

    void sleepWhileContended() noexcept {
#if defined(__linux__)
        static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
        (void)syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&state_), FUTEX_WAIT_PRIVATE,
                      kContended, nullptr, nullptr, 0);
#else
        state_.wait(kContended, std::memory_order_relaxed);
#endif
    }

    void wakeOne() noexcept {
#if defined(__linux__)
        (void)syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&state_), FUTEX_WAKE_PRIVATE, 1,
                      nullptr, nullptr, 0);
#else
        state_.notify_one();
#endif
    }

    std::atomic<std::uint32_t> state_{kFree};
};

}  // namespace ostrel
