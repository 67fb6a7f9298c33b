#include "vision/base/pool_task_completion.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>

namespace ostrel {
namespace {

// Waiters of all completions share a few locks and conditions, picked by the completion's
// address: a wake-up may reach waiters of other completions, who check their own and sleep on.
struct WaitSlot {
    std::mutex mutex;
    std::condition_variable ended;
};

WaitSlot& waitSlotOf(const void* completion) {
    static constexpr std::size_t kSlots = 16;
    static WaitSlot slots[kSlots];
    return slots[std::hash<const void*>{}(completion) / alignof(std::max_align_t) % kSlots];
}

}  // namespace

bool PoolTaskCompletion::take() {
    return (bits_.fetch_or(kTaken, std::memory_order_acq_rel) & kTaken) == 0;
}

bool PoolTaskCompletion::begin() {
    return (bits_.fetch_or(kTaken | kBegun, std::memory_order_acq_rel) & kBegun) == 0;
}

void PoolTaskCompletion::finish(std::exception_ptr failure) {
    failure_ = std::move(failure);
    // A waiter sets kWaiting under the lock before it sleeps; the one atomic word orders the two,
    // so either the waiter sees kEnded or this sees kWaiting and wakes it.
    if ((bits_.fetch_or(kEnded, std::memory_order_acq_rel) & kWaiting) == 0) return;
    WaitSlot& slot = waitSlotOf(this);
    { std::lock_guard lock(slot.mutex); }
    slot.ended.notify_all();
}

bool PoolTaskCompletion::waitUntil(const std::chrono::steady_clock::time_point* deadline) const {
    if (!valid()) throw std::future_error(std::future_errc::no_state);
    const auto ended = [this] { return (bits_.load(std::memory_order_acquire) & kEnded) != 0; };
    if (ended()) return true;
    WaitSlot& slot = waitSlotOf(this);
    std::unique_lock lock(slot.mutex);
    if (bits_.fetch_or(kWaiting, std::memory_order_acq_rel) & kEnded) return true;
    if (!deadline) {
        slot.ended.wait(lock, ended);
        return true;
    }
    return slot.ended.wait_until(lock, *deadline, ended);
}

void PoolTaskCompletion::wait() const { waitUntil(nullptr); }

void PoolTaskCompletion::get() const {
    wait();
    if (failure_) std::rethrow_exception(failure_);
}

}  // namespace ostrel
