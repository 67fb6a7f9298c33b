#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A framed console notice: a caption, a one-line statement, body lines (may be absent) and a
// closing line of hyphens.
struct NVLoggingMessage {
    std::string caption;
    std::string mainPart;
    std::optional<std::vector<std::string>> bodies;
    std::string footer;

    // The notice of a known type (0 location permission pending, 2 dealloc validation off,
    // 3 a second AR view), or null for any other type.
    static std::shared_ptr<NVLoggingMessage> loggingMessageForType(unsigned long type);
};

// Prints framed notices to the console.
//
// Threads: sharedLoggingCore from any thread (made once); printing from any thread.
class NVLoggingCore {
  public:
    static NVLoggingCore& sharedLoggingCore();

    // Nothing at all for a null message (the handler does not run either). Otherwise each as
    // one console entry: "\n\n", " ", caption, main part, the body lines, then the handler,
    // then the footer and "\n\n".
    void logNicelyFormattedMessage(const NVLoggingMessage* message,
                                   const std::function<void()>& customHandler = nullptr);
    // The local time as "HH:mm:ss:SSS".
    std::string currentTimeAsString() const;

  private:
    NVLoggingCore() = default;
};
