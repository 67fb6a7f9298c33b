#pragma once

// Private to the GPU layer.

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace norvaso::gpu::detail {

// Resizes `pixels` (a std::vector of bytes) to `bytes`; false, with `pixels` as it was, when
// the memory cannot be had: a read back of a large target must answer with an error, not throw
// through the layer's callers.
template <class Pixels>
bool resizePixels(Pixels& pixels, std::size_t bytes) noexcept {
    try {
        pixels.resize(bytes);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return false;
}

// Reads the GL rectangle (x, glY, width, height) of the bound read framebuffer (y upwards) into
// `destination` with its top row first, `rowStride` bytes apart. With `reverseRows` the driver
// writes the rows in reverse order itself (GL_ANGLE_pack_reverse_row_order), else bands of rows
// go through a small buffer and are turned over on the way. Pixel-pack alignment and row length
// must already suit `rowStride` when it is not 4 x width (OpenGL ES 3); the band path needs
// neither. False, with `destination` untouched, when the band's memory cannot be had.
bool readRowsTopDown(int x, int glY, int width, int height, std::uint8_t* destination,
                     std::size_t rowStride, bool reverseRows);

}  // namespace norvaso::gpu::detail
