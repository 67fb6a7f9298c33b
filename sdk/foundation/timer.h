#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/foundation/logger.h"

namespace norvaso::common_code {

// What a named timer records when it stops.
struct TimerEvent {
    std::string name;
    CategoryTag category = 0;
    std::string text1;
    std::string text2;
    std::string thread;  // the stopping thread, rendered as a pointer
    double start = 0.0;     // nanoseconds of the monotonic clock
    double duration = 0.0;  // nanoseconds
};

// Wall-clock interval on the monotonic clock. A named timer appends a TimerEvent to a
// process-wide list each time it stops; unnamed timers record nothing.
class Timer {
public:
    using Clock = std::chrono::steady_clock;

    Timer();
    Timer(CategoryTag category, const std::string& name, const std::string& text1,
          const std::string& text2, bool start);
    ~Timer();  // stops a running timer, so a named one records its event
    Timer(const Timer&) = default;
    Timer& operator=(const Timer&) = default;

    void start();
    void reset();
    void stop();
    bool isStopped() const { return stopped_; }

    // These stop a running timer first.
    double getElapsedTimeInNanoSec();
    double getElapsedTimeInMicroSec();
    double getElapsedTimeInMilliSec();
    double getElapsedTimeInSec();
    double getElapsedTime();  // seconds
    // These leave the timer running.
    double getElapsedTimeInNanoSecContinue() const;
    double getElapsedTimeInMicroSecContinue() const;
    double getElapsedTimeInMilliSecContinue() const;

    static Clock::time_point now();
    // Whole milliseconds, truncated.
    static int toMilliSeconds(Clock::duration duration);
    // "HH:MM:SS.ssssss"
    static std::string nanoSecondsToTimeString(double nanoseconds);
    static void logInstantEvent(const std::string& name, bool flag, const std::string& text1,
                                const std::string& text2);
    static void resetEventList();
    static std::vector<TimerEvent> getEventList();
    // Writes "<path>/timing.json": per event name, count, max, mean and min of the durations.
    static void exportTimingFromStats(const std::string& path);
    static void printSections(CategoryTag category);
    static void createTracingFile(const std::string& path);

private:
    static std::int64_t nowNanoseconds();

    CategoryTag category_ = 0;
    std::string name_;
    std::string text1_;
    std::string text2_;
    bool stopped_ = false;
    std::int64_t startTime_ = 0;
    std::int64_t stopTime_ = 0;
};

}  // namespace norvaso::common_code
