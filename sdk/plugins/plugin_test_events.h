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
    // Waits until at least `count` events were recorded, or `guard` passed; all of them. The guard
    // only stops a hung test: a slow step (loading an object collection under a sanitizer on a
    // busy machine) passes a longer one.
    std::vector<std::string> waitFor(std::size_t count,
                                     std::chrono::seconds guard = std::chrono::seconds(30)) const {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, guard, [&] { return events_.size() >= count; });
        return events_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> events_;
};

}  // namespace norvaso::plugin_testing
