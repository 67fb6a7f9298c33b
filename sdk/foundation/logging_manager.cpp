#include "sdk/foundation/logging_manager.h"

#include <execinfo.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace norvaso::common_code {
namespace {

std::mutex g_mutex;
std::atomic<LoggingManager*> g_instance{nullptr};
int g_userCount = 0;  // guarded by g_mutex

}  // namespace

iOSConsoleWriter::iOSConsoleWriter(const char* /*name*/) {}
void iOSConsoleWriter::writeMessageToConsole(int /*level*/, const std::string& /*message*/) {}

LoggingManager::LoggingManager(std::unique_ptr<LoggingManagerConsoleWriter> writer)
    : consoleWriter_(std::move(writer)) {}

LoggingManager::~LoggingManager() = default;

bool LoggingManager::createInstance(const WriterFactory& factory) {
    std::lock_guard lock(g_mutex);
    bool created = false;
    if (g_userCount == 0 && g_instance.load() == nullptr) {
        if (!factory) throw std::bad_function_call();
        // Make the writer before counting, so a throwing factory changes nothing.
        auto writer = factory();
        g_instance.store(new LoggingManager(std::move(writer)), std::memory_order_release);
        created = true;
    }
    ++g_userCount;
    return created;
}

void LoggingManager::destroyInstance() {
    std::lock_guard lock(g_mutex);
    if (g_userCount == 0) return;  // unpaired call: nothing to release
    --g_userCount;
    if (g_userCount == 0) {
        LoggingManager* instance = g_instance.exchange(nullptr, std::memory_order_acq_rel);
        delete instance;
    }
}

LoggingManager* LoggingManager::getInstance() {
    return g_instance.load(std::memory_order_acquire);
}

void LoggingManager::logMessage(const std::string& message, LogLevels level,
                                std::bitset<2> targets) {
    if (consoleWriter_) consoleWriter_->writeMessageToConsole(level, message);
    if (targets.test(1) && javaScriptWriter_ != nullptr)
        javaScriptWriter_->writeMessageToJavaScript(level, message);
}

void LoggingManager::setJavaScriptWriter(LoggingManagerJavaScriptWriter& /*writer*/) {
    // Accepted for the platform contract; lines are not forwarded to the world's script.
}

void LoggingManager::trace(const std::ostringstream& /*stream*/) {}

void LoggingManager::printStackTrace() {
    void* addresses[100];
    const int count = backtrace(addresses, 100);
    std::printf("backtrace() returned %d addresses\n", count);
    char** symbols = backtrace_symbols(addresses, count);
    if (symbols == nullptr) {
        std::fprintf(stderr, "backtrace_symbols: %s\n", std::strerror(errno));
        for (int i = 0; i < count; ++i) std::printf("%p\n", addresses[i]);
        std::fflush(stdout);
        return;
    }
    for (int i = 0; i < count; ++i) std::printf("%s\n", symbols[i]);
    std::fflush(stdout);
    std::free(symbols);
}

}  // namespace norvaso::common_code
