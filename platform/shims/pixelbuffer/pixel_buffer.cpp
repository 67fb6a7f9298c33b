#include "platform/shims/pixelbuffer/pixel_buffer.h"

namespace norvaso::pixelbuffer {
namespace {

std::size_t paddedRow(std::size_t bytes) { return (bytes + 16 + 63) / 64 * 64; }

}  // namespace

std::shared_ptr<PixelBuffer> PixelBuffer::create(std::uint32_t pixelFormat, std::size_t width,
                                                 std::size_t height) {
    return create(pixelFormat, width, height, true);
}

std::shared_ptr<PixelBuffer> PixelBuffer::create(std::uint32_t pixelFormat, std::size_t width,
                                                 std::size_t height, bool paddedRows) {
    if (pixelFormat != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange &&
        pixelFormat != kCVPixelFormatType_420YpCbCr8BiPlanarFullRange &&
        pixelFormat != kCVPixelFormatType_32BGRA) {
        return nullptr;
    }
    if (width == 0 || height == 0 || width > kMaximumDimension || height > kMaximumDimension) {
        return nullptr;
    }
    return std::shared_ptr<PixelBuffer>(new PixelBuffer(pixelFormat, width, height, paddedRows));
}

PixelBuffer::PixelBuffer(std::uint32_t pixelFormat, std::size_t width, std::size_t height,
                         bool paddedRows)
    : pixelFormat_(pixelFormat), width_(width), height_(height) {
    if (isBGRA()) {
        bytesPerRow_[0] = paddedRows ? paddedRow(width * 4) : width * 4;
        bytesPerRow_[1] = 0;
        offset_[0] = 0;
        offset_[1] = bytesPerRow_[0] * height;
        storage_.assign(offset_[1], 0);
        return;
    }
    bytesPerRow_[0] = paddedRows ? paddedRow(width) : width;
    bytesPerRow_[1] = paddedRows ? paddedRow(widthOfPlane(1) * 2) : widthOfPlane(1) * 2;
    offset_[0] = 0;
    offset_[1] = bytesPerRow_[0] * height;
    storage_.assign(offset_[1] + bytesPerRow_[1] * heightOfPlane(1), 0);
}

std::size_t PixelBuffer::widthOfPlane(std::size_t plane) const {
    if (plane >= planeCount()) return 0;
    if (plane == 0) return width_;
    if (plane == 1) return (width_ + 1) / 2;
    return 0;
}

std::size_t PixelBuffer::heightOfPlane(std::size_t plane) const {
    if (plane >= planeCount()) return 0;
    if (plane == 0) return height_;
    if (plane == 1) return (height_ + 1) / 2;
    return 0;
}

std::size_t PixelBuffer::bytesPerRowOfPlane(std::size_t plane) const {
    return plane < planeCount() ? bytesPerRow_[plane] : 0;
}

std::uint8_t* PixelBuffer::baseAddressOfPlane(std::size_t plane) {
    return plane < planeCount() ? storage_.data() + offset_[plane] : nullptr;
}

const std::uint8_t* PixelBuffer::baseAddressOfPlane(std::size_t plane) const {
    return plane < planeCount() ? storage_.data() + offset_[plane] : nullptr;
}

CVReturn PixelBuffer::lockBaseAddress(std::uint64_t) {
    if (lockFailure_.load()) return kCVReturnError;
    lockCount_.fetch_add(1);
    return kCVReturnSuccess;
}

CVReturn PixelBuffer::unlockBaseAddress(std::uint64_t) {
    int count = lockCount_.load();
    while (count > 0) {
        if (lockCount_.compare_exchange_weak(count, count - 1)) return kCVReturnSuccess;
    }
    return kCVReturnError;
}

PixelBufferPool::PixelBufferPool(std::uint32_t pixelFormat, std::size_t width, std::size_t height,
                                 std::size_t capacity)
    : pixelFormat_(pixelFormat), width_(width), height_(height), capacity_(capacity) {}

std::shared_ptr<PixelBuffer> PixelBufferPool::createPixelBuffer() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& buffer : buffers_) {
        // Only the pool holds it: nobody can hand it on any more.
        if (buffer.use_count() == 1) {
            buffer->setLockFailure(false);
            return buffer;
        }
    }
    if (buffers_.size() >= capacity_) return nullptr;
    auto buffer = PixelBuffer::create(pixelFormat_, width_, height_);
    if (buffer) buffers_.push_back(buffer);
    return buffer;
}

}  // namespace norvaso::pixelbuffer
