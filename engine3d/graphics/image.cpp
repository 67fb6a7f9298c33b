#include "engine3d/graphics/image.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine3d/base/file_system.h"
#include "engine3d/base/logger.h"
#include "engine3d/base/stream.h"

namespace gameplay {

namespace {

// Ancillary chunks (text, ICC profiles) are not needed to decode pixels; a chunk larger than
// this is refused rather than buffered.
constexpr png_alloc_size_t kMaxPngChunkBytes = 8u << 20;
constexpr png_uint_32 kMaxPngCachedChunks = 1000;

// The engine writes no messages: libpng's errors end the decoding silently, its warnings are
// dropped.
[[noreturn]] void silentError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void silentWarning(png_structp, png_const_charp) {}

void readFromStream(png_structp png, png_bytep data, png_size_t length) {
    auto* stream = static_cast<Stream*>(png_get_io_ptr(png));
    if (stream->read(data, 1, length) != length) {
        png_error(png, "Error reading PNG.");
    }
}

// The decoder's state that must outlive a longjmp out of libpng: plain pointers only, freed by
// the caller whatever happened.
struct PngDecode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    unsigned char* pixels = nullptr;
    png_bytep* rows = nullptr;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
    bool overBudget = false;
};

Image::DecodeBudget* currentBudget = nullptr;

// Decodes into decode.pixels (rows bottom first); false on any decoder error or a colour
// layout other than 3 or 4 channels of 8 bits.
bool decodePng(Stream* stream, PngDecode& decode) {
    if (setjmp(png_jmpbuf(decode.png))) {
        return false;
    }
    png_set_user_limits(decode.png, Image::kMaxPngSide, Image::kMaxPngSide);
    png_set_chunk_malloc_max(decode.png, kMaxPngChunkBytes);
    png_set_chunk_cache_max(decode.png, kMaxPngCachedChunks);
    png_set_read_fn(decode.png, stream, readFromStream);
    png_set_sig_bytes(decode.png, 8);
    png_read_info(decode.png, decode.info);

    const int colorType = png_get_color_type(decode.png, decode.info);
    png_set_strip_16(decode.png);
    png_set_packing(decode.png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(decode.png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_expand_gray_1_2_4_to_8(decode.png);
        png_set_gray_to_rgb(decode.png);
    }
    // A transparency chunk becomes a real alpha channel, so the image says RGBA.
    if (png_get_valid(decode.png, decode.info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(decode.png);
    }
    png_set_interlace_handling(decode.png);
    png_read_update_info(decode.png, decode.info);

    decode.width = png_get_image_width(decode.png, decode.info);
    decode.height = png_get_image_height(decode.png, decode.info);
    decode.channels = png_get_channels(decode.png, decode.info);
    if ((decode.channels != 3 && decode.channels != 4) ||
        png_get_bit_depth(decode.png, decode.info) != 8) {
        return false;
    }
    const std::size_t stride = static_cast<std::size_t>(decode.width) * decode.channels;
    if (png_get_rowbytes(decode.png, decode.info) != stride) {
        return false;
    }
    if (!Image::DecodeBudget::take(stride * decode.height)) {
        decode.overBudget = true;
        return false;
    }
    decode.pixels = new (std::nothrow) unsigned char[stride * decode.height];
    decode.rows = new (std::nothrow) png_bytep[decode.height];
    if (decode.pixels == nullptr || decode.rows == nullptr) {
        return false;
    }
    // The file's last row lands first in memory: OpenGL reads the bottom row first.
    for (png_uint_32 row = 0; row < decode.height; ++row) {
        decode.rows[row] = decode.pixels + stride * (decode.height - 1 - row);
    }
    png_read_image(decode.png, decode.rows);
    png_read_end(decode.png, nullptr);
    return true;
}

bool encodePng(std::FILE* file, const Image& image) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, silentError, silentWarning);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    png_bytep* rows = nullptr;
    bool written = false;
    if (info != nullptr && !setjmp(png_jmpbuf(png))) {
        const int channels = image.getFormat() == Image::RGBA ? 4 : 3;
        png_init_io(png, file);
        png_set_IHDR(png, info, image.getWidth(), image.getHeight(), 8,
                     channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        rows = new png_bytep[image.getHeight()];
        const std::size_t stride = static_cast<std::size_t>(image.getWidth()) * channels;
        for (unsigned int row = 0; row < image.getHeight(); ++row) {
            rows[row] = image.getData() + stride * (image.getHeight() - 1 - row);
        }
        png_write_image(png, rows);
        png_write_end(png, info);
        written = true;
    }
    delete[] rows;
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return written;
}

}  // namespace

Image::DecodeBudget::DecodeBudget(std::size_t bytes) : _remaining(bytes), _outer(currentBudget) {
    currentBudget = this;
}

Image::DecodeBudget::~DecodeBudget() {
    currentBudget = _outer;
}

bool Image::DecodeBudget::take(std::size_t bytes) {
    if (currentBudget == nullptr) return true;
    if (bytes > currentBudget->_remaining) return false;
    currentBudget->_remaining -= bytes;
    return true;
}

const Image::DecodeBudget* Image::DecodeBudget::current() {
    return currentBudget;
}

Image::~Image() {
    delete[] _data;
}

Image* Image::create(const char* path) {
    const std::unique_ptr<Stream> stream(FileSystem::open(path));
    if (!stream) {
        return nullptr;
    }
    png_byte signature[8];
    if (stream->read(signature, 1, sizeof(signature)) != sizeof(signature) ||
        png_sig_cmp(signature, 0, sizeof(signature)) != 0) {
        return nullptr;
    }
    PngDecode decode;
    decode.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, silentError, silentWarning);
    if (decode.png == nullptr) {
        return nullptr;
    }
    decode.info = png_create_info_struct(decode.png);
    const bool decoded = decode.info != nullptr && decodePng(stream.get(), decode);
    png_destroy_read_struct(&decode.png, decode.info != nullptr ? &decode.info : nullptr, nullptr);
    delete[] decode.rows;
    if (!decoded) {
        delete[] decode.pixels;
        if (decode.overBudget) {
            Logger::log(Logger::LEVEL_ERROR,
                        "Image '%s' (%u x %u, %d channels) refused: it would decode to %zu bytes "
                        "and the load's decoded-texture budget has %zu left.",
                        path, static_cast<unsigned>(decode.width),
                        static_cast<unsigned>(decode.height), decode.channels,
                        static_cast<std::size_t>(decode.width) * decode.channels * decode.height,
                        DecodeBudget::current()->remaining());
        }
        return nullptr;
    }
    auto* image = new Image();
    image->_data = decode.pixels;
    image->_format = decode.channels == 4 ? RGBA : RGB;
    image->_width = decode.width;
    image->_height = decode.height;
    return image;
}

Image* Image::create(unsigned int width, unsigned int height, Format format,
                     const unsigned char* data) {
    if (format != RGB && format != RGBA) {
        return nullptr;
    }
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(width) * height * (format == RGBA ? 4u : 3u);
    if (bytes > SIZE_MAX / 2) {
        return nullptr;
    }
    auto* pixels = new (std::nothrow) unsigned char[static_cast<std::size_t>(bytes)];
    if (pixels == nullptr) {
        return nullptr;
    }
    if (data != nullptr && bytes != 0) {
        std::memcpy(pixels, data, static_cast<std::size_t>(bytes));
    }
    auto* image = new Image();
    image->_data = pixels;
    image->_format = format;
    image->_width = width;
    image->_height = height;
    return image;
}

bool Image::writePNG(const char* path) const {
    std::FILE* file = path != nullptr ? std::fopen(path, "wb") : nullptr;
    if (file == nullptr) {
        return false;
    }
    const bool written = encodePng(file, *this);
    return std::fclose(file) == 0 && written;
}

}  // namespace gameplay
