#include "scene/tracking/instant/instant_trackable.h"

#include <utility>

#include "scene/tracking/instant/instant_tracker_object.h"

namespace norvaso::sdk_core {

InstantTrackable::InstantTrackable(InstantTrackerObject* tracker, Log log)
    : QuorvelObject(QuorvelObject::InstantTrackable), tracker_(tracker), log_(std::move(log)) {}

InstantTrackable::~InstantTrackable() {
    if (tracker_ != nullptr) {
        tracker_->unregisterTrackable(this);
    }
}

void InstantTrackable::record(const std::string& line) {
    if (!log_) {
        return;
    }
    std::lock_guard lock(log_->mutex);
    log_->lines.push_back(std::to_string(getId()) + " " + line);
}

void InstantTrackable::setIsTracking(bool tracking) {
    isTracking_ = tracking;
    record(tracking ? "tracking 1" : "tracking 0");
}

void InstantTrackable::setVisibility(bool visible) {
    visible_ = visible;
    record(visible ? "visible 1" : "visible 0");
}

void InstantTrackable::updateTracking(const sdk::Matrix4& modelView, const sdk::Matrix4& projection) {
    lastModelView_ = modelView;
    lastProjection_ = projection;
    lastModelViewProjection_ = projection * modelView;
    record("updateTracking");
}

void InstantTrackable::updateInitialization(PVRTMat4& modelView, PVRTMat4& projection,
                                            PVRTMat4& modelViewProjection) {
    lastModelView_ = sdk::Matrix4(modelView.ptr());
    lastProjection_ = sdk::Matrix4(projection.ptr());
    lastModelViewProjection_ = sdk::Matrix4(modelViewProjection.ptr());
    record("updateInitialization");
}

void InstantTrackable::objectDestroyed(const QuorvelObject* object) {
    if (object != nullptr && object == static_cast<const QuorvelObject*>(tracker_)) {
        tracker_ = nullptr;
        record("trackerDestroyed");
    }
}

std::vector<std::string> InstantTrackable::reports() const {
    if (!log_) {
        return {};
    }
    std::lock_guard lock(log_->mutex);
    return log_->lines;
}

}  // namespace norvaso::sdk_core
