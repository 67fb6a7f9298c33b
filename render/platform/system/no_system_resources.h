#pragma once

#include <memory>
#include <optional>

#include "render/platform/system/apple_system_resources.h"

namespace norvaso::render {

// For tests and benchmarks: a platform with no queue registry and no Metal device, where the
// rendering systems make their own render queue and store nothing.
class NoSystemResources : public AppleSystemResources {
  public:
    std::shared_ptr<NVACSGCDQueueManager> getGCDQueueManager() const override { return nullptr; }
    MetalHandle getMetalDevice() const override { return nullptr; }
    void setMetalDevice(MetalHandle) override {}
    MetalHandle getMetalCommandQueue() const override { return nullptr; }
    std::optional<unsigned long> getMetalPixelFormat() const override { return std::nullopt; }
    void setMetalPixelFormat(unsigned long) override {}
};

}  // namespace norvaso::render
