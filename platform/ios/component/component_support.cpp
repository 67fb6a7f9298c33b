#include "platform/ios/component/component_support.h"

#include "platform/ios/base/type_converter.h"

namespace norvaso::ios::component_support {

std::unique_ptr<render::AppleSystemResources> makeSystemResourceManager() {
    return std::make_unique<apple::AppleSystemResourceManager>();
}

std::unique_ptr<common_code::LoggingManagerConsoleWriter> makeConsoleWriter() {
    return std::make_unique<apple::AppleConsoleWriter>();
}

sdk::CallStatus convertNativeError(const foundation::PlatformError* error) {
    return iOSTypeConverter::convertNativeError(error);
}

}  // namespace norvaso::ios::component_support
