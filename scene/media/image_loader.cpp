#include "scene/media/image_loader.h"

#include <FreeImage.h>

#include <algorithm>
#include <atomic>
#include <limits>

#include "sdk/foundation/logger.h"

namespace norvaso::sdk_core {

namespace image_errors {

std::string formatNotSupported(const char* libraryName) {
    return std::string("Format (") + (libraryName != nullptr ? libraryName : "Unkown") +
           ") not supported";
}

std::string imageTooLarge(uint64_t width, uint64_t height) {
    return "Image too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
}

}  // namespace image_errors

namespace {

std::atomic<uint64_t> maxPixelsSetting{ImageSizeLimits().maxPixels};
std::atomic<uint64_t> maxSideSetting{ImageSizeLimits().maxSide};

// FreeImage's numbers of the four formats a world may use.
bool isAcceptedFormat(FREE_IMAGE_FORMAT format) {
    return format == FIF_BMP || format == FIF_JPEG || format == FIF_PNG || format == FIF_GIF;
}

struct MemoryStream {
    explicit MemoryStream(FIMEMORY* m) : memory(m) {}
    ~MemoryStream() {
        if (memory != nullptr) FreeImage_CloseMemory(memory);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    FIMEMORY* memory;
};

struct Bitmap {
    explicit Bitmap(FIBITMAP* b = nullptr) : bitmap(b) {}
    ~Bitmap() { reset(nullptr); }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    void reset(FIBITMAP* b) {
        if (bitmap != nullptr && bitmap != b) FreeImage_Unload(bitmap);
        bitmap = b;
    }
    FIBITMAP* bitmap;
};

uint32_t littleEndian16(const unsigned char* p) { return p[0] | (p[1] << 8); }
int64_t littleEndian32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}

struct DeclaredSize {
    bool known = false;
    uint64_t width = 0;
    uint64_t height = 0;
};

// A GIF's logical screen and its first frame, the larger side of each: the library may size the
// picture by either.
DeclaredSize gifHeaderSize(const unsigned char* data, size_t size) {
    DeclaredSize declared;
    if (size < 13) return declared;
    declared.known = true;
    declared.width = littleEndian16(data + 6);
    declared.height = littleEndian16(data + 8);
    size_t at = 13;
    if ((data[10] & 0x80) != 0) at += 3u * (2u << (data[10] & 0x07));
    while (at < size) {
        const unsigned char block = data[at];
        if (block == 0x2C) {
            if (at + 9 <= size) {
                declared.width = std::max<uint64_t>(declared.width, littleEndian16(data + at + 5));
                declared.height = std::max<uint64_t>(declared.height, littleEndian16(data + at + 7));
            }
            break;
        }
        if (block != 0x21 || at + 2 > size) break;
        at += 2;  // introducer and label, then the sub-blocks up to an empty one
        while (at < size && data[at] != 0) at += 1u + data[at];
        ++at;
    }
    return declared;
}

// A BMP's info header: a core header of 16-bit sides or a later one of 32-bit signed sides.
DeclaredSize bmpHeaderSize(const unsigned char* data, size_t size) {
    DeclaredSize declared;
    if (size < 26) return declared;
    const int64_t headerSize = littleEndian32(data + 14);
    declared.known = true;
    if (headerSize == 12) {
        declared.width = littleEndian16(data + 18);
        declared.height = littleEndian16(data + 20);
    } else {
        const int64_t w = littleEndian32(data + 18);
        const int64_t h = littleEndian32(data + 22);
        declared.width = static_cast<uint64_t>(w < 0 ? -w : w);
        declared.height = static_cast<uint64_t>(h < 0 ? -h : h);
    }
    return declared;
}

DeclaredSize declaredSize(FREE_IMAGE_FORMAT format, FIMEMORY* memory, const unsigned char* data,
                          size_t size) {
    if (FreeImage_FIFSupportsNoPixels(format)) {
        FreeImage_SeekMemory(memory, 0, SEEK_SET);
        Bitmap header(FreeImage_LoadFromMemory(format, memory, FIF_LOAD_NOPIXELS));
        DeclaredSize declared;
        if (header.bitmap != nullptr) {
            declared.known = true;
            declared.width = FreeImage_GetWidth(header.bitmap);
            declared.height = FreeImage_GetHeight(header.bitmap);
        }
        return declared;
    }
    if (format == FIF_GIF) return gifHeaderSize(data, size);
    if (format == FIF_BMP) return bmpHeaderSize(data, size);
    return DeclaredSize();
}

bool withinLimits(uint64_t width, uint64_t height) {
    const uint64_t side = maxSideSetting.load();
    const uint64_t pixels = maxPixelsSetting.load();
    return width <= side && height <= side && (height == 0 || width <= pixels / height);
}

}  // namespace

ImageSizeLimits imageSizeLimits() { return {maxPixelsSetting.load(), maxSideSetting.load()}; }

void setImageSizeLimits(const ImageSizeLimits& limits) {
    maxPixelsSetting.store(limits.maxPixels);
    maxSideSetting.store(limits.maxSide);
}

void FreeImageErrorHandler(int /*format*/, const char* /*message*/) {}

namespace {

void DLL_CALLCONV libraryMessage(FREE_IMAGE_FORMAT format, const char* message) {
    FreeImageErrorHandler(static_cast<int>(format), message);
}

}  // namespace

DecodedImage decodeImageData(const unsigned char* data, size_t size) {
    DecodedImage result;
    // The library takes a mutable pointer but only reads from a stream it did not allocate.
    MemoryStream stream(size > 0 && size <= std::numeric_limits<DWORD>::max()
                            ? FreeImage_OpenMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size))
                            : nullptr);
    if (stream.memory == nullptr) {
        result.error = image_errors::kUnableToOpenMemory;
        return result;
    }
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(stream.memory, 0);
    if (!isAcceptedFormat(format)) {
        result.error = image_errors::formatNotSupported(
            format == FIF_UNKNOWN ? nullptr : FreeImage_GetFormatFromFIF(format));
        return result;
    }
    const DeclaredSize declared = declaredSize(format, stream.memory, data, size);
    if (!declared.known) {
        result.error = image_errors::kBitmapNull;
        return result;
    }
    if (!withinLimits(declared.width, declared.height)) {
        result.error = image_errors::imageTooLarge(declared.width, declared.height);
        return result;
    }
    FreeImage_SeekMemory(stream.memory, 0, SEEK_SET);
    Bitmap decoded(FreeImage_LoadFromMemory(format, stream.memory, 0));
    if (decoded.bitmap == nullptr || !FreeImage_HasPixels(decoded.bitmap)) {
        result.error = image_errors::kBitmapNull;
        return result;
    }
    const uint32_t width = FreeImage_GetWidth(decoded.bitmap);
    const uint32_t height = FreeImage_GetHeight(decoded.bitmap);
    // The header may have understated the size the decoder then made.
    if (width == 0 || height == 0 || !withinLimits(width, height)) {
        result.error = width == 0 || height == 0 ? std::string(image_errors::kBitmapNull)
                                                 : image_errors::imageTooLarge(width, height);
        return result;
    }
    // 24- and 32-bit pictures (most photographs) go into the result in one pass; the rest are
    // converted to 32 bits by the library first.
    Bitmap converted;
    const unsigned bits = FreeImage_GetBPP(decoded.bitmap);
    const bool direct = FreeImage_GetImageType(decoded.bitmap) == FIT_BITMAP &&
                        (bits == 24 || bits == 32) && FreeImage_GetRedMask(decoded.bitmap) == FI_RGBA_RED_MASK;
    if (!direct) {
        converted.reset(FreeImage_ConvertTo32Bits(decoded.bitmap));
        if (converted.bitmap == nullptr) {
            // Types the direct conversion lacks (16-bit grey, ...) go through 8 bits per sample.
            Bitmap standard(FreeImage_ConvertToType(decoded.bitmap, FIT_BITMAP, TRUE));
            if (standard.bitmap != nullptr) converted.reset(FreeImage_ConvertTo32Bits(standard.bitmap));
        }
        decoded.reset(nullptr);
        if (converted.bitmap == nullptr || FreeImage_GetWidth(converted.bitmap) != width ||
            FreeImage_GetHeight(converted.bitmap) != height) {
            result.error = image_errors::kBitmapNull;
            return result;
        }
    }
    FIBITMAP* source = direct ? decoded.bitmap : converted.bitmap;
    const unsigned step = direct ? bits / 8 : 4;
    // The library keeps the bottom row first, each pixel in the machine's BGR(A) order: rows are
    // copied top first with red and blue exchanged.
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    result.pixels.resize(rowBytes * height);
    for (uint32_t row = 0; row < height; ++row) {
        const BYTE* in = FreeImage_GetScanLine(source, static_cast<int>(height - 1 - row));
        unsigned char* out = result.pixels.data() + rowBytes * row;
        if (step == 4) {
            for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
                out[0] = in[FI_RGBA_RED];
                out[1] = in[FI_RGBA_GREEN];
                out[2] = in[FI_RGBA_BLUE];
                out[3] = in[FI_RGBA_ALPHA];
            }
        } else {
            for (uint32_t x = 0; x < width; ++x, in += 3, out += 4) {
                out[0] = in[FI_RGBA_RED];
                out[1] = in[FI_RGBA_GREEN];
                out[2] = in[FI_RGBA_BLUE];
                out[3] = 0xFF;
            }
        }
    }
    result.width = width;
    result.height = height;
    return result;
}

