#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace norvaso::plugin_testing {

// What the parties of a test did, in order, from any thread; a test waits for what it expects
// to come from another thread.
class Events {
public:
    void record(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }
    std::vector<std::string> all() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return events_.size();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    // Waits (bounded, 30 s) until at least `count` events were recorded; all of them.
    std::vector<std::string> waitFor(std::size_t count) const {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return events_.size() >= count; });
        return events_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> events_;
};

}  // namespace norvaso::plugin_testing
