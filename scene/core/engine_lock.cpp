#include "scene/core/engine_lock.h"

namespace norvaso::sdk_core {

// Owner, depth and the two counts are written only by the thread that holds the mutex, so plain
// stores serve; every platform call of the callback hub releases and retakes the lock, which
// keeps read-modify-write operations off that path.
int EngineLock::lock() {
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_release);
    const int depth = depth_.load(std::memory_order_relaxed);
    if (depth == 0 || callOuts_.load(std::memory_order_acquire) > 0) {
        entries_.store(entries_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    depth_.store(depth + 1, std::memory_order_release);
    return 0;
}

void EngineLock::relock() {
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_release);
    depth_.store(depth_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool EngineLock::tryLock() {
    if (!mutex_.try_lock()) {
        return false;
    }
    owner_.store(std::this_thread::get_id(), std::memory_order_release);
    const int depth = depth_.load(std::memory_order_relaxed);
    if (depth == 0 || callOuts_.load(std::memory_order_acquire) > 0) {
        entries_.store(entries_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    depth_.store(depth + 1, std::memory_order_release);
    return true;
}

bool EngineLock::unlockForCallOut() {
    if (!heldByCurrentThread()) {
        return false;
    }
    // Written by the holder only, as owner and depth.
    callOuts_.store(callOuts_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    unlock();
    return true;
}

void EngineLock::relockAfterCallOut() {
    relock();
    callOuts_.store(callOuts_.load(std::memory_order_relaxed) - 1, std::memory_order_release);
}

bool EngineLock::unlock() {
    if (!heldByCurrentThread()) {
        return false;
    }
    const int depth = depth_.load(std::memory_order_relaxed) - 1;
    depth_.store(depth, std::memory_order_release);
    if (depth == 0) {
        owner_.store(std::thread::id(), std::memory_order_release);
    }
    mutex_.unlock();
    return true;
}

}  // namespace norvaso::sdk_core
