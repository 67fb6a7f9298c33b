#pragma once

#include <json/value.h>

#include <memory>
#include <string>

#include "sdk/foundation/error.h"

namespace norvaso::foundation {

// The platform's error value: a domain, an integer code, user information and the error that
// caused it, if any. The localized description lives in the user information under
// `PlatformError::kLocalizedDescriptionKey`.
class PlatformError {
  public:
    static constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";

    PlatformError() = default;
    PlatformError(std::string domain, long code, Json::Value userInfo = Json::Value(),
                  std::shared_ptr<const PlatformError> underlyingError = nullptr);

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    // An object (or null when there is none).
    const Json::Value& userInfo() const { return userInfo_; }
    const PlatformError* underlyingError() const { return underlyingError_.get(); }
    const std::shared_ptr<const PlatformError>& underlyingErrorHandle() const {
        return underlyingError_;
    }
    // The text under the description key; "" when absent or not a text.
    std::string localizedDescription() const;

  private:
    std::string domain_;
    long code_ = 0;
    Json::Value userInfo_;
    std::shared_ptr<const PlatformError> underlyingError_;
};

}  // namespace norvaso::foundation
