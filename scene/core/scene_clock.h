#pragma once

#include <cstdint>

namespace norvaso::sdk_core {

// A point in time as seconds and microseconds (0..999,999).
struct SceneTime {
    int64_t seconds = 0;
    int64_t microseconds = 0;
    friend bool operator==(const SceneTime&, const SceneTime&) = default;
};

// The engine's one source of time: the animation clock, the pause span and the frame rate all
// read it, so tests can set the time instead of sleeping.
class SceneClock {
public:
    virtual ~SceneClock() = default;
    virtual SceneTime now() const = 0;
    // The same clock in nanoseconds, for intervals finer than a microsecond (the touch
    // throttle); clocks that know no better give now() in nanoseconds.
    virtual int64_t nowNanoseconds() const {
        const SceneTime t = now();
        return t.seconds * 1000000000 + t.microseconds * 1000;
    }
};

// A monotonic clock.
class SteadySceneClock : public SceneClock {
public:
    SceneTime now() const override;
    int64_t nowNanoseconds() const override;
};

}  // namespace norvaso::sdk_core
