#include "sdk/foundation/logger.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <regex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace norvaso::common_code {
namespace {

std::int64_t monotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Settings are read on every log call from any thread and written rarely (at start), so they
// are relaxed atomics: cheap to read and free of data races.
std::atomic<std::uint32_t> g_params{Logger::kEnabled | Logger::kDecorated | Logger::kTimeStamp};
std::atomic<int> g_level{LoggerLevelInfo};
std::atomic<CategoryTag> g_category{category::All};
std::atomic<bool> g_hasWriters{false};
std::atomic<unsigned char> g_streamLock{0};

std::mutex& regexMutex() {
    static std::mutex mutex;
    return mutex;
}
std::string& regexText() {
    static std::string text;
    return text;
}

struct WriterList {
    std::shared_mutex mutex;
    std::vector<std::pair<int, Logger::Writer>> writers;
};
WriterList& writerList() {
    static WriterList list;
    return list;
}

std::int64_t baseTime() {
    static const std::int64_t base = monotonicNanoseconds();
    return base;
}
// Fix the time origin when the library is loaded, not at the first decorated line.
[[maybe_unused]] const std::int64_t g_baseTimeAtLoad = baseTime();

// Busy-waits only briefly: logging threads may run with real-time priority, and a spinner that
// never yields could starve the holder on the same core.
class StreamLock {
public:
    StreamLock() {
        int spins = 0;
        unsigned char expected = 0;
        while (!g_streamLock.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
            expected = 0;
            if (++spins > 64) sched_yield();
        }
    }
    ~StreamLock() { g_streamLock.store(0, std::memory_order_release); }
    StreamLock(const StreamLock&) = delete;
    StreamLock& operator=(const StreamLock&) = delete;
};

void writeLine(int level, const char* text) {
    FILE* stream = (level == LoggerLevelWarning || level == LoggerLevelError) ? stderr : stdout;
    const bool newline = (g_params.load(std::memory_order_relaxed) & Logger::kDecorated) != 0;
    StreamLock lock;
    std::fputs(text, stream);
    if (newline) std::fputc('\n', stream);
    std::fflush(stream);
}

void callWriters(int level, const char* line) {
    if (!g_hasWriters.load(std::memory_order_acquire)) return;
    WriterList& list = writerList();
    std::shared_lock lock(list.mutex);
    for (const auto& [mask, writer] : list.writers) {
        if ((mask & level) != 0) writer(line);  // an empty writer throws bad_function_call
    }
}

}  // namespace

const char* Logger::levelToString(int level) {
    switch (level) {
        case LoggerLevelDebug: return "Debug";
        case LoggerLevelInfo: return "Info";
        case LoggerLevelWarning: return "Warning";
        case LoggerLevelError: return "ERROR";
        default: return "Undefined";
    }
}

const char* Logger::categoryTagToString(CategoryTag tag) {
    switch (tag) {
        case category::Compute: return "Compute";
        case category::DataType: return "DataType";
        case category::Mapping: return "Mapping";
        case category::Optimizer: return "Optimizer";
        case category::Recognition: return "Recognition";
        case category::Reconstruction: return "Reconstruction";
        case category::Recording: return "Recording";
        case category::Service: return "Service";
        case category::Tracking: return "Tracking";
        case category::CameraFrame: return "CameraFrame";
        case category::CloudRecognition: return "CloudRecognition";
        case category::Reserved18: return "Reserved18";
        case category::FileSystem: return "FileSystem";
        case category::Reserved20: return "Reserved20";
        case category::JS: return "JS";
        case category::Memory: return "Memory";
        case category::Native: return "Native";
        case category::Network: return "Network";
        case category::Plugin: return "Plugin";
        case category::Rendering: return "Rendering";
        case category::Resource: return "Resource";
        case category::Runtime: return "Runtime";
        case category::Services: return "Services";
        case category::Reserved31: return "Reserved31";
        case category::Reserved32: return "Reserved32";
        case category::Reserved63: return "Reserved63";
        default: return "CategoryTag";
    }
}

const char* Logger::Thread::text() {
    thread_local char buffer[100] = {0};
    if (buffer[0] == '\0') {
        // glibc's %p renders like an output stream renders a pointer: 0x and lower-case hex.
        std::snprintf(buffer, sizeof buffer, "[thread:%p]",
                      reinterpret_cast<void*>(pthread_self()));
    }
    return buffer;
}

bool Logger::isLoggable(int level) {
    return (g_params.load(std::memory_order_relaxed) & kEnabled) != 0 &&
           level >= g_level.load(std::memory_order_relaxed);
}

