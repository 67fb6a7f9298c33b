#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <type_traits>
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
// At most two getters and two setters (no property has more). Laid out for the frame's step: on
// a cache line of its own, the vtable pointer, the target, the values and the first setter share
// it, so a step reads one line of the animator.
template <class Target, class T>
class alignas(64) Animator : public BaseAnimator {
public:
    using Getter = T (Target::*)() const;
    using Setter = void (Target::*)(T);
    static constexpr size_t kMaxAccessors = 2;

    // Misuse (no getter or setter, or more than kMaxAccessors) throws std::invalid_argument.
    Animator(Target* target, QuorvelObject* targetObject, const std::vector<Getter>& getterList,
             const std::vector<Setter>& setterList)
        : BaseAnimator(targetObject), target(target) {
        if (getterList.empty() || getterList.size() > kMaxAccessors || setterList.empty() ||
            setterList.size() > kMaxAccessors) {
            throw std::invalid_argument("an animator takes one or two getters and setters");
        }
        getterCount_ = static_cast<uint8_t>(getterList.size());
        setterCount_ = static_cast<uint8_t>(setterList.size());
        std::copy(getterList.begin(), getterList.end(), getters_);
        std::copy(setterList.begin(), setterList.end(), setters_);
        startValue = endValue = (target->*getters_[0])();
    }

    // The value at the eased progress.
    T interpolate(float eased) const {
        if constexpr (std::is_same_v<T, double>) {
            return (1.0 - static_cast<double>(eased)) * startValue + static_cast<double>(eased) * endValue;
        } else {
            return (1.0f - eased) * startValue + eased * endValue;
        }
    }

    void applyAnimation(float eased) override {
        const T value = interpolate(eased);
        lastValue = value;
        (target->*setters_[0])(value);
        if (setterCount_ > 1) {
            (target->*setters_[1])(value);
        }
    }
    void setCurrentAsStartValue() override { startValue = (target->*getters_[0])(); }
    bool holdsLastValue() const override {
        for (uint8_t i = 0; i < getterCount_; ++i) {
            if (!((target->*getters_[i])() == lastValue)) {
                return false;
            }
        }
        return true;
    }

    Target* target;
    T startValue{};
    T endValue{};
    T lastValue{};

private:
    uint8_t getterCount_ = 0;
    uint8_t setterCount_ = 0;
    Setter setters_[kMaxAccessors] = {};
    Getter getters_[kMaxAccessors] = {};
};

// An animator of a property with one getter and one setter, both known where it is built:
// the step writes through a direct call instead of a member pointer (for a virtual setter still
// the target's own override). The same values, read and written by the same accessors, as an
// Animator given them at run time; its getter and setter lists hold them too.
template <class Target, class T, auto Get, auto Set>
class DirectAnimator final : public Animator<Target, T> {
public:
    DirectAnimator(Target* target, QuorvelObject* targetObject)
        : Animator<Target, T>(target, targetObject, {Get}, {Set}) {}

    void applyAnimation(float eased) override {
        const T value = this->interpolate(eased);
        this->lastValue = value;
        (this->target->*Set)(value);
    }
    void setCurrentAsStartValue() override { this->startValue = (this->target->*Get)(); }
    bool holdsLastValue() const override { return (this->target->*Get)() == this->lastValue; }
};

// Moves one numeric property of a drawable or a location from a start to an end value over a
// duration, eased by a curve, n times. Without a start value each run starts where the property
// stands at that moment. Owns its animator and curve. Final: the frame's walks step it without
// the calls through the vtable (below), which only the object type tells apart.
//
// Laid out for the frame's step: what a step reads and writes (times, running state, the
// animator, the curve and its kind) is on one cache line of its own, apart from the base classes'
// line, which the walks do not read for a running animation (see AnimationInterface).
class PropertyAnimation final : public Animation {
public:
    // A negative duration counts as 0.
    PropertyAnimation(BaseAnimator* animator, int64_t duration, EasingCurve* easingCurve,
                      bool startFromCurrentValue);
    ~PropertyAnimation() override;

    std::string printObject() override;
    // The target's destruction deletes the animator and stops the animation, without an event.
    void objectDestroyed(const QuorvelObject* object) override;
    bool listHeldObjects(std::vector<const QuorvelObject*>& held) const override {
        if (animator_ != nullptr) held.push_back(animator_->targetObject);
        return true;
    }
    void start(uint64_t time, int32_t loopTimes) override;
    void stop() override {
        running_ = false;
        steppedAt_ = kNotStepped;
    }
    void pause(uint64_t time) override;
    void resume(uint64_t time) override;
    bool isRunning() override { return running_; }
    // Inline (below), always, with the curve's formulas (applyEasingInline): the frame's walks
    // step thousands of these, and GCC otherwise keeps the step out of line, so that each costs
    // a call and the walk's registers; the end of a run is apart.
    bool animate(uint64_t time) override;
    using Animation::pause;
    using Animation::resume;

    BaseAnimator* getAnimator() const { return animator_; }
    // The line a step reads first, and a request for the animator's line once that one is in:
    // a walk asks the cache for them a few animations ahead, so that the step finds them loaded.
    const void* stepLine() const { return &startTime_; }
    void prefetchAnimator() const { __builtin_prefetch(animator_); }
    uint64_t getDuration() const { return duration_; }
    EasingCurve* getEasingCurve() const { return easingCurve_; }

private:
    // The step that reached the end of a run: the next run, or the end of the last.
    bool runEnded(uint64_t time);

    // The time of the last step that left the run going; none after anything else. A group
    // steps its members at the frame's time after the frame's walk has (and a member of two
    // groups is stepped three times): such a repeat writes what the first step wrote, so it is
    // left out while the property still holds that value.
    static constexpr uint64_t kNotStepped = UINT64_MAX;

    alignas(64) uint64_t startTime_ = 0;
    uint64_t steppedAt_ = kNotStepped;
    BaseAnimator* animator_;
    EasingCurve* easingCurve_;
    uint64_t duration_;
    // The duration as the progress divides by it (the same conversion, made once).
    float durationAsFloat_;
    int32_t remainingLoops_ = 0;
    bool running_ = false;
    bool startFromCurrentValue_;
    // The curve's kind, fixed with the curve: the step picks its formula without reading it.
    EasingKind curveKind_;
    double pausedElapsed_ = 0.0;
};

[[gnu::always_inline]] inline bool PropertyAnimation::animate(uint64_t time) {
    if (animator_ == nullptr) {
        // Its target is gone: over for good (the frame must not take it as ending each frame).
        running_ = false;
        return false;
    }
    if (time == steppedAt_ && animator_->holdsLastValue()) {
        return true;
    }
    steppedAt_ = kNotStepped;
    float progress = 1.0f;
    if (duration_ != 0) {
        const auto elapsed = static_cast<int32_t>(static_cast<uint32_t>(time - startTime_));
        progress = static_cast<float>(elapsed) / durationAsFloat_;
    }
    progress = std::clamp(progress, 0.0f, 1.0f);
    // The step's own state is settled before the calls out (the setters do not read it), so
    // that nothing of the progress has to outlive them.
    const bool goesOn = progress < 1.0f;
    running_ = goesOn;
    steppedAt_ = goesOn ? time : kNotStepped;
    animator_->applyAnimation(applyEasingInline(curveKind_, *easingCurve_, progress));
    return goesOn || runEnded(time);
}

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
