#include "sdk/plugins/image_tracker_internal_parameter.h"

#include <utility>

namespace norvaso::universal_sdk {

void ImageTrackerInternalParameter::setExtendedTargets(ExtendedTargets next) {
    std::unique_lock lock(mutex_);
    for (const auto& [id, registration] : handlers_) {
        if (registration.handler) waiting_.push_back({id, registration.serial, extendedTargets_, next});
    }
    extendedTargets_ = std::move(next);
    extendedTrackingActive_.store(!extendedTargets_.empty());
    deliver(lock);
}

ImageTrackerInternalParameter::ExtendedTargets ImageTrackerInternalParameter::getExtendedTargets()
    const {
    std::lock_guard lock(mutex_);
    return extendedTargets_;
}

void ImageTrackerInternalParameter::addExtendedTargetsChangedHandler(
    unsigned long id, ExtendedTargetsChangedHandler handler) {
    std::unique_lock lock(mutex_);
    const auto [it, added] = handlers_.try_emplace(id, Registration{nextSerial_, std::move(handler)});
    if (added) ++nextSerial_;
    if (it->second.handler) waiting_.push_back({id, it->second.serial, ExtendedTargets{}, extendedTargets_});
    deliver(lock);
}

void ImageTrackerInternalParameter::removeExtendedTargetsChangedHandler(unsigned long id) {
    std::lock_guard lock(mutex_);
    handlers_.erase(id);
}

void ImageTrackerInternalParameter::deliver(std::unique_lock<std::mutex>& lock) {
    if (delivering_) return;
    delivering_ = true;
    struct Done {
        std::unique_lock<std::mutex>& lock;
        bool& delivering;
        ~Done() {
            if (!lock.owns_lock()) lock.lock();
            delivering = false;
        }
    } done{lock, delivering_};
    while (!waiting_.empty()) {
        Call call = std::move(waiting_.front());
        waiting_.pop_front();
        const auto registered = handlers_.find(call.id);
        // Removed, or removed and added again, since the call was queued.
        if (registered == handlers_.end() || registered->second.serial != call.serial) continue;
        const ExtendedTargetsChangedHandler handler = registered->second.handler;
        lock.unlock();
        handler(call.previous, call.next);
        lock.lock();
    }
}

}  // namespace norvaso::universal_sdk
