#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace norvaso::sdk_core {

// The engine lock: recursive, and aware of the thread that holds it and how often, so that a
// release by a thread that does not hold it is refused instead of corrupting the mutex.
class EngineLock {
public:
    // 0: taken (it cannot fail otherwise).
    int lock();
    // Takes the lock when it is free or already the caller's; false at once otherwise.
    bool tryLock();
    // False, and nothing changes, when the calling thread does not hold the lock.
    bool unlock();
    // How often the holder has taken it; 0 when free.
    int depth() const { return depth_.load(std::memory_order_acquire); }
    bool heldByCurrentThread() const {
        return owner_.load(std::memory_order_acquire) == std::this_thread::get_id();
    }

private:
    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    std::atomic<int> depth_{0};
};

}  // namespace norvaso::sdk_core
