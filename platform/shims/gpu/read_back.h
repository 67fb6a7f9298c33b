#pragma once

// Private to the GPU layer.

#include <cstddef>
#include <cstdint>

namespace norvaso::gpu::detail {

// Reads the GL rectangle (x, glY, width, height) of the bound read framebuffer (y upwards) into
// `destination` with its top row first, `rowStride` bytes apart. With `reverseRows` the driver
// writes the rows in reverse order itself (GL_ANGLE_pack_reverse_row_order), else bands of rows
// go through a small buffer and are turned over on the way. Pixel-pack alignment and row length
// must already suit `rowStride` when it is not 4 x width (OpenGL ES 3); the band path needs
// neither.
void readRowsTopDown(int x, int glY, int width, int height, std::uint8_t* destination,
                     std::size_t rowStride, bool reverseRows);

}  // namespace norvaso::gpu::detail
