#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace norvaso::universal_sdk {

// An image tracker's extended targets, with the handlers that carry changes of the set to the
// engine, and its three change thresholds.
//
// Threads: the setters on the scene layer's thread, the thresholds read on the render thread,
// handlers added and removed by the tracking module on the thread that switches the tracker's
// dataset. One mutex guards the set, the handlers and the calls waiting for them; no handler is
// called under it (a handler reaches the tracking module through the module's guard, which the
// module holds while it adds or removes handlers here). The calls keep the order in which the
// changes were made: the thread that finds no delivery under way makes every waiting call, its
// own and those other threads add meanwhile; so a handler may call back into this object. A
// handler removed is not called afterwards, except in a call already under way on another
// thread. Flag and thresholds are atomics.
class ImageTrackerInternalParameter {
public:
    using ExtendedTargets = std::set<std::string>;
    // Called with the previous and the next set.
    using ExtendedTargetsChangedHandler =
        std::function<void(const ExtendedTargets& previous, const ExtendedTargets& next)>;

    // Every handler hears (current set, next), then the set becomes `next`.
    void setExtendedTargets(ExtendedTargets next);
    // A copy, taken under the mutex.
    ExtendedTargets getExtendedTargets() const;
    bool isExtendedTrackingActive() const { return extendedTrackingActive_.load(); }

    // Keeps the handler already registered under `id`, if any; then calls the registered one
    // with (empty set, current set), so it starts from the set as it stands.
    void addExtendedTargetsChangedHandler(unsigned long id, ExtendedTargetsChangedHandler handler);
    void removeExtendedTargetsChangedHandler(unsigned long id);

    void setOnDistanceChangedThreshold(unsigned int millimetres) {
        onDistanceChangedThreshold_.store(millimetres);
    }
    unsigned int getOnDistanceChangedThreshold() const { return onDistanceChangedThreshold_.load(); }
    void setOnRotationChangedThreshold(float degrees) { onRotationChangedThreshold_.store(degrees); }
    float getOnRotationChangedThreshold() const { return onRotationChangedThreshold_.load(); }
    void setOnTranslationChangedThreshold(float units) {
        onTranslationChangedThreshold_.store(units);
    }
    float getOnTranslationChangedThreshold() const {
        return onTranslationChangedThreshold_.load();
    }

private:
    std::atomic<bool> extendedTrackingActive_{false};
    struct Registration {
        std::uint64_t serial;
        ExtendedTargetsChangedHandler handler;
    };
    struct Call {
        unsigned long id;
        std::uint64_t serial;
        ExtendedTargets previous;
        ExtendedTargets next;
    };
    // Makes the waiting calls unless another thread is making them; `lock` holds mutex_ on
    // entry and on return.
    void deliver(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    ExtendedTargets extendedTargets_;
    std::unordered_map<unsigned long, Registration> handlers_;
    std::uint64_t nextSerial_ = 1;
    std::deque<Call> waiting_;
    bool delivering_ = false;
    std::atomic<unsigned int> onDistanceChangedThreshold_{1};
    std::atomic<float> onTranslationChangedThreshold_{0.01f};
    std::atomic<float> onRotationChangedThreshold_{1.0f};
};

}  // namespace norvaso::universal_sdk
