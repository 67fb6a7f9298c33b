#pragma once

#include <memory>
#include <optional>

class NVACSGCDQueueManager;

namespace norvaso::render {

// The system resources the platform's rendering systems take from the platform component: the
// registry of named queues (the render queue is made through it) and the Metal device, command
// queue and pixel format, which are only stored on this platform (no Metal here).
class AppleSystemResources {
  public:
    // A Metal object, held opaquely.
    using MetalHandle = std::shared_ptr<void>;

    virtual ~AppleSystemResources();
    virtual std::shared_ptr<NVACSGCDQueueManager> getGCDQueueManager() const = 0;
    virtual MetalHandle getMetalDevice() const = 0;
    virtual void setMetalDevice(MetalHandle device) = 0;
    virtual MetalHandle getMetalCommandQueue() const = 0;
    virtual std::optional<unsigned long> getMetalPixelFormat() const = 0;
    virtual void setMetalPixelFormat(unsigned long format) = 0;
};

}  // namespace norvaso::render
