#include "scene/core/engine_lock.h"

namespace norvaso::sdk_core {

int EngineLock::lock() {
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_release);
    depth_.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

bool EngineLock::unlock() {
    if (!heldByCurrentThread()) {
        return false;
    }
    if (depth_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        owner_.store(std::thread::id(), std::memory_order_release);
    }
    mutex_.unlock();
    return true;
}

}  // namespace norvaso::sdk_core
