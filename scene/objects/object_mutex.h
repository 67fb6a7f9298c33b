#pragma once

#include <atomic>
#include <thread>

#include "scene/core/thread_tag.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace norvaso::sdk_core {

// The recursive lock of an AR object's own state. The frame takes it once per location update
// of every object, so its uncontended path is what counts: one atomic exchange to take it and
// a plain release store to give it back (a pthread mutex pays an atomic operation both ways).
// A thread that finds it taken spins briefly and then yields: holders keep it only while they
// write or rebuild an object's instances, and the only locks they take meanwhile are the render
// core's manager locks. Meets the standard Lockable requirements, so std::lock_guard takes it.
class ObjectMutex {
public:
    ObjectMutex() = default;
    ObjectMutex(const ObjectMutex&) = delete;
    ObjectMutex& operator=(const ObjectMutex&) = delete;

    void lock() {
        const void* self = currentThreadTag();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        while (locked_.exchange(true, std::memory_order_acquire)) {
            waitWhileTaken();
        }
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }

    bool try_lock() {
        const void* self = currentThreadTag();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return true;
        }
        if (locked_.load(std::memory_order_relaxed) || locked_.exchange(true, std::memory_order_acquire)) {
            return false;
        }
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
        return true;
    }

    // The calling thread must hold it.
    void unlock() {
        if (--depth_ != 0) {
            return;
        }
        owner_.store(nullptr, std::memory_order_relaxed);
        locked_.store(false, std::memory_order_release);
    }

private:
    void waitWhileTaken() {
        for (int spins = 0; locked_.load(std::memory_order_relaxed); ++spins) {
            if (spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
                _mm_pause();
#endif
            } else {
                std::this_thread::yield();
            }
        }
    }

    std::atomic<bool> locked_{false};
    // Only the holder writes its own id here, and clears it before it lets go: a thread reads
    // its own id back only while it holds the lock.
    std::atomic<const void*> owner_{nullptr};
    // Written only by the holder.
    int depth_ = 0;
};

}  // namespace norvaso::sdk_core
