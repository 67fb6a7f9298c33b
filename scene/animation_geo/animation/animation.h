#pragma once

#include <cstdint>
#include <string>

#include "scene/core/engine_participants.h"
#include "scene/core/quorvel_object.h"

namespace norvaso::sdk_core {

// The base of every animation a world runs: property animations, model animations and
// animation groups. The frame loop steps each running animation once per frame with the
// engine's animation time (milliseconds that stand still while the engine is paused); the
// script starts, stops, pauses and resumes it through the animation interface.
class Animation : public QuorvelObject, public FrameAnimation {
public:
    explicit Animation(QuorvelObject::Type type) : QuorvelObject(type) {}

    // The engine's own pause and resume: nothing for most kinds, whose time stands still anyway.
    using QuorvelObject::pause;
    using QuorvelObject::resume;
    // Two lines with the trigger flags, for the debug view.
    std::string printObject() override;

    // loopTimes 0 does nothing, a negative count plays endlessly, n plays n runs; restarts from
    // the beginning when already running. Sends no event.
    virtual void start(uint64_t time, int32_t loopTimes) = 0;
    virtual void stop() = 0;
    // Halts and remembers how far the animation had got at that time.
    virtual void pause(uint64_t time) = 0;
    // Goes on so that the time spent paused does not count.
    virtual void resume(uint64_t time) = 0;
    bool isRunning() override = 0;
    // One step; true while the animation goes on after it.
    bool animate(uint64_t time) override = 0;

    void setOnStartTriggerActive(bool active) { onStartTriggerActive_ = active; }
    void setOnFinishTriggerActive(bool active) { onFinishTriggerActive_ = active; }
    bool isOnStartTriggerActive() const { return onStartTriggerActive_; }
    bool isOnFinishTriggerActive() override { return onFinishTriggerActive_; }
    long getAnimationId() const override { return static_cast<long>(getId()); }

private:
    bool onStartTriggerActive_ = false;
    bool onFinishTriggerActive_ = false;
};

// A duration from a request in whole milliseconds, truncated toward zero; beyond the 64-bit
// range it takes the nearest end (a page may send any number).
int64_t wholeMilliseconds(double value);

}  // namespace norvaso::sdk_core
