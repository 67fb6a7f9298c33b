#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sdk/foundation/free_image_users.h"
#include "sdk/foundation/thread.h"

namespace norvaso::sdk_core {

class ImageLoader;
class ImageLoadingQueue;

// The fixed texts a failed decode reports (the size refusal adds the declared size).
namespace image_errors {
inline constexpr const char* kUnableToOpenMemory = "Unable to open memory. Corrupted image data.";
inline constexpr const char* kBitmapNull = "LoadFromMemory failed. Bitmap nullptr";
// "Format (" + the library's name of the format ("Unkown" when it has none) + ") not supported".
std::string formatNotSupported(const char* libraryName);
// "Image too large (<w> x <h>)".
std::string imageTooLarge(uint64_t width, uint64_t height);
}  // namespace image_errors

// Pictures come from outside: a few bytes may claim any size. Whatever declares more pixels or a
// longer side than these bounds is refused before anything is allocated for it.
struct ImageSizeLimits {
    uint64_t maxPixels = 64ull * 1000 * 1000;
    uint64_t maxSide = 16384;
};
ImageSizeLimits imageSizeLimits();
void setImageSizeLimits(const ImageSizeLimits& limits);

// Leaves the bytes of a new buffer unset: every byte of a picture is written once by the decode,
// and clearing megabytes first would be a pass of its own.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) {}
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using PixelBuffer = std::vector<unsigned char, UninitializedAllocator<unsigned char>>;

// One decoded picture: width x height pixels, rows from the top, bytes red, green, blue, alpha;
// or, when `error` is not empty, why there is none.
struct DecodedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    PixelBuffer pixels;
    std::string error;
};

// Decodes BMP, JPEG, PNG or GIF (its first frame) bytes. The caller counts itself as a user
// of the image library (FreeImageScope) while it calls this.
DecodedImage decodeImageData(const unsigned char* data, size_t size);

// Installed as the image library's message output: the library's complaints about a broken file
// are outside input and are neither shown nor logged.
void FreeImageErrorHandler(int format, const char* message);

// Where the loaders deliver their results.
class ImageLoaderObserver {
public:
    virtual ~ImageLoaderObserver() = default;
    // `pixels` live only for the call; `unpremultiply` is always false from the decoder.
    virtual void imageLoaderFinishedLoadingImageData(ImageLoader& loader, long objectId,
                                                     unsigned width, unsigned height,
                                                     const void* pixels, unsigned byteCount,
                                                     bool unpremultiply) = 0;
    virtual void imageLoaderFailedToLoadImageData(ImageLoader& loader, long objectId,
                                                  const std::string& message) = 0;
};

// One decoder thread: takes the queue's oldest job, decodes it without any scene lock and hands
// the result to the observer.
class ImageLoader : public universal_sdk::Thread {
public:
    // One queued job: the object and the downloaded bytes, shared with the resource manager's
    // memory cache and never changed.
    struct ImageData {
        long objectId = 0;
        std::shared_ptr<std::vector<unsigned char>> bytes;
    };

    ImageLoader(ImageLoaderObserver& observer, ImageLoadingQueue& queue);
    ~ImageLoader() override;

    // Clears the running flag; the owner then wakes the queue and waits for the thread.
    void halt() { stop(); }
    void waitForExit() { waitForInternalThreadToExit(); }

protected:
    void internalThreadEntry() override;

private:
    void decode(const ImageData& job);

    common_code::FreeImageScope library_;
    ImageLoaderObserver& observer_;
    ImageLoadingQueue& queue_;
};

// The jobs waiting for a decoder and the five decoder threads that take them in arrival order.
class ImageLoadingQueue {
public:
    static constexpr int kLoaderCount = 5;

    explicit ImageLoadingQueue(ImageLoaderObserver& observer);
    // Stops taking jobs, lets each loader finish the decode it is in, waits for all of them and
    // drops the jobs still queued, without callbacks. The caller must not hold a lock that the
    // observer takes.
    ~ImageLoadingQueue();
    ImageLoadingQueue(const ImageLoadingQueue&) = delete;
    ImageLoadingQueue& operator=(const ImageLoadingQueue&) = delete;

    void addToQueue(long objectId, std::shared_ptr<std::vector<unsigned char>> bytes);
    // Blocks until a job is queued; null once the queue shuts down.
    std::unique_ptr<ImageLoader::ImageData> nextImage();
    void setShuttingDown();
    size_t queuedCount() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::list<std::unique_ptr<ImageLoader::ImageData>> jobs_;
    std::list<std::unique_ptr<ImageLoader>> loaders_;
    bool shuttingDown_ = false;
};

}  // namespace norvaso::sdk_core
