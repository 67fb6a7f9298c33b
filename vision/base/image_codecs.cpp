#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <new>
#include <optional>

#include "sdk/foundation/free_image_users.h"
#include "sdk/foundation/logger.h"
#include "vision/base/free_image_bitmap.h"
#include "vision/base/image.h"
#include "vision/base/image_header.h"
#include "vision/base/image_primitives.h"
#include "vision/base/regular_file.h"

namespace ostrel {

namespace free_image {

Bitmap fromLayer(const BaseLayer<unsigned char>& layer, bool colourOrder, bool topRowLast) {
    if (layer.width <= 0 || layer.height <= 0 || layer.data == nullptr) return nullptr;
    const int channels = layer.channels;
    const unsigned bitsPerPixel = channels == 3 ? 24 : channels == 4 ? 32 : 8;
    const int bytesPerPixel = static_cast<int>(bitsPerPixel / 8);
    Bitmap bitmap(FreeImage_Allocate(layer.width, layer.height, static_cast<int>(bitsPerPixel),
                                     FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
    if (!bitmap) return nullptr;
    if (bitsPerPixel == 8) {
        RGBQUAD* palette = FreeImage_GetPalette(bitmap.get());
        for (int i = 0; palette != nullptr && i < 256; ++i) {
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
            palette[i].rgbReserved = 0;
        }
    }
    const std::size_t width = static_cast<std::size_t>(layer.width);
    for (int y = 0; y < layer.height; ++y) {
        const unsigned char* in = layer.ptr(0, y);
        BYTE* out = FreeImage_GetScanLine(bitmap.get(), topRowLast ? layer.height - 1 - y : y);
        if (bytesPerPixel == 1) {
            // One byte per pixel: the first element of every pixel of the layer.
            for (std::size_t x = 0; x < width; ++x) out[x] = in[x * static_cast<std::size_t>(channels)];
            continue;
        }
        std::memcpy(out, in, width * static_cast<std::size_t>(bytesPerPixel));
        if (!colourOrder) continue;
        for (std::size_t x = 0; x < width; ++x) std::swap(out[x * bytesPerPixel], out[x * bytesPerPixel + 2]);
    }
    return bitmap;
}

}  // namespace free_image

namespace {

using free_image::Bitmap;
using free_image::Memory;
namespace logging = norvaso::common_code;

void makeEmpty(Image<unsigned char>& image) { image.resize(0, 0, nullptr, 0, FrameColorSpaceGreyscale); }

bool readable(FREE_IMAGE_FORMAT format) { return format == FIF_JPEG || format == FIF_PNG; }

std::uint32_t bigEndian16(const unsigned char* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::atomic<std::uint64_t> maxPixels{Image<unsigned char>::kDefaultMaxDecodedPixels};

// Deflate packs at most 1032 bytes into one.
constexpr std::uint64_t kDeflateRatio = 1032;
// A Huffman-coded JPEG needs at least a bit per 8 x 8 block, so 1024 pixels per byte is far
// beyond any real one.
constexpr std::uint64_t kJpegPixelsPerByte = 1024;

// The pixels a PNG's header chunk claims, or nothing when there is no header, it names no
// valid colour type or depth, or it claims more than the encoded bytes can hold: the filtered
// rows (a filter byte and the packed samples each) inflate from a deflate stream inside the
// file. Interlaced images have more rows than that, so the bound holds for them as well.
std::optional<std::uint64_t> pngPixels(const std::vector<unsigned char>& bytes) {
    if (bytes.size() < 26 || std::memcmp(&bytes[12], "IHDR", 4) != 0) return std::nullopt;
    const std::uint64_t width = bigEndian32(&bytes[16]), height = bigEndian32(&bytes[20]);
    const unsigned bitDepth = bytes[24], colourType = bytes[25];
    unsigned samples = 0;
    switch (colourType) {
        case 0: samples = 1; break;  // grey
        case 2: samples = 3; break;  // RGB
        case 3: samples = 1; break;  // palette indexes
        case 4: samples = 2; break;  // grey and alpha
        case 6: samples = 4; break;  // RGBA
        default: return std::nullopt;
    }
    if (width == 0 || height == 0 || bitDepth == 0 || bitDepth > 16) return std::nullopt;
    const std::uint64_t rowBytes = 1 + (width * bitDepth * samples + 7) / 8;
    if (rowBytes > bytes.size() * kDeflateRatio / height) return std::nullopt;
    return width * height;
}

// The pixels of a JPEG's frame header (the first start-of-frame marker before the scan data),
// or nothing when there is none or it claims more than the encoded bytes can hold. Asking the
// decoder instead would already allocate for the whole image in progressive mode.
std::optional<std::uint64_t> jpegPixels(const std::vector<unsigned char>& bytes) {
    std::size_t position = 2;  // after the start-of-image marker
    while (position + 4 <= bytes.size()) {
        if (bytes[position] != 0xff) return std::nullopt;
        const unsigned char marker = bytes[position + 1];
        if (marker == 0xff) {  // fill byte
            ++position;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {  // markers without a length
            position += 2;
            continue;
        }
        if (marker == 0xda || marker == 0xd9) return std::nullopt;  // scan or end before a frame
        const std::size_t length = bigEndian16(&bytes[position + 2]);
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (length < 7 || position + 9 > bytes.size()) return std::nullopt;
            const std::uint64_t pixels =
                std::uint64_t{bigEndian16(&bytes[position + 5])} * bigEndian16(&bytes[position + 7]);
            if (pixels > bytes.size() * kJpegPixelsPerByte) return std::nullopt;
            return pixels;
        }
        position += 2 + length;
    }
    return std::nullopt;
}

// Whether the image the bytes claim is one to decode: no more pixels than the encoded size can
// account for, nor than the setting allows. Checked before the decoder allocates anything.
bool plausibleSize(const std::vector<unsigned char>& bytes, FREE_IMAGE_FORMAT format) {
    const std::optional<std::uint64_t> pixels = format == FIF_PNG ? pngPixels(bytes) : jpegPixels(bytes);
    return pixels && *pixels <= maxPixels.load(std::memory_order_relaxed);
}

// The chunks of a PNG up to its end chunk each claim no more bytes than follow them. Decoders
// allocate a chunk's claimed length before they read its data.
bool pngChunksFit(const std::vector<unsigned char>& bytes) {
    std::size_t position = 8;  // after the signature (a file named .png may be shorter)
    while (position + 8 <= bytes.size()) {
        const std::uint32_t length = bigEndian32(&bytes[position]);
        if (length > bytes.size() - position - 8) return false;
        if (std::memcmp(&bytes[position + 4], "IEND", 4) == 0) return true;
        position += std::size_t{length} + 12;
    }
    return true;
}

// A bitmap in one of the depths an image takes (8-bit grey, 24 or 32 bits): `bitmap` itself, or
// a conversion of it held in `converted`; null when there is none.
FIBITMAP* standardDepth(FIBITMAP* bitmap, Bitmap& converted) {
    const auto convert = [&converted](FIBITMAP* source, FIBITMAP* (*conversion)(FIBITMAP*)) {
        converted.reset(conversion(source));
        return converted.get();
    };
    switch (FreeImage_GetImageType(bitmap)) {
        case FIT_UINT16: return convert(bitmap, FreeImage_ConvertTo8Bits);
        case FIT_RGB16: return convert(bitmap, FreeImage_ConvertTo24Bits);
        case FIT_RGBA16: return convert(bitmap, FreeImage_ConvertTo32Bits);
        case FIT_BITMAP: break;
        default: return nullptr;
    }
    const unsigned bits = FreeImage_GetBPP(bitmap);
    if (bits == 24 || bits == 32) return bitmap;
    if (bits > 8) return convert(bitmap, FreeImage_ConvertTo24Bits);
    FIBITMAP* eight = bits < 8 ? convert(bitmap, FreeImage_ConvertTo8Bits) : bitmap;
    if (eight == nullptr) return nullptr;
    switch (FreeImage_GetColorType(eight)) {
        case FIC_MINISBLACK: return eight;
        case FIC_MINISWHITE: {
            Bitmap grey(FreeImage_ConvertToGreyscale(eight));
            converted = std::move(grey);
            return converted.get();
        }
        default: {
            // Palette indices are no grey values: the palette's colours are taken instead.
            Bitmap colour(FreeImage_IsTransparent(eight) ? FreeImage_ConvertTo32Bits(eight) : FreeImage_ConvertTo24Bits(eight));
            converted = std::move(colour);
            return converted.get();
        }
    }
}

// Copies a bitmap into `image`, its scan lines in order or, with `topRowLast`, from the last.
void copyBitmap(FIBITMAP* bitmap, Image<unsigned char>& image, bool topRowLast) {
    Bitmap converted;
    FIBITMAP* standard = bitmap != nullptr && FreeImage_HasPixels(bitmap) ? standardDepth(bitmap, converted) : nullptr;
    const unsigned width = standard ? FreeImage_GetWidth(standard) : 0;
    const unsigned height = standard ? FreeImage_GetHeight(standard) : 0;
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX) {
        makeEmpty(image);
        return;
    }
    const unsigned bytesPerPixel = FreeImage_GetLine(standard) / width;
    const FrameColorSpace colorSpace = bytesPerPixel == 3   ? FrameColorSpaceRGB
                                       : bytesPerPixel == 4 ? FrameColorSpaceRGBA
                                                            : FrameColorSpaceGreyscale;
    const int pitch = static_cast<int>(FreeImage_GetPitch(standard));
    const int firstLine = topRowLast ? static_cast<int>(height) - 1 : 0;
    if (colorSpace == FrameColorSpaceGreyscale) {
        image.resize(static_cast<int>(width), static_cast<int>(height), FreeImage_GetScanLine(standard, firstLine),
                     topRowLast ? -pitch : pitch, colorSpace);
        return;
    }
    // Blue, green, red (, alpha) become red, green, blue (, alpha) on the way.
    image.resize(static_cast<int>(width), static_cast<int>(height), nullptr, 0, colorSpace);
    const std::size_t rowBytes = std::size_t{width} * bytesPerPixel;
    for (unsigned y = 0; y < height; ++y) {
        const BYTE* in = FreeImage_GetScanLine(standard, topRowLast ? static_cast<int>(height - 1 - y) : static_cast<int>(y));
        unsigned char* out = image.data + rowBytes * y;
        if (bytesPerPixel == 3) {
            for (std::size_t x = 0; x < rowBytes; x += 3) {
                out[x] = in[x + 2];
                out[x + 1] = in[x + 1];
                out[x + 2] = in[x];
            }
        } else {
            for (std::size_t x = 0; x < rowBytes; x += 4) {
                out[x] = in[x + 2];
                out[x + 1] = in[x + 1];
                out[x + 2] = in[x];
                out[x + 3] = in[x + 3];
            }
        }
    }
}

// The bitmap that JPEG encoding takes: 8 or 24 bits, top row last; alpha is dropped.
Bitmap forJpeg(Bitmap bitmap) {
    if (bitmap && FreeImage_GetBPP(bitmap.get()) == 32) bitmap.reset(FreeImage_ConvertTo24Bits(bitmap.get()));
    return bitmap;
}

// Decodes JPEG or PNG bytes into `image`; `format` receives what the bytes were taken for (by
// their signature, else by `name`). False, leaving `image` alone, when they are no JPEG or PNG,
// claim more than they can hold, or do not decode.
bool decode(const std::vector<unsigned char>& bytes, const char* name, int flags, Image<unsigned char>& image,
            FREE_IMAGE_FORMAT& format) {
    format = FIF_UNKNOWN;
    if (bytes.empty() || bytes.size() > UINT32_MAX) return false;
    // The library only reads through this view of the bytes.
    const Memory stream(FreeImage_OpenMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())));
    if (!stream) return false;
    format = FreeImage_GetFileTypeFromMemory(stream.get(), 0);
    if (format == FIF_UNKNOWN && name != nullptr) format = FreeImage_GetFIFFromFilename(name);
    if (!readable(format) || !FreeImage_FIFSupportsReading(format)) return false;
    if (format == FIF_PNG && !pngChunksFit(bytes)) return false;
    if (!plausibleSize(bytes, format)) return false;
    FreeImage_SeekMemory(stream.get(), 0, SEEK_SET);
    Bitmap bitmap(FreeImage_LoadFromMemory(format, stream.get(), flags));
    if (!bitmap) return false;
    copyBitmap(bitmap.get(), image, true);
    return true;
}

}  // namespace

void Image<unsigned char>::SwapRedBlue32(FIBITMAP* bitmap) {
    if (bitmap == nullptr || FreeImage_GetImageType(bitmap) != FIT_BITMAP) return;
    const unsigned bits = FreeImage_GetBPP(bitmap);
    if (bits < 24 || bits > 39 || !FreeImage_HasPixels(bitmap)) return;
    const unsigned bytesPerPixel = bits / 8, line = FreeImage_GetLine(bitmap);
    for (unsigned y = 0; y < FreeImage_GetHeight(bitmap); ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
        for (unsigned x = 0; x + bytesPerPixel <= line; x += bytesPerPixel) std::swap(row[x], row[x + 2]);
    }
}

void Image<unsigned char>::fromFreeImage(FIBITMAP* bitmap, Image& image) { copyBitmap(bitmap, image, false); }

std::optional<std::uint64_t> claimedImagePixels(const std::vector<unsigned char>& bytes) {
    static constexpr unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() >= sizeof kPng && std::memcmp(bytes.data(), kPng, sizeof kPng) == 0) return pngPixels(bytes);
    if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) return jpegPixels(bytes);
    return std::nullopt;
}