void Logger::log(int level, CategoryTag category, const char* format, ...) {
    if (!isLoggable(level)) return;
    va_list args;
    va_start(args, format);
    record(level, category, format, args);
    va_end(args);
}

void Logger::record(int level, CategoryTag category, const char* fmt, va_list args) {
    char line[kLineBufferSize];
    format(line, sizeof line, level, category, fmt, args);
    writeLine(level, line);
    callWriters(level, line);
}

void Logger::format(char* buffer, unsigned size, int level, CategoryTag category,
                    const char* fmt, va_list args) {
    if (buffer == nullptr || size == 0) return;
    char text[kLineBufferSize];
    std::vsnprintf(text, sizeof text, fmt, args);

    const std::uint32_t params = g_params.load(std::memory_order_relaxed);
    if ((params & kDecorated) == 0) {
        std::snprintf(buffer, size, "%s", text);
        return;
    }

    char timeText[64] = "";
    if ((params & kTimeStamp) != 0) {
        const std::int64_t d = monotonicNanoseconds() - baseTime();
        const long hours = static_cast<long>(d / 3'600'000'000'000LL);
        const std::int64_t u = d / 1000 - static_cast<std::int64_t>(hours) * 3'600'000'000LL;
        const long minutes = static_cast<long>(u / 60'000'000);
        const std::int64_t withinMinute = u % 60'000'000;
        const auto seconds = static_cast<unsigned long long>(withinMinute / 1'000'000);
        const auto micros = static_cast<unsigned long long>(withinMinute % 1'000'000);
        std::snprintf(timeText, sizeof timeText, "[%02ld:%02ld:%02llu.%03llu.%03llu]", hours,
                      minutes, seconds, micros / 1000, micros % 1000);
    }
    const char* threadText = (params & kThreadName) != 0 ? Thread::text() : "";
    std::snprintf(buffer, size, ">%s: [%s]%s%s > %s", levelToString(level),
                  categoryTagToString(category), timeText, threadText, text);
}

void Logger::print(int level, const char* text) { writeLine(level, text == nullptr ? "" : text); }

void Logger::trace(int level, CategoryTag category, const char* tag, const char* location1,
                   const char* location2, const char* fmt, ...) {
    std::string pattern = getRegex();
    const std::regex expression(pattern);
    if (!isLoggable(level)) return;
    if (!pattern.empty() && !std::regex_search(tag == nullptr ? "" : tag, expression)) return;

    char located[kLineBufferSize];
    const char* useFormat = fmt;
    if ((g_params.load(std::memory_order_relaxed) & kDecorated) != 0) {
        std::snprintf(located, sizeof located, "(%s:%s) %s", location1 ? location1 : "",
                      location2 ? location2 : "", fmt);
        useFormat = located;
    }
    va_list args;
    va_start(args, fmt);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    record(level, category, useFormat, args);
#pragma GCC diagnostic pop
    va_end(args);
}

std::uint32_t Logger::getParams() { return g_params.load(std::memory_order_relaxed); }
void Logger::setParams(std::uint32_t params) { g_params.store(params, std::memory_order_relaxed); }
int Logger::getLevel() { return g_level.load(std::memory_order_relaxed); }
void Logger::setLevel(int level) { g_level.store(level, std::memory_order_relaxed); }
CategoryTag Logger::getCategory() { return g_category.load(std::memory_order_relaxed); }
void Logger::setCategory(CategoryTag tag) { g_category.store(tag, std::memory_order_relaxed); }

std::string Logger::getRegex() {
    std::lock_guard lock(regexMutex());
    return regexText();
}
void Logger::setRegex(const std::string& regex) {
    std::lock_guard lock(regexMutex());
    regexText() = regex;
}

void Logger::configure(bool enabled, int configuredLevel) {
    std::uint32_t params = getParams();
    params = enabled ? (params | kEnabled) : (params & ~kEnabled);
    setParams(params);
    if (!enabled) return;
    static constexpr int kLevels[] = {LoggerLevelDebug, LoggerLevelInfo, LoggerLevelWarning,
                                      LoggerLevelError};
    if (configuredLevel >= 0 && configuredLevel < 4) setLevel(kLevels[configuredLevel]);
}

void Logger::addWriter(int levelMask, Writer writer) {
    WriterList& list = writerList();
    std::unique_lock lock(list.mutex);
    list.writers.emplace_back(levelMask, std::move(writer));
    g_hasWriters.store(true, std::memory_order_release);
}

void Logger::removeAllWriters() {
    WriterList& list = writerList();
    std::unique_lock lock(list.mutex);
    list.writers.clear();
    g_hasWriters.store(false, std::memory_order_release);
}

}  // namespace norvaso::common_code
