#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>

namespace norvaso::common_code {

// Severity of a line; comparisons are numeric. Values outside the four print "Undefined".
enum LoggerLevelTag : int {
    LoggerLevelDebug = 1,
    LoggerLevelInfo = 2,
    LoggerLevelWarning = 4,
    LoggerLevelError = 8,
};

// One bit per area of the framework. Combinations are legal values but print "CategoryTag".
using CategoryTag = std::uint64_t;

namespace category {
inline constexpr CategoryTag Compute = 0x1;
inline constexpr CategoryTag DataType = 0x2;
inline constexpr CategoryTag Mapping = 0x4;
inline constexpr CategoryTag Optimizer = 0x8;
inline constexpr CategoryTag Recognition = 0x10;
inline constexpr CategoryTag Reconstruction = 0x20;
inline constexpr CategoryTag Recording = 0x40;
inline constexpr CategoryTag Service = 0x80;
inline constexpr CategoryTag Tracking = 0x100;
inline constexpr CategoryTag CameraFrame = 0x10000;
inline constexpr CategoryTag CloudRecognition = 0x20000;
inline constexpr CategoryTag Reserved18 = 0x40000;
inline constexpr CategoryTag FileSystem = 0x80000;
inline constexpr CategoryTag Reserved20 = 0x100000;
inline constexpr CategoryTag JS = 0x200000;
inline constexpr CategoryTag Memory = 0x800000;
inline constexpr CategoryTag Native = 0x1000000;
inline constexpr CategoryTag Network = 0x2000000;
inline constexpr CategoryTag Plugin = 0x4000000;
inline constexpr CategoryTag Rendering = 0x8000000;
inline constexpr CategoryTag Resource = 0x10000000;
inline constexpr CategoryTag Runtime = 0x20000000;
inline constexpr CategoryTag Services = 0x40000000;
inline constexpr CategoryTag Reserved31 = 0x80000000ULL;
inline constexpr CategoryTag Reserved32 = 0x100000000ULL;
inline constexpr CategoryTag Reserved63 = 0x8000000000000000ULL;
inline constexpr CategoryTag All = ~CategoryTag{0};
}  // namespace category

// The framework's process-wide log. All operations are static; a line is formatted on the
// caller's stack, written to stdout (levels other than 4 and 8) or stderr under a one-byte spin
// lock, then offered to the registered writers.
class Logger {
public:
    // Bits of the parameter set.
    static constexpr std::uint32_t kEnabled = 1;
    static constexpr std::uint32_t kDecorated = 2;  // prefix, and a newline after each line
    static constexpr std::uint32_t kTimeStamp = 4;
    static constexpr std::uint32_t kThreadName = 8;

    static constexpr unsigned kLineBufferSize = 4096;

    using Writer = std::function<void(const char* line)>;

    Logger() = delete;

    static void log(int level, CategoryTag category, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    static void record(int level, CategoryTag category, const char* format, va_list args)
        __attribute__((format(printf, 3, 0)));
    static void format(char* buffer, unsigned size, int level, CategoryTag category,
                       const char* format, va_list args) __attribute__((format(printf, 5, 0)));
    // Writes `text` as it is: no formatting, no decoration, no writers.
    static void print(int level, const char* text);
    // Logging filtered by the regex setting (matched against `tag`) and prefixed with two
    // location texts when decorated. A malformed regex throws std::regex_error.
    static void trace(int level, CategoryTag category, const char* tag, const char* location1,
                      const char* location2, const char* format, ...)
        __attribute__((format(printf, 6, 7)));

    static const char* categoryTagToString(CategoryTag category);
    static const char* levelToString(int level);

    // True when a line of `level` would be written; lets callers skip building arguments.
    static bool isLoggable(int level);

    static std::uint32_t getParams();
    static void setParams(std::uint32_t params);
    static int getLevel();
    static void setLevel(int level);
    static CategoryTag getCategory();
    static void setCategory(CategoryTag category);
    static std::string getRegex();
    static void setRegex(const std::string& regex);

    // Applies the SDK start configuration: the enabled bit follows `enabled`, and when logging
    // is on the configured level 0..3 selects Debug, Info, Warning or ERROR (other values keep
    // the current level).
    static void configure(bool enabled, int configuredLevel);

    // Registers a writer for every level sharing a bit with `levelMask`. Writers are called
    // outside the stream lock, possibly on several threads at once.
    static void addWriter(int levelMask, Writer writer);
    static void removeAllWriters();

    // The per-thread "[thread:0x...]" text of the calling thread.
    class Thread {
    public:
        static const char* text();
    };
};

}  // namespace norvaso::common_code
