#pragma once

#include <FreeImage.h>

#include <memory>

#include "vision/base/layer.h"

// Owning handles and the bitmap conversions shared by the image codecs and image scaling.
namespace ostrel::free_image {

struct BitmapDeleter {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

struct MemoryDeleter {
    void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};
using Memory = std::unique_ptr<FIMEMORY, MemoryDeleter>;

// Ends the process when nobody holds the image library's initialisation.
#define NORVASO_REQUIRE_FREE_IMAGE() \
    norvaso::common_code::TerminateIfFreeImageNotInitialized(__FILE__, __LINE__, __func__)

// A bitmap of the layer's pixels: 24 bits per pixel for 3 channels, 32 for 4, 8 (grey palette)
// otherwise; layer row r becomes bitmap scan line r, or with `topRowLast` the line counted from
// the end (the library's picture order). With `colourOrder` the colour channels are put in the
// bitmap's blue, green, red order. Null for an empty layer or when the library cannot allocate.
Bitmap fromLayer(const BaseLayer<unsigned char>& layer, bool colourOrder, bool topRowLast);

}  // namespace ostrel::free_image
