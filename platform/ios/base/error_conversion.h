#pragma once

#include "platform/shims/foundation/platform_error.h"
#include "sdk/foundation/error.h"

// Platform errors made from the framework's errors: same domain and code, the message as the
// localized description (the only user-information entry).
struct CppErrorConversion {
    static norvaso::foundation::PlatformError fromCppError(norvaso::sdk::Error& error);
    static norvaso::foundation::PlatformError fromConstCppError(const norvaso::sdk::Error& error);
};
