#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvaso::gpu {

// Pixels read back from an off-screen target: 4 bytes (red, green, blue, alpha) per pixel,
// rows top-down without padding, the first row the top of the picture.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    std::size_t rowBytes() const { return static_cast<std::size_t>(width) * 4; }
    const std::uint8_t* pixel(int x, int y) const {
        return pixels.data() + y * rowBytes() + x * 4u;
    }
};

}  // namespace norvaso::gpu
