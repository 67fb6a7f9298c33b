#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "sdk/foundation/profiling_store.h"

namespace norvaso::sdk_core {

class QuorvelEngine;

// The timed events of the profiling store grouped by area, object and step, with the SDK's and
// the device's meta information, as compact JSON.
class DetailedReportGenerator : public ProfileReportGenerator {
public:
    explicit DetailedReportGenerator(QuorvelEngine& engine) : engine_(engine) {}

    std::string generateReport(ProfilingStore& store) const override;

    Json::Value generateDurationReportObject(ProfilingStore& store) const;
    Json::Value generateMetaInformationReportObject() const;
    Json::Value generatePlatformReportObject(ProfilingStore& store) const;
    Json::Value generateCoreReportObject(ProfilingStore& store) const;
    // One object named after the group's last part, with a member per duration of the group.
    static Json::Value reportsOfGroup(ProfilingStore& store, const std::string& group);
    // One object per object name under the prefix, with a member per step.
    static Json::Value generateReportObjectArray(ProfilingStore& store, const std::string& prefix);
    // "thread_id", and "begin" and "end" in milliseconds from the store's start.
    static Json::Value generateReportObject(ProfilingStore& store,
                                            const ProfilingStoreDuration& duration);

private:
    QuorvelEngine& engine_;
};

// Short console lines for call counts, frame rates (whose counters it resets) and completed
// durations, as compact JSON with the arrays "callCount", "fps" and "duration".
class FastConsoleReportGenerator : public ProfileReportGenerator {
public:
    enum EventType { FrameRates = 0, Durations = 1, CallCounts = 2 };

    std::string generateReport(ProfilingStore& store) const override;
    Json::Value generateProfilingReportForEventType(int type, ProfilingStore& store) const;

protected:
    // The store's tick count now; a test gives a fixed one.
    virtual uint64_t now() const { return ProfilingStore::getTimestamp(); }
};

}  // namespace norvaso::sdk_core
