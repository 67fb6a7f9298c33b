#include "sdk/foundation/network_error.h"

#include <utility>

namespace norvaso::common_code {

NetworkError::NetworkError(NetworkErrorCode code, const std::string& message,
                           std::unique_ptr<sdk::Error>&& underlyingError)
    : sdk::Error(code, kDomain, message, std::move(underlyingError), false) {}

}  // namespace norvaso::common_code