std::uint64_t Image<unsigned char>::maxDecodedPixels() { return maxPixels.load(std::memory_order_relaxed); }

void Image<unsigned char>::setMaxDecodedPixels(std::uint64_t pixels) {
    maxPixels.store(pixels, std::memory_order_relaxed);
}

void Image<unsigned char>::loadFromFile(const std::string& path, Image& image) {
    NORVASO_REQUIRE_FREE_IMAGE();
    try {
        std::vector<unsigned char> bytes;
        if (const int error = readWholeRegularFile(path, bytes); error != 0) {
            logging::Logger::log(logging::LoggerLevelWarning, logging::category::FileSystem, "Image '%s' not read: %s",
                                 path.c_str(), std::generic_category().message(error).c_str());
            makeEmpty(image);
            return;
        }
        FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
        if (!decode(bytes, path.c_str(), 0, image, format)) makeEmpty(image);
    } catch (const std::bad_alloc&) {
        // No memory for the file or its pixels: an image that cannot be decoded here.
        makeEmpty(image);
    }
}

void Image<unsigned char>::fromStream(const std::vector<unsigned char>& bytes, Image& image, bool greyscale) {
    NORVASO_REQUIRE_FREE_IMAGE();
    try {
        FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
        const bool decoded = decode(bytes, nullptr, greyscale ? JPEG_GREYSCALE : 0, image, format);
        // A JPEG or PNG that fails to decode leaves the image as it was.
        if (!decoded && !readable(format)) makeEmpty(image);
    } catch (const std::bad_alloc&) {
        // No memory for the pixels: an image that cannot be decoded here.
        makeEmpty(image);
    }
}

