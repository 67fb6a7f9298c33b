#include "render/platform/system/apple_system_resources.h"

namespace norvaso::render {

AppleSystemResources::~AppleSystemResources() = default;

}  // namespace norvaso::render
