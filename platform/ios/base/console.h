#pragma once

#include <functional>
#include <string>

namespace norvaso::ios {

// The platform console: each call is one log entry, written to standard error. Tests replace
// the sink to read what was written; an empty sink restores standard error.
//
// Threads: from any thread; entries are never interleaved.
void consoleLog(const std::string& entry);
void setConsoleSink(std::function<void(const std::string&)> sink);

}  // namespace norvaso::ios