void Image<unsigned char>::saveToFile(const std::string& path, const BaseLayer<unsigned char>& image) {
    NORVASO_REQUIRE_FREE_IMAGE();
    const Bitmap bitmap = forJpeg(free_image::fromLayer(image, true, true));
    if (!bitmap) return;
    FreeImage_Save(FIF_JPEG, bitmap.get(), path.c_str(), 0);
}

void Image<unsigned char>::toStream(std::vector<unsigned char>& bytes, const BaseLayer<unsigned char>& image) {
    NORVASO_REQUIRE_FREE_IMAGE();
    bytes.clear();
    const Bitmap bitmap = forJpeg(free_image::fromLayer(image, true, true));
    if (!bitmap) return;
    const Memory stream(FreeImage_OpenMemory());
    if (!stream || !FreeImage_SaveToMemory(FIF_JPEG, bitmap.get(), stream.get(), 0)) return;
    BYTE* encoded = nullptr;
    DWORD length = 0;
    if (FreeImage_AcquireMemory(stream.get(), &encoded, &length) && encoded != nullptr)
        bytes.assign(encoded, encoded + length);
}

void Image<unsigned char>::convertToGreyscale(const BaseLayer<unsigned char>& source, Image& destination) {
    if (destination.data == source.data && source.width > 0 && source.height > 0) {
        // Reshaping the destination would free or overwrite the pixels still to be read.
        Image converted;
        convertToGreyscale(source, converted);
        destination = converted;
        return;
    }
    const int width = source.width, height = source.height;
    if (width < 0 || height < 0 || (source.data == nullptr && width > 0 && height > 0)) {
        makeEmpty(destination);
        return;
    }
    destination.resize(width, height, nullptr, 0, FrameColorSpaceGreyscale);
    if (width == 0 || height == 0) return;
    if (source.colorSpace == FrameColorSpaceRGB || source.colorSpace == FrameColorSpaceRGBA) {
        const auto convert = source.colorSpace == FrameColorSpaceRGB ? ir_rgb2grayscale : ir_rgba2grayscale;
        if (source.stride == width) {
            convert(destination.data, source.data, width * height);
        } else {
            for (int y = 0; y < height; ++y) convert(destination.ptr(0, y), source.ptr(0, y), width);
        }
        return;
    }
    NORVASO_REQUIRE_FREE_IMAGE();
    const Bitmap bitmap = free_image::fromLayer(source, true, false);
    const Bitmap grey(bitmap ? FreeImage_ConvertToGreyscale(bitmap.get()) : nullptr);
    fromFreeImage(grey.get(), destination);
}

