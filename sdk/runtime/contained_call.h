#pragma once

#include <exception>

#include "sdk/foundation/logger.h"

namespace norvaso::universal_sdk {

// Runs `call` where no exception may leave: code called back on a thread the platform owns
// (camera frames, sensor events, start and stop completions). An exception is logged at level
// ERROR with `what` naming the call, and dropped.
template <typename Call>
void runContained(const char* what, Call&& call) noexcept {
    try {
        call();
    } catch (const std::exception& exception) {
        common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Services,
                                 "%s threw: %s", what, exception.what());
    } catch (...) {
        common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Services,
                                 "%s threw a non-standard exception", what);
    }
}

}  // namespace norvaso::universal_sdk
