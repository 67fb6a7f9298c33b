#pragma once

#include <chrono>

namespace ostrel {

// Elapsed time since construction or since the previous reading. Every reading starts a new lap.
// Read by the thread that owns it.
class StopWatch {
public:
    StopWatch();

    // Seconds from the last reading (sinceLap) or from construction, in single precision.
    float seconds(bool sinceLap);
    float millis(bool sinceLap);
    float nanos(bool sinceLap);

private:
    using Clock = std::chrono::steady_clock;

    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lap;
};

}  // namespace ostrel