ImageLoader::ImageLoader(ImageLoaderObserver& observer, ImageLoadingQueue& queue)
    : observer_(observer), queue_(queue) {
    FreeImage_SetOutputMessage(libraryMessage);
    running_ = true;
    startInternalThread(universal_sdk::QOS_CLASS_USER_INTERACTIVE);
}

ImageLoader::~ImageLoader() {
    stop();
    waitForInternalThreadToExit();
}

void ImageLoader::internalThreadEntry() {
    while (running_) {
        std::unique_ptr<ImageData> job = queue_.nextImage();
        if (!job) {
            running_ = false;
            return;
        }
        try {
            decode(*job);
        } catch (const std::exception& error) {
            // An allocation the machine refuses, or an observer that throws: that picture fails,
            // the loader goes on.
            common_code::Logger::log(common_code::LoggerLevelError, common_code::category::JS,
                                     "image loader: %s", error.what());
        }
    }
}

void ImageLoader::decode(const ImageData& job) {
    const std::vector<unsigned char>* bytes = job.bytes.get();
    DecodedImage image = bytes != nullptr ? decodeImageData(bytes->data(), bytes->size())
                                          : decodeImageData(nullptr, 0);
    if (!image.error.empty()) {
        observer_.imageLoaderFailedToLoadImageData(*this, job.objectId, image.error);
        return;
    }
    observer_.imageLoaderFinishedLoadingImageData(*this, job.objectId, image.width, image.height,
                                                  image.pixels.data(),
                                                  static_cast<unsigned>(image.pixels.size()), false);
}

