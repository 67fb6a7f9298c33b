#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scene/animation_geo/animation/animation.h"
#include "scene/animation_geo/easing/easing_curve.h"

namespace norvaso::sdk_core {

// Reads and writes the animated property of one target object.
class BaseAnimator {
public:
    explicit BaseAnimator(QuorvelObject* targetObject) : targetObject(targetObject) {}
    virtual ~BaseAnimator() = default;
    BaseAnimator(const BaseAnimator&) = delete;
    BaseAnimator& operator=(const BaseAnimator&) = delete;

    // Writes start + eased progress x (end - start) through every setter.
    virtual void applyAnimation(float eased) = 0;
    // The property's current value becomes the start value.
    virtual void setCurrentAsStartValue() = 0;
    // Whether the property still reads (through every getter) the value the last
    // applyAnimation wrote.
    virtual bool holdsLastValue() const = 0;

    // The object whose destruction ends the animation.
    QuorvelObject* targetObject;
};

// One property of a Target of value type T: the first getter reads it, every setter is written
// at each step ("scale" writes the x and the y scale). Double values are interpolated in double.
template <class Target, class T>
class Animator : public BaseAnimator {
public:
    using Getter = T (Target::*)() const;
    using Setter = void (Target::*)(T);

    Animator(Target* target, QuorvelObject* targetObject, std::vector<Getter> getters,
             std::vector<Setter> setters)
        : BaseAnimator(targetObject),
          target(target),
          getters(std::move(getters)),
          setters(std::move(setters)) {
        startValue = endValue = (target->*this->getters.front())();
    }

    void applyAnimation(float eased) override {
        T value;
        if constexpr (std::is_same_v<T, double>) {
            value = (1.0 - static_cast<double>(eased)) * startValue + static_cast<double>(eased) * endValue;
        } else {
            value = (1.0f - eased) * startValue + eased * endValue;
        }
        lastValue = value;
        for (Setter setter : setters) {
            (target->*setter)(value);
        }
    }
    void setCurrentAsStartValue() override { startValue = (target->*getters.front())(); }
    bool holdsLastValue() const override {
        for (Getter getter : getters) {
            if (!((target->*getter)() == lastValue)) {
                return false;
            }
        }
        return true;
    }

    Target* target;
    std::vector<Getter> getters;
    std::vector<Setter> setters;
    T startValue{};
    T endValue{};
    T lastValue{};
};

// Moves one numeric property of a drawable or a location from a start to an end value over a
// duration, eased by a curve, n times. Without a start value each run starts where the property
// stands at that moment. Owns its animator and curve. Final: the frame's walks step it without
// the calls through the vtable (below), which only the object type tells apart.
class PropertyAnimation final : public Animation {
public:
    // A negative duration counts as 0.
    PropertyAnimation(BaseAnimator* animator, int64_t duration, EasingCurve* easingCurve,
                      bool startFromCurrentValue);
    ~PropertyAnimation() override;

    std::string printObject() override;
    // The target's destruction deletes the animator and stops the animation, without an event.
    void objectDestroyed(const QuorvelObject* object) override;
    void start(uint64_t time, int32_t loopTimes) override;
    void stop() override {
        running_ = false;
        steppedAt_ = kNotStepped;
    }
    void pause(uint64_t time) override;
    void resume(uint64_t time) override;
    bool isRunning() override { return running_; }
    bool animate(uint64_t time) override;
    using Animation::pause;
    using Animation::resume;

    BaseAnimator* getAnimator() const { return animator_; }
    uint64_t getDuration() const { return duration_; }
    EasingCurve* getEasingCurve() const { return easingCurve_; }

private:
    BaseAnimator* animator_;
    uint64_t duration_;
    EasingCurve* easingCurve_;
    uint64_t startTime_ = 0;
    bool running_ = false;
    bool startFromCurrentValue_;
    int32_t remainingLoops_ = 0;
    double pausedElapsed_ = 0.0;
    // The time of the last step that left the run going; none after anything else. A group
    // steps its members at the frame's time after the frame's walk has (and a member of two
    // groups is stepped three times): such a repeat writes what the first step wrote, so it is
    // left out while the property still holds that value.
    static constexpr uint64_t kNotStepped = UINT64_MAX;
    uint64_t steppedAt_ = kNotStepped;
};

// isRunning and animate of any animation as the frame's walks use them: property animations,
// most of what a frame steps, without the calls through the vtable.
inline bool isRunningInStep(Animation& animation) {
    if (animation.getType() == QuorvelObject::PropertyAnimation) {
        return static_cast<PropertyAnimation&>(animation).isRunning();
    }
    return animation.isRunning();
}
inline bool animateInStep(Animation& animation, uint64_t time) {
    if (animation.getType() == QuorvelObject::PropertyAnimation) {
        return static_cast<PropertyAnimation&>(animation).animate(time);
    }
    return animation.animate(time);
}

}  // namespace norvaso::sdk_core
