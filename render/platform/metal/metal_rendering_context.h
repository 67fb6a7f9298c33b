#pragma once

#include <memory>
#include <mutex>

#include "platform/shims/metal/metal.h"
#include "render/platform/rendering/rendering_context.h"

namespace norvaso::sdk {

// The Metal objects of one rendering system: the device, the command queue, the render command
// encoder of the frame being drawn (null until the first frame, kept until the next replaces it)
// and the drawable pixel format.
//
// Threads: the render loop stores the encoder and reads the rest on the render queue while the
// host's thread may set the pixel format (when it asks for the view); each field is read and
// written under the context's lock.
class MetalRenderingContext : public RenderingContext {
public:
    MetalRenderingContext(std::shared_ptr<metal::MTLDevice> device,
                          std::shared_ptr<metal::MTLCommandQueue> commandQueue,
                          std::shared_ptr<metal::MTLRenderCommandEncoder> commandEncoder,
                          metal::MTLPixelFormat pixelFormat);
    ~MetalRenderingContext() override;

    std::shared_ptr<metal::MTLDevice> getDevice() const;
    std::shared_ptr<metal::MTLCommandQueue> getCommandQueue() const;
    std::shared_ptr<metal::MTLRenderCommandEncoder> getRenderCommandEncoder() const;
    void setRenderCommandEncoder(std::shared_ptr<metal::MTLRenderCommandEncoder> encoder);
    metal::MTLPixelFormat getPixelFormat() const;
    void setPixelFormat(metal::MTLPixelFormat format);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<metal::MTLDevice> device_;
    std::shared_ptr<metal::MTLCommandQueue> commandQueue_;
    std::shared_ptr<metal::MTLRenderCommandEncoder> commandEncoder_;
    metal::MTLPixelFormat pixelFormat_;
};

}  // namespace norvaso::sdk
