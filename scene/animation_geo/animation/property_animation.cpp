#include "scene/animation_geo/animation/property_animation.h"

#include <algorithm>

namespace norvaso::sdk_core {

PropertyAnimation::PropertyAnimation(BaseAnimator* animator, int64_t duration,
                                     EasingCurve* easingCurve, bool startFromCurrentValue)
    : Animation(QuorvelObject::PropertyAnimation),
      animator_(animator),
      easingCurve_(easingCurve),
      duration_(duration > 0 ? static_cast<uint64_t>(duration) : 0),
      durationAsFloat_(static_cast<float>(duration_)),
      startFromCurrentValue_(startFromCurrentValue),
      curveKind_(easingCurve->kind) {}

PropertyAnimation::~PropertyAnimation() {
    delete animator_;
    delete easingCurve_;
}

std::string PropertyAnimation::printObject() {
    return "PropertyAnimation:<br/>\n" + Animation::printObject();
}

void PropertyAnimation::objectDestroyed(const QuorvelObject* object) {
    if (animator_ != nullptr && animator_->targetObject == object) {
        delete animator_;
        animator_ = nullptr;
        running_ = false;
        steppedAt_ = kNotStepped;
    }
}

void PropertyAnimation::start(uint64_t time, int32_t loopTimes) {
    if (loopTimes == 0) {
        return;
    }
    steppedAt_ = kNotStepped;
    remainingLoops_ = loopTimes;
    if (animator_ == nullptr) {
        return;
    }
    if (startFromCurrentValue_) {
        animator_->setCurrentAsStartValue();
    }
    running_ = true;
    startTime_ = time;
    // The start value shows at once; the curve is not asked.
    animator_->applyAnimation(0.0f);
}

bool PropertyAnimation::runEnded(uint64_t time) {
    if (remainingLoops_ < 0) {
        start(time, -1);
        return true;
    }
    if (remainingLoops_ == 0) {
        return false;
    }
    const int32_t old = remainingLoops_;
    remainingLoops_ = old - 1;
    if (old < 2) {
        return false;
    }
    start(time, old - 1);
    return true;
}

void PropertyAnimation::pause(uint64_t time) {
    running_ = false;
    steppedAt_ = kNotStepped;
    pausedElapsed_ = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(time - startTime_)));
}

void PropertyAnimation::resume(uint64_t time) {
    if (animator_ == nullptr) {
        return;
    }
    startTime_ = time - static_cast<uint64_t>(static_cast<int64_t>(pausedElapsed_));
    running_ = true;
    steppedAt_ = kNotStepped;
}

}  // namespace norvaso::sdk_core
