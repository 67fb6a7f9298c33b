#pragma once

#include <memory>
#include <string>

#include "scene/core/platform_callbacks.h"

class NVQuorvelManager;

namespace norvaso::ios_sdk {

// The platform callbacks of one AR view manager: they reach the manager weakly, so that they
// never keep it alive and go nowhere once it is going.
std::unique_ptr<sdk_core::IPlatformCallbacks> makeiOSCallbackInterface(NVQuorvelManager& manager);

// Reads the launch settings of the application bundle at `bundlePath` (empty: none) into the
// manager's engine and configuration.
void processInfoDictionaryForQuorvelManager(NVQuorvelManager& manager, const std::string& bundlePath);

}  // namespace norvaso::ios_sdk
