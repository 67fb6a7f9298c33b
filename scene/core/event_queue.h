#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace norvaso::sdk_core {

// Calls deferred to the start of the next frame. Double-buffered: enqueue appends to the
// active buffer; update flips the buffers and runs the one that was active, without holding
// the mutex, so an event may enqueue another, which runs in the frame after.
class EventQueue {
public:
    using QueueEvent = std::function<void()>;

    void enqueue(const QueueEvent& event);
    // The event is moved in: what it captured (a copy of a request, say) is not copied again.
    void enqueue(QueueEvent&& event);
    // Runs every event queued before the flip, in order, then wakes every waiter.
    void update();
    // How many updates have drained their buffer so far.
    uint64_t drainCount();
    // Blocks until that count has reached `count`.
    void waitUntilDrained(uint64_t count);
    // Blocks until the count passes `seen` (a drain that ends after `seen` was read, including
    // one already running then) or `bound` has gone by; answers whether such a drain ended.
    bool waitForDrainAfter(uint64_t seen, std::chrono::milliseconds bound);

private:
    std::condition_variable drained_;
    int active_ = 0;
    std::mutex mutex_;
    std::deque<QueueEvent> buffers_[2];
    uint64_t drains_ = 0;
};

}  // namespace norvaso::sdk_core
