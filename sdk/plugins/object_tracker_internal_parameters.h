#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace norvaso::universal_sdk {

// An object tracker's extended targets, with the handlers that carry changes of the set to the
// engine.
//
// Threads: the setter on the scene layer's thread, handlers added and removed by the tracking
// module on the thread that switches the tracker's dataset. One mutex guards the set and the
// handlers; the handlers run under it, so a handler must not call back into this object.
class ObjectTrackerInternalParameters {
public:
    using ExtendedTargets = std::set<std::string>;
    // Called with the previous and the next set.
    using ExtendedTargetsChangedHandler =
        std::function<void(const ExtendedTargets& previous, const ExtendedTargets& next)>;

    // Every handler hears (current set, next), then the set becomes `next`.
    void setExtendedTargets(ExtendedTargets next);
    // A copy, taken under the mutex.
    ExtendedTargets getExtendedTargets() const;
    bool isExtendedTrackingActive() const;

    // Keeps the handler already registered under `id`, if any; then calls the registered one
    // with (empty set, current set), so it starts from the set as it stands.
    void addExtendedTargetsChangedHandler(unsigned long id, ExtendedTargetsChangedHandler handler);
    void removeExtendedTargetsChangedHandler(unsigned long id);

private:
    mutable std::mutex mutex_;
    ExtendedTargets extendedTargets_;
    std::unordered_map<unsigned long, ExtendedTargetsChangedHandler> extendedTargetsChangedHandlers_;
};

}  // namespace norvaso::universal_sdk
