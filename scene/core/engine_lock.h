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
    // Takes back the level a holder gave up for a gap it left for the tracking layer: as lock,
    // but not counted as an entry.
    void relock();
    // A call out of the engine (the platform, the world's script): one level given up for it,
    // and taken back after it. Whatever takes the lock meanwhile, the calling thread included
    // (a platform that runs the script's requests at once), counts as an entry.
    bool unlockForCallOut();
    void relockAfterCallOut();
    // Takes the lock when it is free or already the caller's; false at once otherwise.
    bool tryLock();
    // False, and nothing changes, when the calling thread does not hold the lock.
    bool unlock();
    // How often the holder has taken it; 0 when free.
    int depth() const { return depth_.load(std::memory_order_acquire); }
    bool heldByCurrentThread() const {
        return owner_.load(std::memory_order_acquire) == std::this_thread::get_id();
    }
    // How often the lock was taken while it was free or while a call out was under way (the
    // relocks aside): a holder that gave it up, or called out, tells by this count whether
    // anything else ran in the engine meanwhile.
    uint64_t entries() const { return entries_.load(std::memory_order_acquire); }

private:
    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    std::atomic<int> depth_{0};
    std::atomic<uint64_t> entries_{0};
    std::atomic<int> callOuts_{0};
};

}  // namespace norvaso::sdk_core
