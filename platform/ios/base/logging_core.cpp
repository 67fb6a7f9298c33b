#include "platform/ios/base/logging_core.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/ios/base/console.h"

std::shared_ptr<NVLoggingMessage> NVLoggingMessage::loggingMessageForType(unsigned long type) {
    auto message = std::make_shared<NVLoggingMessage>();
    switch (type) {
        case 0:
            message->caption =
                "----------------- Norvaso SDK REQUIREMENT NOT FULFILLED -----------------";
            message->mainPart =
                "CoreLocation Authorization Status is not determined - All Quorvel World load "
                "requests are on hold!";
            message->bodies = std::vector<std::string>{
                "This problem occurs because you've called the method "
                "'loadQuorveleWorldFromURL:withRequiredFeatures:' with a feature that contains "
                "Geo Requirements."};
            message->bodies->push_back(
                "To resolve this problem, either accept the iOS location access prompt or make "
                "sure that the 'NSLocationWhenInUseUsageDescription' key is defined in your "
                "applications Info.plist.");
            message->bodies->push_back(
                "Set the key's value to e.g. 'Access to GPS information is needed to display "
                "POIs around your current location'.");
            message->footer = std::string(74, '-');
            return message;
        case 2:
            message->caption =
                "----------------- Norvaso SDK DEALLOC VALIDATION DISABLED -----------------";
            message->mainPart =
                "Calls to -dealloc are not monitored and your application might leak memory";
            message->footer = std::string(76, '-');
            return message;
        case 3:
            message->caption =
                "----------------- Norvaso SDK DETECTED MULTIPLE SDK ALLOCATIONS "
                "-----------------";
            message->mainPart =
                "A second object of type NVQuorvelView was created while the previous one was "
                "not deallocated.";
            message->bodies = std::vector<std::string>{
                "If this behaviour was not intended (multiple quorvel views at the same time), "
                "The NVQuorvelView didn't got a call to dealloc."};
            message->bodies->push_back(
                "There might be a strong reference to a NVQuorvelView objects captured in a "
                "block, e.g. in a NSNotificationCenter "
                "-addObserverForName:object:queue:usingBlock: method call.");
            message->footer = std::string(82, '-');
            return message;
        default:
            return nullptr;
    }
}

NVLoggingCore& NVLoggingCore::sharedLoggingCore() {
    static NVLoggingCore* const core = new NVLoggingCore();
    return *core;
}

void NVLoggingCore::logNicelyFormattedMessage(const NVLoggingMessage* message,
                                              const std::function<void()>& customHandler) {
    if (message == nullptr) return;
    using norvaso::ios::consoleLog;
    consoleLog("\n\n");
    consoleLog(" ");
    consoleLog(message->caption);
    consoleLog(message->mainPart);
    if (message->bodies) {
        for (const std::string& line : *message->bodies) consoleLog(line);
    }
    if (customHandler) customHandler();
    consoleLog(message->footer);
    consoleLog("\n\n");
}

std::string NVLoggingCore::currentTimeAsString() const {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long millis = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%03ld", local.tm_hour, local.tm_min,
                  local.tm_sec, millis);
    return text;
}
