#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace norvaso::sdk_core {

class ProfilingStore;

// Turns the store's contents into a report (the scene engine's debug interface provides them).
class ProfileReportGenerator {
public:
    virtual ~ProfileReportGenerator() = default;
    virtual std::string generateReport(ProfilingStore& store) const = 0;
};

enum class ProfilingStoreEventType : int { SingleEvent = 0, Duration = 1, CountedEvent = 2 };

struct ProfilingStoreDuration {
    std::uint64_t begin = 0;  // host ticks
    std::uint64_t end = 0;
    std::thread::id thread;  // the ending thread; default (none) until ended
    bool ended = false;
};

// Process-wide named counters and begin/end pairs for the scene engine's profiling reports.
class ProfilingStore {
public:
    using CounterMap = std::unordered_map<std::string, std::uint32_t>;
    using DurationMap = std::unordered_map<std::string, ProfilingStoreDuration>;

    static ProfilingStore& getInstance();

    void init();
    static std::uint64_t getTimestamp();

    void registerSingleEventOfType(const std::string& name, ProfilingStoreEventType type);
    // Not locked: callers must not run it concurrently with the locked operations.
    static void setCounterForEventInHashmap(const std::string& name, CounterMap& map, bool reset);
    void beginEventOfType(const std::string& name, ProfilingStoreEventType type);
    void endEventOfType(const std::string& name, ProfilingStoreEventType type);
    void processRegisteredEvents();
    // Nanoseconds between two host tick readings.
    static std::uint64_t getDuration(std::uint64_t begin, std::uint64_t end);
    void clearAllEvents();
    std::string generateProfilingReportUsingGenerator(const ProfileReportGenerator& generator);

    CounterMap& getCountedEvents() { return countedEvents_; }
    CounterMap& getSingleEvents() { return singleEvents_; }
    DurationMap& getDurations() { return durations_; }
    std::uint64_t getLastProcessingTime() const { return lastProcessingTime_; }
    std::uint64_t getCreationTime() const { return creationTime_; }
    std::uint64_t getStartTime() const { return startTime_; }
    void setLastProcessingTime(std::uint64_t ticks) { lastProcessingTime_ = ticks; }

    ProfilingStore(const ProfilingStore&) = delete;
    ProfilingStore& operator=(const ProfilingStore&) = delete;

private:
    ProfilingStore();

    CounterMap countedEvents_;
    CounterMap singleEvents_;
    DurationMap durations_;
    std::mutex mutex_;
    std::uint64_t lastProcessingTime_ = 0;
    std::uint64_t creationTime_ = 0;
    std::uint64_t startTime_ = 0;
};

}  // namespace norvaso::sdk_core
