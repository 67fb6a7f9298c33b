#pragma once

namespace gameplay {

// The engine's console output. In this system engine messages produce no output: it writes
// nothing.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The engine's per-level message router. Each level has an enabled flag (initially on) and at
// most one destination: a C callback, or the name of a script function. With neither, messages
// go to print (which writes nothing); with a script function name set, the level is silent,
// since no script engine is attached to the engine in this system.
//
// Threads: the level records are process-wide and unsynchronised; set them up before messages
// are logged from several threads.
class Logger {
public:
    enum Level { LEVEL_INFO = 0, LEVEL_WARN = 1, LEVEL_ERROR = 2 };

    Logger() = delete;

    // Formats the message (printf rules) and delivers it whole, whatever its length, when the
    // level is enabled. A message the C library cannot format within 1 MiB is dropped.
    static void log(Level level, const char* message, ...) __attribute__((format(printf, 2, 3)));

    static bool isEnabled(Level level);
    // Disabling keeps the level's destination; enabling again restores it.
    static void setEnabled(Level level, bool enabled);

    // Sends the level's messages to logFunction (null: to print) and clears its script
    // function name.
    static void set(Level level, void (*logFunction)(Level, const char*));
    // Sets the level's script function name (copied; null clears it) and clears its callback.
    static void set(Level level, const char* logFunction);
};

}  // namespace gameplay
