#pragma once

#include <bitset>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace norvaso::common_code {

using LogLevels = int;

// Where the platform shows log lines (its console or system log).
class LoggingManagerConsoleWriter {
public:
    virtual ~LoggingManagerConsoleWriter() = default;
    virtual void writeMessageToConsole(int level, const std::string& message) = 0;
};

// A writer that would forward lines to the world's JavaScript. Nothing attaches one.
class LoggingManagerJavaScriptWriter {
public:
    virtual ~LoggingManagerJavaScriptWriter() = default;
    virtual void writeMessageToJavaScript(int level, const std::string& message) = 0;
};

// The view manager's console writer: kept for the platform contract, it writes nothing.
class iOSConsoleWriter final : public LoggingManagerConsoleWriter {
public:
    explicit iOSConsoleWriter(const char* name);
    void writeMessageToConsole(int level, const std::string& message) override;
};

// Process-wide holder of the platform's console writer, created by its first user and destroyed
// by its last (the view manager and the platform component both count as users).
class LoggingManager {
public:
    using WriterFactory = std::function<std::unique_ptr<LoggingManagerConsoleWriter>()>;

    // Counts one more user. Creates the instance, with the writer the factory makes, only when
    // there is none and no users; returns true only then. An empty factory throws
    // std::bad_function_call; a throwing factory leaves the count and instance unchanged.
    static bool createInstance(const WriterFactory& factory);
    // Counts one user less; the last user destroys the instance and its writer.
    static void destroyInstance();
    static LoggingManager* getInstance();

    // Target bit 0: the console writer; bit 1: the JavaScript writer (never attached here).
    void logMessage(const std::string& message, LogLevels level, std::bitset<2> targets);
    void setJavaScriptWriter(LoggingManagerJavaScriptWriter& writer);
    void trace(const std::ostringstream& stream);

    // Prints the calling thread's return addresses, symbolised when possible. Never ends the
    // process: without symbols the raw addresses are printed.
    static void printStackTrace();

    LoggingManager(const LoggingManager&) = delete;
    LoggingManager& operator=(const LoggingManager&) = delete;

private:
    explicit LoggingManager(std::unique_ptr<LoggingManagerConsoleWriter> writer);
    ~LoggingManager();

    std::unique_ptr<LoggingManagerConsoleWriter> consoleWriter_;
    LoggingManagerJavaScriptWriter* javaScriptWriter_ = nullptr;
};

}  // namespace norvaso::common_code
