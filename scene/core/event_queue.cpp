#include "scene/core/event_queue.h"

#include <utility>

namespace norvaso::sdk_core {

void EventQueue::enqueue(const QueueEvent& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    buffers_[active_].push_back(event);
}

void EventQueue::enqueue(QueueEvent&& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    buffers_[active_].push_back(std::move(event));
}

void EventQueue::update() {
    int running = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running = active_;
        active_ = 1 - active_;
    }
    // Only update touches this buffer now: enqueue writes the other one. Updates come from
    // the frame loop, one at a time.
    std::deque<QueueEvent>& events = buffers_[running];
    for (size_t i = 0; i < events.size(); ++i) {
        events[i]();
    }
    events.clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++drains_;
    }
    // Every waiter checks the count against its own start, so none may be left asleep.
    drained_.notify_all();
}

uint64_t EventQueue::drainCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return drains_;
}

void EventQueue::waitUntilDrained(uint64_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    drained_.wait(lock, [&] { return drains_ >= count; });
}

bool EventQueue::waitForDrainAfter(uint64_t seen, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    return drained_.wait_for(lock, bound, [&] { return drains_ > seen; });
}

}  // namespace norvaso::sdk_core