void Image<unsigned char>::extractTransparency(const BaseLayer<unsigned char>& source, Image& destination) {
    if (source.channels != 4) {
        makeEmpty(destination);
        return;
    }
    NORVASO_REQUIRE_FREE_IMAGE();
    const Bitmap bitmap = free_image::fromLayer(source, true, false);
    if (!bitmap || !FreeImage_IsTransparent(bitmap.get())) return;
    const Bitmap alpha(FreeImage_GetChannel(bitmap.get(), FICC_ALPHA));
    fromFreeImage(alpha.get(), destination);
}

void Image<unsigned char>::extractTransparencyWhite(const Image& source, Image& destination) {
    if (destination.data == source.data && source.width > 0 && source.height > 0) {
        Image mask;
        extractTransparencyWhite(source, mask);
        destination = mask;
        return;
    }
    destination.resize(source.width, source.height, nullptr, 0, FrameColorSpaceGreyscale);
    std::memset(destination.data, 255, static_cast<std::size_t>(source.width) * source.height);
    const int right = source.width - 1, bottom = source.height - 1;
    ir_floodFill(0, 0, source, destination);
    ir_floodFill(0, bottom, source, destination);
    ir_floodFill(right, 0, source, destination);
    ir_floodFill(right, bottom, source, destination);
}

}  // namespace ostrel
