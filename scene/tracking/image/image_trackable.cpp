#include "scene/tracking/image/image_trackable.h"

#include <utility>

#include "scene/tracking/image/image_tracker_object.h"

namespace norvaso::sdk_core {

ImageTrackable::ImageTrackable(ImageTrackerObject* tracker, std::string targetName, Log log)
    : QuorvelObject(QuorvelObject::ImageTrackable),
      tracker_(tracker),
      createdWith_(tracker),
      targetName_(std::move(targetName)),
      log_(std::move(log)) {}

ImageTrackable::~ImageTrackable() {
    if (tracker_ != nullptr) {
        tracker_->unregisterTrackable(this);
    }
}

void ImageTrackable::record(const std::string& line) {
    if (!log_) {
        return;
    }
    std::lock_guard lock(log_->mutex);
    log_->lines.push_back(std::to_string(getId()) + " " + line);
}

void ImageTrackable::recognized(const sdk::ImageTarget& target, const sdk::Matrix4& projection,
                                const sdk::Matrix4& pose) {
    lastPose_ = pose;
    lastProjection_ = projection;
    ++reportCount_;
    if (log_) {
        record("recognized " + target.getName() + " " + std::to_string(target.getUniqueId()));
    }
}

void ImageTrackable::updateTracking(const sdk::ImageTarget& target, const sdk::Matrix4& projection,
                                    const sdk::Matrix4& pose) {
    lastPose_ = pose;
    lastProjection_ = projection;
    ++reportCount_;
    if (log_) {
        record("updateTracking " + target.getName() + " " + std::to_string(target.getUniqueId()));
    }
}

void ImageTrackable::lost(const sdk::ImageTarget& target) {
    ++reportCount_;
    if (log_) record("lost " + target.getName() + " " + std::to_string(target.getUniqueId()));
}

void ImageTrackable::extendedTrackingQualityChanged(const sdk::ImageTarget& target,
                                                    sdk::ExtendedTrackingQuality previous,
                                                    sdk::ExtendedTrackingQuality current) {
    ++reportCount_;
    if (log_) record("quality " + target.getName() + " " + std::to_string(static_cast<int>(previous)) + " " +
           std::to_string(static_cast<int>(current)));
}

void ImageTrackable::objectDestroyed(const QuorvelObject* object) {
    if (object != nullptr && object == createdWith_) {
        tracker_ = nullptr;
        record("trackerDestroyed");
    }
}

bool ImageTrackable::isImageTargetOnDistanceChangedTriggerActive(const std::string&, int64_t) const {
    return distanceTrigger_;
}

bool ImageTrackable::isImageTargetOnRotationChangedTriggerActive(const std::string&, int64_t) const {
    return rotationTrigger_;
}

bool ImageTrackable::isImageTargetOnTranslationChangedTriggerActive(const std::string&, int64_t) const {
    return translationTrigger_;
}

void ImageTrackable::setTargetChangeTriggersActive(bool distance, bool rotation, bool translation) {
    distanceTrigger_ = distance;
    rotationTrigger_ = rotation;
    translationTrigger_ = translation;
}

std::vector<std::string> ImageTrackable::reports() const {
    if (!log_) {
        return {};
    }
    std::lock_guard lock(log_->mutex);
    return log_->lines;
}

}  // namespace norvaso::sdk_core
