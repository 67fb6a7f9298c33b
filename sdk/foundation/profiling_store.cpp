#include "sdk/foundation/profiling_store.h"

#include <chrono>
#include <cstdint>

namespace norvaso::sdk_core {
namespace {

// Host ticks are steady-clock periods; the time base converts them to nanoseconds.
struct TimeBase {
    std::uint64_t numerator;
    std::uint64_t denominator;
};

const TimeBase& timeBase() {
    using Period = std::chrono::steady_clock::period;
    static const TimeBase base{static_cast<std::uint64_t>(Period::num) * 1'000'000'000ULL,
                               static_cast<std::uint64_t>(Period::den)};
    return base;
}

}  // namespace

ProfilingStore::ProfilingStore() : creationTime_(getTimestamp()) {
    lastProcessingTime_ = creationTime_;
}

ProfilingStore& ProfilingStore::getInstance() {
    static ProfilingStore store;
    return store;
}

void ProfilingStore::init() { startTime_ = getTimestamp(); }

std::uint64_t ProfilingStore::getTimestamp() {
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

void ProfilingStore::registerSingleEventOfType(const std::string& name,
                                               ProfilingStoreEventType type) {
    std::lock_guard lock(mutex_);
    if (type == ProfilingStoreEventType::SingleEvent) {
        setCounterForEventInHashmap(name, singleEvents_, false);
    } else if (type == ProfilingStoreEventType::CountedEvent) {
        setCounterForEventInHashmap(name, countedEvents_, false);
    }
}

void ProfilingStore::setCounterForEventInHashmap(const std::string& name, CounterMap& map,
                                                 bool reset) {
    if (reset) {
        map[name] = 0;
    } else {
        ++map[name];  // a new name starts from 0, so it becomes 1
    }
}

void ProfilingStore::beginEventOfType(const std::string& name, ProfilingStoreEventType type) {
    if (type != ProfilingStoreEventType::Duration) return;
    std::lock_guard lock(mutex_);
    durations_[name] = ProfilingStoreDuration{getTimestamp(), 0, std::thread::id(), false};
}

void ProfilingStore::endEventOfType(const std::string& name, ProfilingStoreEventType type) {
    if (type != ProfilingStoreEventType::Duration) return;
    std::lock_guard lock(mutex_);
    auto it = durations_.find(name);
    if (it == durations_.end()) return;
    it->second.end = getTimestamp();
    it->second.thread = std::this_thread::get_id();
    it->second.ended = true;
}

void ProfilingStore::processRegisteredEvents() {
    std::lock_guard lock(mutex_);
    const std::uint64_t now = getTimestamp();
    if (getDuration(lastProcessingTime_, now) >= 1'000'000'000ULL) lastProcessingTime_ = now;
}

std::uint64_t ProfilingStore::getDuration(std::uint64_t begin, std::uint64_t end) {
    const TimeBase& base = timeBase();
    if (base.denominator == 0) return 0;
    // In 128 bits: ticks times a numerator of 10^9 pass 64 bits after about 18 s.
    const unsigned __int128 nanoseconds =
        static_cast<unsigned __int128>(end - begin) * base.numerator / base.denominator;
    return nanoseconds > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(nanoseconds);
}

void ProfilingStore::clearAllEvents() {
    countedEvents_.clear();
    singleEvents_.clear();
    durations_.clear();
}

std::string ProfilingStore::generateProfilingReportUsingGenerator(
    const ProfileReportGenerator& generator) {
    return generator.generateReport(*this);
}

}  // namespace norvaso::sdk_core
