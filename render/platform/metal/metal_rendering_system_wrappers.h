#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "render/platform/metal/metal_rendering_system.h"

namespace norvaso::sdk {

// The public face of a Metal rendering system, for hosts and plug-ins.
class MetalRenderingSystem {
public:
    explicit MetalRenderingSystem(apple::MetalRenderingSystemInternal& system) : system_(system) {}
    virtual ~MetalRenderingSystem() = default;

    // Whether the machine gives a default Metal device (the device is released at once).
    static bool isAvailable();

protected:
    apple::MetalRenderingSystemInternal& system_;
};

class InternalMetalRenderingSystem : public MetalRenderingSystem {
public:
    explicit InternalMetalRenderingSystem(apple::InternalMetalRenderingSystemInternal& system)
        : MetalRenderingSystem(system), internal_(system) {}

    void setPreferredFramesPerSecond(std::uint32_t fps) { internal_.setPreferredFramesPerSecond(fps); }
    std::shared_ptr<NVMetalView> getMetalView() { return internal_.getMetalView(); }
    void captureImage(std::function<void(const std::shared_ptr<uikit::UIImage>&)> handler) {
        internal_.captureImage(std::move(handler));
    }

private:
    apple::InternalMetalRenderingSystemInternal& internal_;
};

class ExternalMetalRenderingSystem : public MetalRenderingSystem {
public:
    explicit ExternalMetalRenderingSystem(apple::ExternalMetalRenderingSystemInternal& system)
        : MetalRenderingSystem(system), external_(system) {}

    std::function<void()> getExternalUpdateHandler() { return external_.getExternalUpdateHandler(); }
    std::function<void(const std::shared_ptr<metal::MTLRenderCommandEncoder>&)> getExternalDrawHandler() {
        return external_.getExternalDrawHandler();
    }

private:
    apple::ExternalMetalRenderingSystemInternal& external_;
};

}  // namespace norvaso::sdk
