#include "sdk/runtime/universal_console_writer.h"

#include <cstdio>

namespace norvaso::sdk {

void UniversalConsoleWriter::writeMessageToConsole(int level, const std::string& message) {
    if (!loggingEnabled_.load()) return;
    // One write per line, so lines from several threads do not interleave.
    const std::string line =
        "NorvasoSDK (level '" + std::to_string(level) + "')| " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace norvaso::sdk
