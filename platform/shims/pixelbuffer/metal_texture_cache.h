#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/shims/metal/metal.h"
#include "platform/shims/pixelbuffer/pixel_buffer.h"

namespace norvaso::pixelbuffer {

// Makes Metal textures from the planes of pixel buffers for one device. On a device the
// texture shares the buffer's memory; here each is one copy of the plane (through its stride)
// into a texture the cache recycles: a texture let go (its handle reset) returns to the cache
// once nothing else holds it, and a flush makes it available to later planes of the same format
// and size.
//
// Threads: one thread at a time.
class MetalTextureCache {
  public:
    // Null without a device.
    static std::shared_ptr<MetalTextureCache> create(std::shared_ptr<metal::MTLDevice> device);

    // `width` x `height` pixels of plane `planeIndex` as a texture of `pixelFormat` (R8Unorm for
    // one byte per pixel, RG8Unorm for two). kCVReturnInvalidArgument for a size beyond the
    // plane, a plane that does not exist or a format whose pixel size is not the plane's.
    CVReturn createTextureFromImage(const PixelBuffer& buffer, metal::MTLPixelFormat pixelFormat, std::size_t width,
                                    std::size_t height, std::size_t planeIndex,
                                    std::shared_ptr<metal::MTLTexture>* texture);
    void flush();
    std::size_t texturesCreated() const { return created_; }
    const std::shared_ptr<metal::MTLDevice>& device() const { return device_; }

  private:
    explicit MetalTextureCache(std::shared_ptr<metal::MTLDevice> device) : device_(std::move(device)) {}
    struct Entry {
        std::shared_ptr<metal::MTLTexture> texture;
        bool available = false;
    };
    const std::shared_ptr<metal::MTLDevice> device_;
    std::mutex mutex_;
    std::vector<Entry> entries_;
    std::size_t created_ = 0;
};

}  // namespace norvaso::pixelbuffer
