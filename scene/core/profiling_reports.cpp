#include "scene/core/profiling_reports.h"

#include <functional>
#include <locale>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

#include <json/writer.h>

#include "scene/core/quorvel.h"
#include "scene/core/quorvel_engine.h"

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

}  // namespace

std::string DetailedReportGenerator::generateReport(ProfilingStore& store) const {
    Json::Value report(Json::objectValue);
    report["duration"] = generateDurationReportObject(store);
    report["metaInformation"] = generateMetaInformationReportObject();
    return compactReport(report);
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

Json::Value DetailedReportGenerator::reportsOfGroup(ProfilingStore& store,
                                                    const std::string& group) {
    Json::Value object(Json::objectValue);
    object["name"] = afterLastPoint(group);
    for (const auto& [name, duration] : store.getDurations()) {
        if (beginsWith(name, group)) {
            object[afterLastPoint(name)] = generateReportObject(store, duration);
        }
    }
    Json::Value array(Json::arrayValue);
    array.append(object);
    return array;
}

Json::Value DetailedReportGenerator::generateReportObjectArray(ProfilingStore& store,
                                                               const std::string& prefix) {
    std::vector<std::string> order;
    std::unordered_map<std::string, Json::Value> objects;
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
        auto found = objects.find(objectName);
        if (found == objects.end()) {
            order.push_back(objectName);
            found = objects.emplace(objectName, Json::Value(Json::objectValue)).first;
            found->second["name"] = objectName;
        }
        found->second[afterLastPoint(name)] = generateReportObject(store, duration);
    }
    Json::Value array(Json::arrayValue);
    for (const std::string& objectName : order) {
        array.append(objects[objectName]);
    }
    return array;
}

Json::Value DetailedReportGenerator::generateReportObject(ProfilingStore& store,
                                                          const ProfilingStoreDuration& duration) {
    Json::Value record(Json::objectValue);
    record["thread_id"] =
        static_cast<Json::Int>(static_cast<int32_t>(std::hash<std::thread::id>()(duration.thread)));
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
