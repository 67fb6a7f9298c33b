#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace norvaso::sdk_core {

// The engine lock: recursive, and aware of the thread that holds it and how often, so that a
// release by a thread that does not hold it is refused instead of corrupting the mutex.
class EngineLock {
public:
    // 0: taken (it cannot fail otherwise).
    int lock();
    // Takes back the level a holder gave up for a call out of the engine (or for the gap it
    // left for the tracking layer): as lock, but not counted as an entry.
    void relock();
    // Takes the lock when it is free or already the caller's; false at once otherwise.
    bool tryLock();
    // False, and nothing changes, when the calling thread does not hold the lock.
    bool unlock();
    // How often the holder has taken it; 0 when free.
    int depth() const { return depth_.load(std::memory_order_acquire); }
    bool heldByCurrentThread() const {
        return owner_.load(std::memory_order_acquire) == std::this_thread::get_id();
    }
    // How often the lock was taken while it was free (relock aside): a holder that gave it up
    // for a while tells by this count whether anyone else ran meanwhile.
    uint64_t entries() const { return entries_.load(std::memory_order_acquire); }

private:
    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    std::atomic<int> depth_{0};
    std::atomic<uint64_t> entries_{0};
};

}  // namespace norvaso::sdk_core
