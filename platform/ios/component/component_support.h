#pragma once

// What the component needs of the platform layer's base that cannot share a source file with
// the rendering headers (they give the platform's resource manager class name to an alias).

#include <memory>

#include "platform/shims/foundation/platform_error.h"
#include "render/platform/system/apple_system_resources.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/logging_manager.h"

namespace norvaso::ios::component_support {

// The platform's system resource manager (named queues, Metal slots).
std::unique_ptr<render::AppleSystemResources> makeSystemResourceManager();
// The console writer of the logging manager on this platform.
std::unique_ptr<common_code::LoggingManagerConsoleWriter> makeConsoleWriter();
// A failed status carrying the converted platform error.
sdk::CallStatus convertNativeError(const foundation::PlatformError* error);

}  // namespace norvaso::ios::component_support
