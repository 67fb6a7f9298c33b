#include "platform/ios/base/console.h"

#include <cstdio>
#include <mutex>

namespace norvaso::ios {

namespace {
std::mutex consoleMutex;
std::function<void(const std::string&)>& sink() {
    static std::function<void(const std::string&)> current;
    return current;
}
}  // namespace

void consoleLog(const std::string& entry) {
    std::lock_guard<std::mutex> lock(consoleMutex);
    if (sink()) {
        sink()(entry);
        return;
    }
    std::fwrite(entry.data(), 1, entry.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void setConsoleSink(std::function<void(const std::string&)> sink_) {
    std::lock_guard<std::mutex> lock(consoleMutex);
    sink() = std::move(sink_);
}

}  // namespace norvaso::ios
