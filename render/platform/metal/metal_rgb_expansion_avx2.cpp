#include "render/platform/metal/metal_rgb_expansion.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace norvaso::apple::rgb_expansion {

#if defined(__AVX2__)
std::size_t expandRowAvx2(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels) {
    // Within each 16-byte half: four pixels of three bytes into four texels, the fourth byte 0.
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128,
                                            0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    const auto eight = [&spread](const std::uint8_t* in, std::uint8_t* out) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
        const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_shuffle_epi8(both, spread));
    };
    std::size_t x = 0;
    // Each half loads 16 bytes for its 12: the last load of a step reads 4 bytes past the step's
    // pixels, so two more pixels of the row must follow.
    for (; x + 18 <= pixels; x += 16, from += 48, to += 64) {
        eight(from, to);
        eight(from + 24, to + 32);
    }
    for (; x + 10 <= pixels; x += 8, from += 24, to += 32) {
        eight(from, to);
    }
    return x;
}
#else
std::size_t expandRowAvx2(const std::uint8_t*, std::uint8_t*, std::size_t) {
    return 0;
}
#endif

}  // namespace norvaso::apple::rgb_expansion
