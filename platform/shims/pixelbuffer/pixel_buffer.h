#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace norvaso::pixelbuffer {

// Pixel formats as four-character codes.
inline constexpr std::uint32_t kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange = 875704438;  // '420v'
inline constexpr std::uint32_t kCVPixelFormatType_420YpCbCr8BiPlanarFullRange = 875704422;   // '420f'
inline constexpr std::uint32_t kCVPixelFormatType_32BGRA = 1111970369;                       // 'BGRA'

using CVReturn = std::int32_t;
inline constexpr CVReturn kCVReturnSuccess = 0;
inline constexpr CVReturn kCVReturnError = -6660;
inline constexpr CVReturn kCVReturnInvalidArgument = -6661;
inline constexpr CVReturn kCVReturnInvalidPixelFormat = -6680;
inline constexpr CVReturn kCVReturnInvalidSize = -6681;
inline constexpr CVReturn kCVReturnPixelBufferNotOpenGLCompatible = -6683;

inline constexpr std::uint64_t kCVPixelBufferLock_ReadOnly = 1;

// A picture in memory of the bi-planar 4:2:0 formats: plane 0 holds luma (one byte per pixel),
// plane 1 interleaved Cb, Cr pairs at half width and height, rounded up; or of 32-bit BGRA:
// one plane (plane 0) of four bytes per pixel, B, G, R, A. Every row is padded
// to a multiple of 64 bytes and by at least 16 bytes more (unless made without padding), so a
// stride never equals a width and
// code that mixes them up reads the padding.
//
// The base address lock is a count, as the platform's is: locks nest, and an unlock without a
// lock fails. The planes can be read without a lock (as on the platform, where that is merely
// unsafe for buffers the GPU writes); tests read lockCount to see when a buffer was held.
//
// Threads: the lock count from any thread; the pixels are written by the producer before the
// buffer is handed on and only read afterwards.
class PixelBuffer {
  public:
    static constexpr std::size_t kMaximumDimension = 16384;

    // Null for another pixel format or a width or height outside 1..kMaximumDimension.
    static std::shared_ptr<PixelBuffer> create(std::uint32_t pixelFormat, std::size_t width,
                                               std::size_t height);
    // `paddedRows` false: rows exactly as wide as the plane (the platform gives such buffers
    // too, for widths it needs no padding for).
    static std::shared_ptr<PixelBuffer> create(std::uint32_t pixelFormat, std::size_t width,
                                               std::size_t height, bool paddedRows);
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    std::uint32_t pixelFormatType() const { return pixelFormat_; }
    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    std::size_t planeCount() const { return isBGRA() ? 1 : 2; }
    // Plane sizes in pixels of the plane (chroma: pairs); 0 for a plane that does not exist.
    std::size_t widthOfPlane(std::size_t plane) const;
    std::size_t heightOfPlane(std::size_t plane) const;
    std::size_t bytesPerRowOfPlane(std::size_t plane) const;
    std::size_t bytesPerPixelOfPlane(std::size_t plane) const {
        if (plane >= planeCount()) return 0;
        return isBGRA() ? 4 : (plane == 0 ? 1 : 2);
    }
    // Null for a plane that does not exist.
    std::uint8_t* baseAddressOfPlane(std::size_t plane);
    const std::uint8_t* baseAddressOfPlane(std::size_t plane) const;

    CVReturn lockBaseAddress(std::uint64_t flags);
    CVReturn unlockBaseAddress(std::uint64_t flags);
    int lockCount() const { return lockCount_.load(); }
    // Makes every later lock fail (a test of the paths that drop such a buffer).
    void setLockFailure(bool fail) { lockFailure_.store(fail); }

  private:
    PixelBuffer(std::uint32_t pixelFormat, std::size_t width, std::size_t height, bool paddedRows);
    bool isBGRA() const { return pixelFormat_ == kCVPixelFormatType_32BGRA; }

    const std::uint32_t pixelFormat_;
    const std::size_t width_;
    const std::size_t height_;
    std::size_t bytesPerRow_[2];
    std::size_t offset_[2];
    std::vector<std::uint8_t> storage_;
    std::atomic<int> lockCount_{0};
    std::atomic<bool> lockFailure_{false};
};

// Buffers of one format and size, made once and handed out again when every holder let go of
// them, so a steady stream of pictures allocates nothing.
//
// Threads: from any thread.
class PixelBufferPool {
  public:
    // `capacity` buffers at most are alive at once.
    PixelBufferPool(std::uint32_t pixelFormat, std::size_t width, std::size_t height,
                    std::size_t capacity);

    // A buffer nobody else holds, or null when all `capacity` are in use (or the format or
    // size is refused).
    std::shared_ptr<PixelBuffer> createPixelBuffer();
    std::uint32_t pixelFormat() const { return pixelFormat_; }
    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }

  private:
    const std::uint32_t pixelFormat_;
    const std::size_t width_;
    const std::size_t height_;
    const std::size_t capacity_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<PixelBuffer>> buffers_;
};

}  // namespace norvaso::pixelbuffer
