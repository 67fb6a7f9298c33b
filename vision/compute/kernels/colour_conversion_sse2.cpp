// SSE2 part of the colour conversions: 16 pixels per step, the portable formula four pixels at a
// time in single precision (separate multiplies and adds), then the three channels interleaved
// into 48 bytes with shifts and masks.
#include "vision/compute/kernels/colour_conversion_paths.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <emmintrin.h>

#include "vision/compute/engine/sse2_bytes.h"

namespace cmp::kernels::sse2 {

namespace {

// The eight samples at p[0], p[2], ..., p[14] as words, reading exactly those 15 bytes.
inline __m128i samples(const unsigned char* p) {
    const __m128i first = _mm_and_si128(load8(p), _mm_set1_epi16(0x00ff));
    const __m128i second = _mm_srli_epi16(load8(p + 7), 8);
    return _mm_unpacklo_epi64(first, second);
}

// Four floats from the low (high) four words, sign-extended.
inline __m128 lowSignedFloats(__m128i words) { return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16)); }
inline __m128 highSignedFloats(__m128i words) { return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(words, words), 16)); }

inline __m128i channel(__m128 value) {
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
}

struct Channels {
    __m128i red, green, blue;  // dwords
};

inline Channels convert(__m128 y, __m128 u, __m128 v) {
    const __m128 green = _mm_sub_ps(_mm_sub_ps(y, _mm_mul_ps(_mm_set1_ps(kGreenFromV), v)),
                                    _mm_mul_ps(_mm_set1_ps(kGreenFromU), u));
    return {channel(_mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(kRedFromV), v))), channel(green),
            channel(_mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(kBlueFromU), u)))};
}

inline void store(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

}  // namespace

int yuvRow(unsigned char* rgb, const unsigned char* luma, const unsigned char* cb,
           const unsigned char* cr, int count) {
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128);
    int x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m128i lumaBytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x));
        const __m128i lumaWords[2] = {_mm_unpacklo_epi8(lumaBytes, zero), _mm_unpackhi_epi8(lumaBytes, zero)};
        const __m128i u = _mm_sub_epi16(samples(cb + x), bias), v = _mm_sub_epi16(samples(cr + x), bias);
        // Each sample serves the two pixels of its cell.
        const __m128i uWords[2] = {_mm_unpacklo_epi16(u, u), _mm_unpackhi_epi16(u, u)};
        const __m128i vWords[2] = {_mm_unpacklo_epi16(v, v), _mm_unpackhi_epi16(v, v)};
        Channels quads[4];
        for (int half = 0; half < 2; ++half) {
            quads[2 * half] = convert(lowSignedFloats(lumaWords[half]), lowSignedFloats(uWords[half]), lowSignedFloats(vWords[half]));
            quads[2 * half + 1] = convert(highSignedFloats(lumaWords[half]), highSignedFloats(uWords[half]), highSignedFloats(vWords[half]));
        }
        // Per quad: dwords R | G << 8 | B << 16, then the pixels' 12 bytes.
        __m128i bytes[4];
        for (int q = 0; q < 4; ++q) {
            const __m128i pixels = _mm_or_si128(
                _mm_or_si128(quads[q].red, _mm_slli_epi32(quads[q].green, 8)), _mm_slli_epi32(quads[q].blue, 16));
            bytes[q] = dropFourthBytes(pixels);
        }
        unsigned char* out = rgb + 3 * x;
        store(out, _mm_or_si128(bytes[0], _mm_slli_si128(bytes[1], 12)));
        store(out + 16, _mm_or_si128(_mm_srli_si128(bytes[1], 4), _mm_slli_si128(bytes[2], 8)));
        store(out + 32, _mm_or_si128(_mm_srli_si128(bytes[2], 8), _mm_slli_si128(bytes[3], 4)));
    }
    return x;
}

}  // namespace cmp::kernels::sse2

#endif
