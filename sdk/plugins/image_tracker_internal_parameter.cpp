#include "sdk/plugins/image_tracker_internal_parameter.h"

#include <utility>

namespace norvaso::universal_sdk {

void ImageTrackerInternalParameter::setExtendedTargets(ExtendedTargets next) {
    std::lock_guard lock(mutex_);
    for (const auto& [id, handler] : handlers_) {
        if (handler) handler(extendedTargets_, next);
    }
    extendedTargets_ = std::move(next);
    extendedTrackingActive_.store(!extendedTargets_.empty());
}

ImageTrackerInternalParameter::ExtendedTargets ImageTrackerInternalParameter::getExtendedTargets()
    const {
    std::lock_guard lock(mutex_);
    return extendedTargets_;
}

void ImageTrackerInternalParameter::addExtendedTargetsChangedHandler(
    unsigned long id, ExtendedTargetsChangedHandler handler) {
    std::lock_guard lock(mutex_);
    const auto it = handlers_.try_emplace(id, std::move(handler)).first;
    if (it->second) it->second(ExtendedTargets{}, extendedTargets_);
}

void ImageTrackerInternalParameter::removeExtendedTargetsChangedHandler(unsigned long id) {
    // Under the mutex too: the module removes its handler on its own thread while the scene
    // layer may be changing the set.
    std::lock_guard lock(mutex_);
    handlers_.erase(id);
}

}  // namespace norvaso::universal_sdk
