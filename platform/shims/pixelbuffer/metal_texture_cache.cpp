#include "platform/shims/pixelbuffer/metal_texture_cache.h"

namespace norvaso::pixelbuffer {

std::shared_ptr<MetalTextureCache> MetalTextureCache::create(std::shared_ptr<metal::MTLDevice> device) {
    if (!device) return nullptr;
    return std::shared_ptr<MetalTextureCache>(new MetalTextureCache(std::move(device)));
}

CVReturn MetalTextureCache::createTextureFromImage(const PixelBuffer& buffer, metal::MTLPixelFormat pixelFormat,
                                                   std::size_t width, std::size_t height, std::size_t planeIndex,
                                                   std::shared_ptr<metal::MTLTexture>* texture) {
    if (!texture) return kCVReturnInvalidArgument;
    texture->reset();
    if (planeIndex >= buffer.planeCount() || width == 0 || height == 0 || width > buffer.widthOfPlane(planeIndex) ||
        height > buffer.heightOfPlane(planeIndex) ||
        metal::bytesPerPixel(pixelFormat) != buffer.bytesPerPixelOfPlane(planeIndex)) {
        return kCVReturnInvalidArgument;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<metal::MTLTexture> made;
    for (Entry& entry : entries_) {
        if (entry.available && entry.texture.use_count() == 1 && entry.texture->pixelFormat() == pixelFormat &&
            entry.texture->width() == width && entry.texture->height() == height) {
            entry.available = false;
            made = entry.texture;
            break;
        }
    }
    if (!made) {
        made = device_->newTextureWithDescriptor(
            metal::MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(pixelFormat, width, height, false));
        if (!made) return kCVReturnInvalidArgument;
        entries_.push_back({made, false});
        ++created_;
    }
    made->replaceRegion(metal::MTLRegion{{0, 0, 0}, {width, height, 1}}, 0, buffer.baseAddressOfPlane(planeIndex),
                        buffer.bytesPerRowOfPlane(planeIndex));
    *texture = std::move(made);
    return kCVReturnSuccess;
}

void MetalTextureCache::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry& entry : entries_) {
        if (entry.texture.use_count() == 1) entry.available = true;
    }
}

}  // namespace norvaso::pixelbuffer
