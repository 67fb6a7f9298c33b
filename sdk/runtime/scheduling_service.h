#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

#include "sdk/runtime/service.h"

namespace norvaso::universal_sdk {

// One periodic callback of the scheduling service and its countdown.
class ScheduledCallback {
public:
    ScheduledCallback(std::function<void()> callback, std::chrono::milliseconds interval);

    // Counts `elapsed` off the remaining time. When the time has run out the callback is due:
    // the overshoot is carried into the next period (never below 0) and true is returned, once,
    // however much time has passed.
    bool countDown(std::chrono::milliseconds elapsed);

    const std::shared_ptr<std::function<void()>>& getCallback() const { return callback_; }
    std::chrono::milliseconds getInterval() const { return interval_; }
    std::chrono::milliseconds getRemaining() const { return remaining_; }

private:
    // Shared, so that a due callback can be called after the table is unlocked and still be the
    // very object that was scheduled.
    std::shared_ptr<std::function<void()>> callback_;
    std::chrono::milliseconds interval_;
    std::chrono::milliseconds remaining_;
};

// Runs periodic callbacks on the render loop. Each frame counts the time since the previous
// frame, less the time the service spent paused, off every callback and calls those whose
// interval has run out.
//
// Callbacks may be scheduled and removed from any thread and from inside a callback. The table
// is guarded by a mutex; the due callbacks are called after it is released, on the render
// thread. A removal takes effect at the start of the next update; an addition made while the
// due callbacks run is first counted down at the next update.
class SchedulingService : public Service {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    explicit SchedulingService(ServiceManager& manager, Now now = &Clock::now);
    ~SchedulingService() override;

    // Adds the callback under `id`, first due after `interval`. An id that is scheduled already
    // keeps its callback and countdown, unless its removal is pending: the new callback then
    // replaces it, since the caller asked for the old one to go.
    void scheduleCallback(unsigned long id, std::function<void()> callback,
                          std::chrono::milliseconds interval);
    // The callback goes at the start of the next update; a call in progress finishes.
    void removeCallback(unsigned long id);

    // Remaining time of a scheduled callback (nothing when `id` is not in the table).
    std::optional<std::chrono::milliseconds> getRemaining(unsigned long id) const;

    void update() override;

protected:
    void doInit() override;
    void doInitialized() override {}
    bool doResume() override;
    bool doPause() override;
    void doSuspend() override {}

private:
    Now now_;
    mutable std::mutex mutex_;
    Clock::time_point lastUpdateTime_;
    std::optional<Clock::time_point> pauseStartTime_;
    // Every pause since the last update; a second stop and start within one frame adds to it.
    std::chrono::milliseconds pausedMilliseconds_{0};
    std::unordered_map<unsigned long, ScheduledCallback> callbacks_;
    std::set<unsigned long> pendingRemovals_;
};

}  // namespace norvaso::universal_sdk
