#include "render/platform/metal/metal_rgb_expansion.h"

#include <cstring>

namespace norvaso::apple::rgb_expansion {

void expandRowPortable(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels) {
    std::size_t x = 0;
    // Four pixels at a time through 32-bit words (little-endian: byte 0 is the lowest).
    for (; x + 4 <= pixels; x += 4, from += 12, to += 16) {
        std::uint32_t a, b, c;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + 4, 4);
        std::memcpy(&c, from + 8, 4);
        const std::uint32_t out[4] = {a & 0xFFFFFFu, ((a >> 24) | (b << 8)) & 0xFFFFFFu,
                                      ((b >> 16) | (c << 16)) & 0xFFFFFFu, c >> 8};
        std::memcpy(to, out, 16);
    }
    for (; x < pixels; ++x, from += 3, to += 4) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        to[3] = 0;
    }
}

bool avx2Available() {
#if defined(__x86_64__)
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
#else
    return false;
#endif
}

void expandRow(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels) {
    const std::size_t done = avx2Available() ? expandRowAvx2(from, to, pixels) : 0;
    expandRowPortable(from + done * 3, to + done * 4, pixels - done);
}

}  // namespace norvaso::apple::rgb_expansion
