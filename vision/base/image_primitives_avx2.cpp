// AVX2 parts of the grey conversions (16 pixels per step, bytes spread to 16-bit lanes with
// vpshufb, weighted with vpmaddwd and summed pairwise with vphaddd) and of the integral table.
// This file alone is compiled for AVX2 and holds nothing but these functions; they run only
// where the processor has AVX2.
#include "vision/base/image_primitives_kernels.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <immintrin.h>

namespace ostrel::kernels::avx2 {

namespace {

inline __m128i load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Eight grey values (32-bit lanes, in order) from four pixels per 128-bit lane held as
// red, green, blue, other: the pixels of each lane are spread to 16-bit lanes two at a time.
inline __m256i greyOfPixels(__m256i pixels, __m256i firstPair, __m256i secondPair) {
    const __m256i weights = _mm256_setr_epi16(4899, 9617, 1868, 0, 4899, 9617, 1868, 0, 4899, 9617,
                                              1868, 0, 4899, 9617, 1868, 0);
    const __m256i first = _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, firstPair), weights);
    const __m256i second = _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, secondPair), weights);
    return _mm256_srli_epi32(_mm256_hadd_epi32(first, second), 14);
}

inline __m128i pack(__m256i first8, __m256i second8) {
    const __m128i a = _mm_packs_epi32(_mm256_castsi256_si128(first8), _mm256_extracti128_si256(first8, 1));
    const __m128i b = _mm_packs_epi32(_mm256_castsi256_si128(second8), _mm256_extracti128_si256(second8, 1));
    return _mm_packus_epi16(a, b);
}

inline __m256i lanes(__m128i low, __m128i high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

}  // namespace

int rgbToGrey(unsigned char* dst, const unsigned char* src, int n) {
    // Pixels at bytes 3k .. 3k + 2 of each lane: pixels 0, 1 and then 2, 3 of the lane.
    const __m256i firstPair = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, -1, -1, 3, -1, 4, -1, 5, -1, -1, -1,
                                               0, -1, 1, -1, 2, -1, -1, -1, 3, -1, 4, -1, 5, -1, -1, -1);
    const __m256i secondPair = _mm256_setr_epi8(6, -1, 7, -1, 8, -1, -1, -1, 9, -1, 10, -1, 11, -1, -1, -1,
                                                6, -1, 7, -1, 8, -1, -1, -1, 9, -1, 10, -1, 11, -1, -1, -1);
    int i = 0;
    for (; i + 16 <= n; i += 16, src += 48) {
        // Lanes start at bytes 0, 12, 24 and 36; the last is shifted out of the final 16 bytes
        // so that nothing past the 48 bytes is read.
        const __m256i first = lanes(load(src), load(src + 12));
        const __m256i second = lanes(load(src + 24), _mm_srli_si128(load(src + 32), 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         pack(greyOfPixels(first, firstPair, secondPair),
                              greyOfPixels(second, firstPair, secondPair)));
    }
    return i;
}

int rgbaToGrey(unsigned char* dst, const unsigned char* src, int n) {
    const __m256i firstPair = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 4, -1, 5, -1, 6, -1, 7, -1,
                                               0, -1, 1, -1, 2, -1, 3, -1, 4, -1, 5, -1, 6, -1, 7, -1);
    const __m256i secondPair = _mm256_setr_epi8(8, -1, 9, -1, 10, -1, 11, -1, 12, -1, 13, -1, 14, -1, 15, -1,
                                                8, -1, 9, -1, 10, -1, 11, -1, 12, -1, 13, -1, 14, -1, 15, -1);
    int i = 0;
    for (; i + 16 <= n; i += 16, src += 64) {
        const __m256i first = lanes(load(src), load(src + 16));
        const __m256i second = lanes(load(src + 32), load(src + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         pack(greyOfPixels(first, firstPair, secondPair),
                              greyOfPixels(second, firstPair, secondPair)));
    }
    return i;
}

int integralRow(unsigned int* row, const unsigned int* above, const unsigned char* in, int width,
                unsigned int& sum) {
    __m256i carry = _mm256_set1_epi32(static_cast<int>(sum));
    const __m256i lastLane = _mm256_set1_epi32(7);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        // Prefix sums of 8 bytes in each 128-bit half (16-bit lanes), the first half's total
        // added to the second, then widened, offset by the running sum and the row above.
        __m256i v = _mm256_cvtepu8_epi16(load(in + x));
        v = _mm256_add_epi16(v, _mm256_slli_si256(v, 2));
        v = _mm256_add_epi16(v, _mm256_slli_si256(v, 4));
        v = _mm256_add_epi16(v, _mm256_slli_si256(v, 8));
        const __m256i totals = _mm256_shufflehi_epi16(v, _MM_SHUFFLE(3, 3, 3, 3));
        const __m256i halfTotals = _mm256_unpackhi_epi64(totals, totals);
        v = _mm256_add_epi16(v, _mm256_permute2x128_si256(halfTotals, halfTotals, 0x08));
        const __m256i low = _mm256_add_epi32(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)), carry);
        const __m256i high = _mm256_add_epi32(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)), carry);
        carry = _mm256_permutevar8x32_epi32(high, lastLane);
        const auto* previous = reinterpret_cast<const __m256i*>(above + x);
        auto* out = reinterpret_cast<__m256i*>(row + x);
        _mm256_storeu_si256(out, _mm256_add_epi32(low, _mm256_loadu_si256(previous)));
        _mm256_storeu_si256(out + 1, _mm256_add_epi32(high, _mm256_loadu_si256(previous + 1)));
    }
    sum = static_cast<unsigned int>(_mm256_cvtsi256_si32(carry));
    return x;
}

}  // namespace ostrel::kernels::avx2

#endif
