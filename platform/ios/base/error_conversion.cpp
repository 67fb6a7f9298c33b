#include "platform/ios/base/error_conversion.h"

using norvaso::foundation::PlatformError;

PlatformError CppErrorConversion::fromCppError(norvaso::sdk::Error& error) {
    return fromConstCppError(error);
}

PlatformError CppErrorConversion::fromConstCppError(const norvaso::sdk::Error& error) {
    Json::Value userInfo(Json::objectValue);
    userInfo[PlatformError::kLocalizedDescriptionKey] = error.getMessage();
    return PlatformError(error.getDomain(), error.getCode(), std::move(userInfo));
}
