#pragma once

#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace norvaso::universal_sdk {

// The trackers of one kind that the computer vision service has bound, each with the tracking
// module that serves it. Every access takes the container's mutex; a walk holds it for its whole
// length.
template <typename Tracker, typename Module>
class TrackerContainer {
public:
    // A tracker that is present keeps its module. Returns whether the tracker was inserted.
    bool add(Tracker* tracker, Module* module) {
        std::lock_guard lock(mutex_);
        return trackers_.emplace(tracker, module).second;
    }

    // The module the tracker is bound to, or null when the tracker is not here.
    Module* find(const Tracker* tracker) const {
        std::lock_guard lock(mutex_);
        const auto it = trackers_.find(const_cast<Tracker*>(tracker));
        return it == trackers_.end() ? nullptr : it->second;
    }

    bool erase(const Tracker* tracker) {
        std::lock_guard lock(mutex_);
        return trackers_.erase(const_cast<Tracker*>(tracker)) != 0;
    }

    // The trackers bound to `module`.
    std::vector<Tracker*> trackersOf(const Module* module) const {
        std::lock_guard lock(mutex_);
        std::vector<Tracker*> trackers;
        for (const auto& [tracker, boundModule] : trackers_) {
            if (boundModule == module) trackers.push_back(tracker);
        }
        return trackers;
    }

    bool empty() const {
        std::lock_guard lock(mutex_);
        return trackers_.empty();
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return trackers_.size();
    }

    // Calls `f(Tracker&, Module&)` for every pair, in the container's order, under the mutex.
    // `f` must not reach this container.
    template <typename F>
    void forEach(F&& f) {
        std::lock_guard lock(mutex_);
        for (const auto& [tracker, module] : trackers_) f(*tracker, *module);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<Tracker*, Module*> trackers_;
};

}  // namespace norvaso::universal_sdk
