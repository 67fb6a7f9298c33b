#pragma once

#include <cstddef>
#include <cstdint>

#include "engine3d/base/ref.h"

namespace gameplay {

// Pixels in memory: 8-bit RGB or RGBA, tightly packed, rows stored bottom row first (as OpenGL
// takes them from the first byte on).
//
// Threads: an image is used by one thread at a time.
class Image : public Ref {
  public:
    enum Format { RGB = 0, RGBA = 1 };

    // Decodes a PNG file (the name resolved as every engine file is). Grey images become RGB,
    // grey with alpha RGBA; images with a transparency chunk (grey, RGB or palette) become RGBA;
    // 16-bit samples are cut to 8 bits. Null for a file that does not open, is no PNG, is
    // truncated or corrupt, is wider or taller than 16,384 pixels, or would decode to more
    // bytes than the decode budget in force has left (then an error is logged).
    static Image* create(const char* path);

    // A width x height image of the format, with a copy of `data` when given (width x height x 3
    // or 4 bytes), else uninitialised. Null for another format or when the size overflows.
    static Image* create(unsigned int width, unsigned int height, Format format,
                         const unsigned char* data = nullptr);

    unsigned char* getData() const { return _data; }
    Format getFormat() const { return _format; }
    unsigned int getHeight() const { return _height; }
    unsigned int getWidth() const { return _width; }

    // Writes an 8-bit PNG of the image (the last stored row becomes the file's first). False
    // when the file cannot be created or written.
    bool writePNG(const char* path) const;

    // The largest side a decoded PNG may have.
    static constexpr std::uint32_t kMaxPngSide = 16384;

    // The bytes of decoded pixels one load may take (a model's textures come out of downloaded
    // archives, where a PNG of under a megabyte can decode to 800 MB). While a budget is alive,
    // each PNG decode takes width x height x channels bytes from it, checked from the header
    // before any pixel is decoded or allocated; a decode that does not fit is refused. Budgets
    // nest: the newest rules until it ends. Without one, decodes are not counted.
    class DecodeBudget {
      public:
        explicit DecodeBudget(std::size_t bytes);
        ~DecodeBudget();
        DecodeBudget(const DecodeBudget&) = delete;
        DecodeBudget& operator=(const DecodeBudget&) = delete;

        std::size_t remaining() const { return _remaining; }
        // Takes the bytes from the budget in force; false (nothing taken) when they do not fit.
        // True without a budget.
        static bool take(std::size_t bytes);
        // Null without one.
        static const DecodeBudget* current();

      private:
        std::size_t _remaining;
        DecodeBudget* _outer;
    };

  private:
    Image() = default;
    ~Image() override;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    unsigned char* _data = nullptr;
    Format _format = RGB;
    unsigned int _width = 0;
    unsigned int _height = 0;
};

}  // namespace gameplay
