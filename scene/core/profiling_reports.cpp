#include "scene/core/profiling_reports.h"

#include <functional>
#include <locale>
#include <map>
#include <string_view>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

#include <json/writer.h>

#include "scene/core/quorvel.h"
#include "scene/core/quorvel_engine.h"
#include "scene/core/script_text.h"

namespace norvaso::sdk_core {
namespace {

std::string compactReport(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

std::string afterLastPoint(const std::string& name) {
    const size_t point = name.rfind('.');
    return point == std::string::npos ? name : name.substr(point + 1);
}

bool beginsWith(const std::string& name, const std::string& prefix) {
    return name.compare(0, prefix.size(), prefix) == 0;
}

double nanosecondsToMs(uint64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1e6; }

// One object of a report array: its name and its steps' durations by step name (a later
// duration of the same step replaces an earlier one, as a member assigned twice does).
struct ReportGroup {
    std::string name;
    std::map<std::string, const ProfilingStoreDuration*> steps;
};

// The objects of an object array, in the order their first duration is visited.
std::vector<ReportGroup> objectGroups(ProfilingStore& store, const std::string& prefix) {
    std::vector<ReportGroup> groups;
    std::unordered_map<std::string, size_t> index;
    const size_t start = prefix.size() + 1;
    for (const auto& [name, duration] : store.getDurations()) {
        if (!beginsWith(name, prefix)) {
            continue;
        }
        std::string objectName = name;
        if (name.size() > start) {
            const size_t point = name.find('.', start);
            if (point != std::string::npos) {
                objectName = name.substr(start, point - start);
            }
        }
        const auto found = index.try_emplace(objectName, groups.size());
        if (found.second) {
            groups.push_back(ReportGroup{objectName, {}});
        }
        groups[found.first->second].steps[afterLastPoint(name)] = &duration;
    }
    return groups;
}

// The single object of a group report.
ReportGroup wholeGroup(ProfilingStore& store, const std::string& group) {
    ReportGroup result{afterLastPoint(group), {}};
    for (const auto& [name, duration] : store.getDurations()) {
        if (beginsWith(name, group)) {
            result.steps[afterLastPoint(name)] = &duration;
        }
    }
    return result;
}

int32_t threadNumber(const ProfilingStoreDuration& duration) {
    return static_cast<int32_t>(std::hash<std::thread::id>()(duration.thread));
}

// The detailed report written straight into text, members in the order the JSON library's
// writer puts them (byte order of the names), numbers as it writes them.
class ReportText {
public:
    explicit ReportText(ProfilingStore& store) : store_(store) {}

    void key(std::string_view name) {
        script_text::appendStringLiteral(out, name);
        out += ':';
    }
    void record(const ProfilingStoreDuration& duration) {
        out += "{\"begin\":";
        script_text::appendJsonDouble(
            out, nanosecondsToMs(ProfilingStore::getDuration(store_.getStartTime(), duration.begin)));
        out += ",\"end\":";
        script_text::appendJsonDouble(
            out, nanosecondsToMs(ProfilingStore::getDuration(store_.getStartTime(), duration.end)));
        out += ",\"thread_id\":";
        script_text::appendInteger(out, threadNumber(duration));
        out += '}';
    }
    void group(const ReportGroup& group) {
        out += '{';
        bool first = true;
        bool nameWritten = group.steps.count("name") > 0;  // a step named so replaces it
        for (const auto& [step, duration] : group.steps) {
            if (!nameWritten && step > "name") {
                if (!first) out += ',';
                key("name");
                script_text::appendStringLiteral(out, group.name);
                nameWritten = true;
                first = false;
            }
            if (!first) out += ',';
            key(step);
            record(*duration);
            first = false;
        }
        if (!nameWritten) {
            if (!first) out += ',';
            key("name");
            script_text::appendStringLiteral(out, group.name);
        }
        out += '}';
    }
    void array(const std::vector<ReportGroup>& groups) {
        out += '[';
        for (size_t i = 0; i < groups.size(); ++i) {
            if (i > 0) out += ',';
            group(groups[i]);
        }
        out += ']';
    }

    std::string out;

private:
    ProfilingStore& store_;
};

}  // namespace

std::string DetailedReportGenerator::generateReport(ProfilingStore& store) const {
    // Written directly rather than through a JSON value: the report holds every duration of
    // the store, and building the value costs more than writing it.
    ReportText text(store);
    text.out.reserve(128 + store.getDurations().size() * 96);
    text.out += "{\"duration\":{\"core\":{\"drawables\":{\"imageDrawables\":";
    text.array(objectGroups(store, "core.drawables.imageDrawables"));
    text.out += ",\"models\":";
    text.array(objectGroups(store, "core.drawables.models"));
    text.out += "},\"tracker\":";
    text.array(objectGroups(store, "core.tracker"));
    text.out += "},\"platform\":{\"services\":";
    text.array(objectGroups(store, "platform.services"));
    text.out += ",\"view\":";
    text.array({wholeGroup(store, "platform.view")});
    text.out += "}},\"metaInformation\":{\"deviceName\":";
    const CallbackInterface& callbacks = engine_.getCallbackInterface();
    script_text::appendStringLiteral(text.out, callbacks.CallPlatform_GetDeviceIdentifier());
    text.out += ",\"sdkPlatform\":";
    script_text::appendStringLiteral(text.out, callbacks.CallPlatform_GetPlatformName());
    text.out += ",\"sdkVersion\":";
    script_text::appendStringLiteral(text.out, QuorvelBuildVersion());
    text.out += "}}";
    return std::move(text.out);
}

Json::Value DetailedReportGenerator::generateDurationReportObject(ProfilingStore& store) const {
    Json::Value duration(Json::objectValue);
    duration["platform"] = generatePlatformReportObject(store);
    duration["core"] = generateCoreReportObject(store);
    return duration;
}

Json::Value DetailedReportGenerator::generateMetaInformationReportObject() const {
    Json::Value meta(Json::objectValue);
    meta["sdkVersion"] = QuorvelBuildVersion();
    meta["sdkPlatform"] = engine_.getCallbackInterface().CallPlatform_GetPlatformName();
    meta["deviceName"] = engine_.getCallbackInterface().CallPlatform_GetDeviceIdentifier();
    return meta;
}

Json::Value DetailedReportGenerator::generatePlatformReportObject(ProfilingStore& store) const {
    Json::Value platform(Json::objectValue);
    platform["view"] = reportsOfGroup(store, "platform.view");
    platform["services"] = generateReportObjectArray(store, "platform.services");
    return platform;
}

Json::Value DetailedReportGenerator::generateCoreReportObject(ProfilingStore& store) const {
    Json::Value core(Json::objectValue);
    core["drawables"]["imageDrawables"] =
        generateReportObjectArray(store, "core.drawables.imageDrawables");
    core["drawables"]["models"] = generateReportObjectArray(store, "core.drawables.models");
    core["tracker"] = generateReportObjectArray(store, "core.tracker");
    return core;
}

namespace {

Json::Value groupObject(ProfilingStore& store, const ReportGroup& group) {
    Json::Value object(Json::objectValue);
    object["name"] = group.name;
    for (const auto& [step, duration] : group.steps) {
        object[step] = DetailedReportGenerator::generateReportObject(store, *duration);
    }
    return object;
}

}  // namespace

Json::Value DetailedReportGenerator::reportsOfGroup(ProfilingStore& store,
                                                    const std::string& group) {
    Json::Value array(Json::arrayValue);
    array.append(groupObject(store, wholeGroup(store, group)));
    return array;
}

Json::Value DetailedReportGenerator::generateReportObjectArray(ProfilingStore& store,
                                                               const std::string& prefix) {
    Json::Value array(Json::arrayValue);
    for (const ReportGroup& group : objectGroups(store, prefix)) {
        array.append(groupObject(store, group));
    }
    return array;
}

Json::Value DetailedReportGenerator::generateReportObject(ProfilingStore& store,
                                                          const ProfilingStoreDuration& duration) {
    Json::Value record(Json::objectValue);
    record["thread_id"] = static_cast<Json::Int>(threadNumber(duration));
    record["begin"] = nanosecondsToMs(ProfilingStore::getDuration(store.getStartTime(), duration.begin));
    record["end"] = nanosecondsToMs(ProfilingStore::getDuration(store.getStartTime(), duration.end));
    return record;
}

std::string FastConsoleReportGenerator::generateReport(ProfilingStore& store) const {
    Json::Value report(Json::objectValue);
    report["callCount"] = generateProfilingReportForEventType(CallCounts, store);
    report["fps"] = generateProfilingReportForEventType(FrameRates, store);
    report["duration"] = generateProfilingReportForEventType(Durations, store);
    return compactReport(report);
}

Json::Value FastConsoleReportGenerator::generateProfilingReportForEventType(
    int type, ProfilingStore& store) const {
    Json::Value lines(Json::arrayValue);
    switch (type) {
    case CallCounts:
        for (const auto& [name, count] : store.getCountedEvents()) {
            lines.append(name + ": " + std::to_string(count));
        }
        break;
    case FrameRates: {
        const uint64_t current = now();
        const double seconds =
            static_cast<double>(ProfilingStore::getDuration(store.getLastProcessingTime(), current)) /
            1e9;
        for (auto& [name, count] : store.getSingleEvents()) {
            // Events per second; none counted, or no time passed, is a rate of 0 (the quotient
            // would be infinite, which no integer holds).
            uint64_t rate = 0;
            if (count > 0 && seconds > 0.0) {
                const double perSecond = 1.0 / (seconds / static_cast<double>(count));
                rate = perSecond >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(perSecond);
            }
            lines.append(name + ": " + std::to_string(rate));
            count = 0;
        }
        store.setLastProcessingTime(current);
        break;
    }
    case Durations:
        for (const auto& [name, duration] : store.getDurations()) {
            if (!duration.ended) {
                continue;
            }
            std::ostringstream text;
            text.imbue(std::locale::classic());
            text << name << ": "
                 << nanosecondsToMs(ProfilingStore::getDuration(duration.begin, duration.end)) << "ms";
            lines.append(text.str());
        }
        break;
    default: break;
    }
    return lines;
}

}  // namespace norvaso::sdk_core
