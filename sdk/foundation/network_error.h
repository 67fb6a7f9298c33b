#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sdk/foundation/error.h"

namespace norvaso::common_code {

enum NetworkErrorCode : std::int32_t {
    // A transfer failed (refused, unresolved, timed out, TLS verification, ...); the underlying
    // error carries libcurl's result code and text.
    NetworkErrorCodeRequestFailed = 1002,
};

// The error network sessions hand to error handlers; always in "com.norvaso.network". Logs
// itself when built.
class NetworkError : public sdk::Error {
public:
    static constexpr const char* kDomain = "com.norvaso.network";

    NetworkError(NetworkErrorCode code, const std::string& message,
                 std::unique_ptr<sdk::Error>&& underlyingError);
};

}  // namespace norvaso::common_code
