#include "render/platform/metal/metal_rendering_system_wrappers.h"

namespace norvaso::sdk {

bool MetalRenderingSystem::isAvailable() {
    return metal::MTLCreateSystemDefaultDevice() != nullptr;
}

}  // namespace norvaso::sdk