ImageLoadingQueue::ImageLoadingQueue(ImageLoaderObserver& observer) {
    for (int i = 0; i < kLoaderCount; ++i) {
        loaders_.push_back(std::make_unique<ImageLoader>(observer, *this));
    }
}

ImageLoadingQueue::~ImageLoadingQueue() {
    setShuttingDown();
    for (auto& loader : loaders_) {
        loader->halt();
        {
            std::lock_guard lock(mutex_);
            wake_.notify_all();
        }
        loader->waitForExit();
        loader.reset();
    }
    std::lock_guard lock(mutex_);
    jobs_.clear();
}

void ImageLoadingQueue::addToQueue(long objectId, std::shared_ptr<std::vector<unsigned char>> bytes) {
    auto job = std::make_unique<ImageLoader::ImageData>();
    job->objectId = objectId;
    job->bytes = std::move(bytes);
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    wake_.notify_all();
}

std::unique_ptr<ImageLoader::ImageData> ImageLoadingQueue::nextImage() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (shuttingDown_) return nullptr;
        if (!jobs_.empty()) {
            std::unique_ptr<ImageLoader::ImageData> job = std::move(jobs_.front());
            jobs_.pop_front();
            return job;
        }
        wake_.wait(lock);
    }
}

void ImageLoadingQueue::setShuttingDown() {
    std::lock_guard lock(mutex_);
    shuttingDown_ = true;
    wake_.notify_all();
}

size_t ImageLoadingQueue::queuedCount() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

}  // namespace norvaso::sdk_core
