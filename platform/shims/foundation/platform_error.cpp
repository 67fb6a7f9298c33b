#include "platform/shims/foundation/platform_error.h"

namespace norvaso::foundation {

PlatformError::PlatformError(std::string domain, long code, Json::Value userInfo,
                             std::shared_ptr<const PlatformError> underlyingError)
    : domain_(std::move(domain)),
      code_(code),
      userInfo_(std::move(userInfo)),
      underlyingError_(std::move(underlyingError)) {}

std::string PlatformError::localizedDescription() const {
    if (!userInfo_.isObject()) return {};
    const Json::Value& text = userInfo_[kLocalizedDescriptionKey];
    return text.isString() ? text.asString() : std::string();
}

}  // namespace norvaso::foundation
