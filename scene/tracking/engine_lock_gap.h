#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "scene/core/quorvel_engine.h"

namespace norvaso::sdk_core {

// Gives up every level of the engine lock the calling thread holds for its scope and takes
// them all back at its end. The tracking layer's per-frame pass holds its tracker lock while
// it reports to the tracker objects, which then wait for the engine lock; a request that binds,
// releases or cancels something of the tracking layer waits for that pass, so it must not hold
// the engine lock meanwhile. Requests stay serialised by the dispatcher, so only the frame loop
// and the tracking reports can run in the gap; callers look their objects up again afterwards
// where that matters.
class EngineLockGap {
public:
    explicit EngineLockGap(QuorvelEngine& engine) : engine_(engine) {
        while (engine_.unlockEngine()) {
            ++levels_;
        }
    }
    ~EngineLockGap() {
        for (int i = 0; i < levels_; ++i) {
            engine_.relockEngine();
        }
    }
    EngineLockGap(const EngineLockGap&) = delete;
    EngineLockGap& operator=(const EngineLockGap&) = delete;

private:
    QuorvelEngine& engine_;
    int levels_ = 0;
};

// A tracker object's call into its tracker: the tracking layer takes its own locks there, which
// it also holds while it reports to the object (and the report waits for the engine lock), so the
// engine lock is given up meanwhile. Another thread's request may then destroy the object; its
// release (releaseTrackerWhenCallsEnd) waits until no call is in flight, so the tracker never
// reports to a deleted object from this call and is never let go here, under the engine lock.
// Nothing of the object is touched once the count dropped.
template <class Tracker, class Call>
void callTrackerOutsideEngineLock(QuorvelEngine& engine, std::atomic<int>& callsInFlight,
                                  std::shared_ptr<Tracker> tracker, Call&& call) {
    if (!tracker) {
        return;
    }
    callsInFlight.fetch_add(1);
    EngineLockGap gap(engine);
    std::forward<Call>(call)(*tracker);
    tracker.reset();
    callsInFlight.fetch_sub(1);
}

// The object's release, under the engine lock: the tracker it took out of the object goes on
// this thread once no call into it is in flight, with the engine lock given up while it waits.
template <class Tracker>
void releaseTrackerWhenCallsEnd(QuorvelEngine& engine, const std::atomic<int>& callsInFlight,
                                std::shared_ptr<Tracker> tracker) {
    if (tracker || callsInFlight.load() > 0) {
        EngineLockGap gap(engine);
        while (callsInFlight.load() > 0) {
            std::this_thread::yield();
        }
        tracker.reset();
    }
}

}  // namespace norvaso::sdk_core
