#include "sdk/runtime/scheduling_service.h"

#include <utility>
#include <vector>

#include "sdk/runtime/contained_call.h"

namespace norvaso::universal_sdk {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

ScheduledCallback::ScheduledCallback(std::function<void()> callback, milliseconds interval)
    : callback_(std::make_shared<std::function<void()>>(std::move(callback))),
      interval_(interval),
      remaining_(interval) {}

bool ScheduledCallback::countDown(milliseconds elapsed) {
    remaining_ -= elapsed;
    if (remaining_ > milliseconds(0)) return false;
    remaining_ = interval_ + remaining_;
    if (remaining_ < milliseconds(0)) remaining_ = milliseconds(0);
    return true;
}

SchedulingService::SchedulingService(ServiceManager& manager, Now now)
    : Service(ServiceIdentifier::Scheduling, false, false, manager),
      now_(std::move(now)),
      lastUpdateTime_(now_()) {
    callbacks_.max_load_factor(1.0f);
}

SchedulingService::~SchedulingService() = default;

void SchedulingService::scheduleCallback(unsigned long id, std::function<void()> callback,
                                         milliseconds interval) {
    std::lock_guard lock(mutex_);
    if (pendingRemovals_.erase(id) != 0) {
        callbacks_.insert_or_assign(id, ScheduledCallback(std::move(callback), interval));
        return;
    }
    callbacks_.try_emplace(id, std::move(callback), interval);
}

void SchedulingService::removeCallback(unsigned long id) {
    std::lock_guard lock(mutex_);
    pendingRemovals_.insert(id);
}

std::optional<milliseconds> SchedulingService::getRemaining(unsigned long id) const {
    std::lock_guard lock(mutex_);
    const auto it = callbacks_.find(id);
    if (it == callbacks_.end()) return std::nullopt;
    return it->second.getRemaining();
}

void SchedulingService::update() {
    std::vector<std::shared_ptr<std::function<void()>>> due;
    {
        std::lock_guard lock(mutex_);
        const Clock::time_point now = now_();
        for (unsigned long id : pendingRemovals_) callbacks_.erase(id);
        pendingRemovals_.clear();
        milliseconds elapsed =
            duration_cast<milliseconds>(now - lastUpdateTime_) - pausedMilliseconds_;
        if (elapsed < milliseconds(0)) elapsed = milliseconds(0);
        for (auto& [id, scheduled] : callbacks_) {
            if (scheduled.countDown(elapsed)) due.push_back(scheduled.getCallback());
        }
        pausedMilliseconds_ = milliseconds(0);
        lastUpdateTime_ = now;
    }
    for (const auto& callback : due) runContained("Scheduled callback", [&] { (*callback)(); });
}

void SchedulingService::doInit() {
    {
        std::lock_guard lock(mutex_);
        lastUpdateTime_ = now_();
    }
    didInit();
}

bool SchedulingService::doPause() {
    std::lock_guard lock(mutex_);
    // Paused twice without a resume between: the pause began with the first.
    if (!pauseStartTime_) pauseStartTime_ = now_();
    return true;
}

bool SchedulingService::doResume() {
    std::lock_guard lock(mutex_);
    // A resume without a pause before it (a running service resumed by its manager) has no
    // pause to leave out.
    if (pauseStartTime_) {
        pausedMilliseconds_ += duration_cast<milliseconds>(now_() - *pauseStartTime_);
        pauseStartTime_.reset();
    }
    return true;
}

}  // namespace norvaso::universal_sdk
