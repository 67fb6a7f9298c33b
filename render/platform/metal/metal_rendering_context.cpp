#include "render/platform/metal/metal_rendering_context.h"

namespace norvaso::sdk {

MetalRenderingContext::MetalRenderingContext(
    std::shared_ptr<metal::MTLDevice> device, std::shared_ptr<metal::MTLCommandQueue> commandQueue,
    std::shared_ptr<metal::MTLRenderCommandEncoder> commandEncoder, metal::MTLPixelFormat pixelFormat)
    : device_(std::move(device)),
      commandQueue_(std::move(commandQueue)),
      commandEncoder_(std::move(commandEncoder)),
      pixelFormat_(pixelFormat) {}

MetalRenderingContext::~MetalRenderingContext() = default;

std::shared_ptr<metal::MTLDevice> MetalRenderingContext::getDevice() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_;
}

std::shared_ptr<metal::MTLCommandQueue> MetalRenderingContext::getCommandQueue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commandQueue_;
}

std::shared_ptr<metal::MTLRenderCommandEncoder> MetalRenderingContext::getRenderCommandEncoder() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commandEncoder_;
}

void MetalRenderingContext::setRenderCommandEncoder(
    std::shared_ptr<metal::MTLRenderCommandEncoder> encoder) {
    std::shared_ptr<metal::MTLRenderCommandEncoder> previous;
    std::lock_guard<std::mutex> lock(mutex_);
    previous = std::move(commandEncoder_);
    commandEncoder_ = std::move(encoder);
}

metal::MTLPixelFormat MetalRenderingContext::getPixelFormat() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pixelFormat_;
}

void MetalRenderingContext::setPixelFormat(metal::MTLPixelFormat format) {
    std::lock_guard<std::mutex> lock(mutex_);
    pixelFormat_ = format;
}

}  // namespace norvaso::sdk
