#include "vision/base/stop_watch.h"

namespace ostrel {

StopWatch::StopWatch() : start(Clock::now()), lap(start) {}

float StopWatch::seconds(bool sinceLap) {
    const Clock::time_point now = Clock::now();
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - (sinceLap ? lap : start)).count();
    lap = now;
    return static_cast<float>(nanoseconds) / 1000000000.f;
}

float StopWatch::millis(bool sinceLap) { return seconds(sinceLap) * 1000.f; }

float StopWatch::nanos(bool sinceLap) { return seconds(sinceLap) * 1000.f * 1000000.f; }

}  // namespace ostrel
