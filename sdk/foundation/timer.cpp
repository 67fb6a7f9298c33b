#include "sdk/foundation/timer.h"

#include <json/json.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>

namespace norvaso::common_code {
namespace {

struct EventList {
    std::mutex mutex;
    std::vector<TimerEvent> events;
};

EventList& eventList() {
    static EventList list;
    return list;
}

std::string threadText() {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", reinterpret_cast<void*>(pthread_self()));
    return buffer;
}

void appendEvent(TimerEvent event) {
    EventList& list = eventList();
    std::lock_guard lock(list.mutex);
    list.events.push_back(std::move(event));
}

}  // namespace

Timer::Timer() { start(); }

Timer::Timer(CategoryTag category, const std::string& name, const std::string& text1,
             const std::string& text2, bool startNow)
    : category_(category), name_(name), text1_(text1), text2_(text2) {
    if (startNow) {
        start();
    } else {
        stopped_ = true;
    }
}

Timer::~Timer() {
    if (!stopped_) stop();
}

std::int64_t Timer::nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now().time_since_epoch()).count();
}

void Timer::start() {
    stopped_ = false;
    startTime_ = nowNanoseconds();
}

void Timer::reset() {
    startTime_ = nowNanoseconds();
    stopTime_ = 0;
    stopped_ = false;
}

void Timer::stop() {
    stopped_ = true;
    stopTime_ = nowNanoseconds();
    if (name_.empty()) return;
    appendEvent(TimerEvent{name_, category_, text1_, text2_, threadText(),
                           static_cast<double>(startTime_),
                           static_cast<double>(stopTime_ - startTime_)});
}

double Timer::getElapsedTimeInNanoSec() {
    if (!stopped_) stop();
    return static_cast<double>(stopTime_ - startTime_);
}
double Timer::getElapsedTimeInMicroSec() { return getElapsedTimeInNanoSec() * 0.001; }
double Timer::getElapsedTimeInMilliSec() { return getElapsedTimeInNanoSec() * (0.001 * 0.001); }
double Timer::getElapsedTimeInSec() { return getElapsedTimeInNanoSec() * (0.001 * 0.000001); }
double Timer::getElapsedTime() { return getElapsedTimeInSec(); }

double Timer::getElapsedTimeInNanoSecContinue() const {
    return static_cast<double>(nowNanoseconds() - startTime_);
}
double Timer::getElapsedTimeInMicroSecContinue() const {
    return getElapsedTimeInNanoSecContinue() * 0.001;
}
double Timer::getElapsedTimeInMilliSecContinue() const {
    return getElapsedTimeInNanoSecContinue() * (0.001 * 0.001);
}

Timer::Clock::time_point Timer::now() { return Clock::now(); }

int Timer::toMilliSeconds(Clock::duration duration) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

std::string Timer::nanoSecondsToTimeString(double nanoseconds) {
    const double s = nanoseconds * 0.000000001;
    const long hours = static_cast<long>(s / 3600.0);
    const long minutes = static_cast<long>(s / 60.0) - hours * 60;
    const double seconds = std::fmod(s, 60.0);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02ld:%02ld:%09.6f", hours, minutes, seconds);
    return buffer;
}

void Timer::logInstantEvent(const std::string& name, bool flag, const std::string& text1,
                            const std::string& text2) {
    appendEvent(TimerEvent{name, 0, text1, text2, threadText(),
                           static_cast<double>(nowNanoseconds()), flag ? 1.0 : 0.0});
}

void Timer::resetEventList() {
    EventList& list = eventList();
    std::lock_guard lock(list.mutex);
    list.events.clear();
}

std::vector<TimerEvent> Timer::getEventList() {
    EventList& list = eventList();
    std::lock_guard lock(list.mutex);
    return list.events;
}

void Timer::exportTimingFromStats(const std::string& path) {
    EventList& list = eventList();
    std::lock_guard lock(list.mutex);

    std::map<std::string, std::vector<double>> groups;  // ascending name order
    for (const TimerEvent& event : list.events) groups[event.name].push_back(event.duration);

    Json::Value timing(Json::arrayValue);
    for (const auto& [name, durations] : groups) {
        std::string type = name;
        if (const auto underscore = type.find('_'); underscore != std::string::npos)
            type.replace(underscore, 1, "::");
        Json::Value group(Json::objectValue);
        group["type"] = type;
        Json::Value values(Json::arrayValue);
        if (!durations.empty()) {
            double sum = 0.0;
            double max = -std::numeric_limits<double>::infinity();
            double min = std::numeric_limits<double>::infinity();
            for (double d : durations) {
                sum += d;
                max = std::max(max, d);
                min = std::min(min, d);
            }
            auto entry = [](const char* kind, const Json::Value& value) {
                Json::Value v(Json::objectValue);
                v["type"] = kind;
                v["value"] = value;
                return v;
            };
            values.append(entry("count", Json::Value(static_cast<Json::UInt>(durations.size()))));
            values.append(entry("max", max));
            values.append(entry("mean", sum / static_cast<double>(durations.size())));
            values.append(entry("min", min));
        }
        group["values"] = values;
        timing.append(group);
    }

    const auto slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = path.rfind('.');
    const std::size_t nameEnd = (dot == std::string::npos || dot < nameStart) ? path.size() : dot;

    Json::Value document(Json::objectValue);
    document["name"] = path.substr(nameStart, nameEnd - nameStart);
    document["timing"] = timing;

    std::ofstream out(path + "/timing.json", std::ios::out | std::ios::trunc);
    if (!out) return;
    Json::StreamWriterBuilder builder;
    out << Json::writeString(builder, document);
}

void Timer::printSections(CategoryTag /*category*/) {}
void Timer::createTracingFile(const std::string& /*path*/) {}

}  // namespace norvaso::common_code
