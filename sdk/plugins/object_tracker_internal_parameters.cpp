#include "sdk/plugins/object_tracker_internal_parameters.h"

#include <utility>

namespace norvaso::universal_sdk {

void ObjectTrackerInternalParameters::setExtendedTargets(ExtendedTargets next) {
    std::lock_guard lock(mutex_);
    for (const auto& [id, handler] : extendedTargetsChangedHandlers_) {
        if (handler) handler(extendedTargets_, next);
    }
    extendedTargets_ = std::move(next);
}

ObjectTrackerInternalParameters::ExtendedTargets ObjectTrackerInternalParameters::getExtendedTargets()
    const {
    std::lock_guard lock(mutex_);
    return extendedTargets_;
}

bool ObjectTrackerInternalParameters::isExtendedTrackingActive() const {
    std::lock_guard lock(mutex_);
    return !extendedTargets_.empty();
}

void ObjectTrackerInternalParameters::addExtendedTargetsChangedHandler(
    unsigned long id, ExtendedTargetsChangedHandler handler) {
    std::lock_guard lock(mutex_);
    const auto it = extendedTargetsChangedHandlers_.try_emplace(id, std::move(handler)).first;
    if (it->second) it->second(ExtendedTargets{}, extendedTargets_);
}

void ObjectTrackerInternalParameters::removeExtendedTargetsChangedHandler(unsigned long id) {
    std::lock_guard lock(mutex_);
    extendedTargetsChangedHandlers_.erase(id);
}

}  // namespace norvaso::universal_sdk
