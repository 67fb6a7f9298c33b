// AVX2 part of the colour conversions: 16 pixels per step, the portable formula eight pixels at a
// time in single precision (separate multiplies and adds). Truncating and then narrowing with
// saturation gives the bytes of clamping first. The pixels sit in the 128-bit lanes as
// 0-3 | 8-11 and 4-7 | 12-15, so that packing puts them back in order without crossing lanes.
// This file alone is compiled for AVX2 and holds nothing but this function; it runs only where
// the processor has it.
#include "vision/compute/kernels/colour_conversion_paths.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <immintrin.h>

namespace cmp::kernels::avx2 {

namespace {

inline __m128i load8(const unsigned char* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// The chroma of 16 pixels, the samples at p[0], p[2], ..., p[14] (exactly those 15 bytes read),
// minus 128, as floats in the two pixel orders: each sample serves the two pixels of its cell.
inline void chroma(const unsigned char* p, __m256& first, __m256& second) {
    const __m128i low = _mm_and_si128(load8(p), _mm_set1_epi16(0x00ff));
    const __m128i high = _mm_srli_epi16(load8(p + 7), 8);
    // Words: samples 0-3 | 4-7, each twice: 0 0 1 1 2 2 3 3 | 4 4 5 5 6 6 7 7.
    __m256i words = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    words = _mm256_sub_epi16(words, _mm256_set1_epi16(128));
    words = _mm256_unpacklo_epi16(words, words);
    first = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_unpacklo_epi16(words, words), 16));
    second = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_unpackhi_epi16(words, words), 16));
}

// Shuffles that spread eight pixels (R and G bytes in `rg`, B bytes in `b`) over 24 bytes:
// the first 16 in one vector, the last 8 in the low half of another.
struct Spread {
    alignas(32) signed char rg[2][32];
    alignas(32) signed char b[2][32];
};

constexpr Spread makeSpread() {
    Spread s{};
    for (int chunk = 0; chunk < 2; ++chunk) {
        for (int lane = 0; lane < 2; ++lane) {
            for (int i = 0; i < 16; ++i) {
                const int k = 16 * chunk + i, pixel = k / 3, channel = k % 3;
                const bool inside = k < 24;
                s.rg[chunk][16 * lane + i] =
                    static_cast<signed char>(inside && channel < 2 ? pixel + 8 * channel : -128);
                s.b[chunk][16 * lane + i] = static_cast<signed char>(inside && channel == 2 ? pixel : -128);
            }
        }
    }
    return s;
}

constexpr Spread kSpread = makeSpread();

inline __m256i load(const signed char* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }

}  // namespace

int yuvRow(unsigned char* rgb, const unsigned char* luma, const unsigned char* cb,
           const unsigned char* cr, int count) {
    const __m256 redV = _mm256_set1_ps(kRedFromV), greenV = _mm256_set1_ps(kGreenFromV);
    const __m256 greenU = _mm256_set1_ps(kGreenFromU), blueU = _mm256_set1_ps(kBlueFromU);
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 16 <= count; x += 16) {
        // Luma words 0-7 | 8-15, then floats of pixels 0-3 | 8-11 and 4-7 | 12-15.
        const __m256i lumaWords = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x)));
        const __m256 y[2] = {_mm256_cvtepi32_ps(_mm256_unpacklo_epi16(lumaWords, zero)),
                             _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(lumaWords, zero))};
        __m256 u[2], v[2];
        chroma(cb + x, u[0], u[1]);
        chroma(cr + x, v[0], v[1]);
        __m256i red[2], green[2], blue[2];
        for (int i = 0; i < 2; ++i) {
            red[i] = _mm256_cvttps_epi32(_mm256_add_ps(y[i], _mm256_mul_ps(redV, v[i])));
            green[i] = _mm256_cvttps_epi32(
                _mm256_sub_ps(_mm256_sub_ps(y[i], _mm256_mul_ps(greenV, v[i])), _mm256_mul_ps(greenU, u[i])));
            blue[i] = _mm256_cvttps_epi32(_mm256_add_ps(y[i], _mm256_mul_ps(blueU, u[i])));
        }
        // Bytes per lane: R and G of pixels 0-7 (8-15), and B of the same pixels.
        const __m256i rg = _mm256_packus_epi16(_mm256_packs_epi32(red[0], red[1]), _mm256_packs_epi32(green[0], green[1]));
        const __m256i bWords = _mm256_packs_epi32(blue[0], blue[1]);
        const __m256i b = _mm256_packus_epi16(bWords, bWords);
        const __m256i first = _mm256_or_si256(_mm256_shuffle_epi8(rg, load(kSpread.rg[0])),
                                              _mm256_shuffle_epi8(b, load(kSpread.b[0])));
        const __m256i second = _mm256_or_si256(_mm256_shuffle_epi8(rg, load(kSpread.rg[1])),
                                               _mm256_shuffle_epi8(b, load(kSpread.b[1])));
        unsigned char* out = rgb + 3 * x;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(first));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_castsi256_si128(second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(first, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 40), _mm256_extracti128_si256(second, 1));
    }
    return x;
}

}  // namespace cmp::kernels::avx2

#endif
