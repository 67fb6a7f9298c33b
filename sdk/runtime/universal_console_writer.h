#pragma once

#include <atomic>
#include <string>

#include "sdk/foundation/logging_manager.h"

namespace norvaso::sdk {

// The universal component's console: standard output, once the host switches it on.
class UniversalConsoleWriter : public common_code::LoggingManagerConsoleWriter {
public:
    // Writes "NorvasoSDK (level '<level>')| <message>" and a line feed while enabled.
    void writeMessageToConsole(int level, const std::string& message) override;
    void setLoggingEnabled(bool enabled) { loggingEnabled_.store(enabled); }

private:
    std::atomic<bool> loggingEnabled_{false};
};

}  // namespace norvaso::sdk
