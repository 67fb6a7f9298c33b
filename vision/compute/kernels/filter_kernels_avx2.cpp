// AVX2 parts of the blur: the portable sums eight floats at a time, in the same order, with
// separate multiplies and adds (no fused forms). This file alone is compiled for AVX2 and holds
// nothing but these functions; they run only where the processor has it.
#include "vision/compute/kernels/filter_kernels_paths.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <immintrin.h>

#include <cstddef>

namespace cmp::kernels::avx2 {

namespace {

inline __m256 floats(const unsigned char* p) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

inline __m256 taps(__m256 a, __m256 b, __m256 c, __m256 d, __m256 e) {
    const __m256 w2 = _mm256_set1_ps(kGaussian2), w1 = _mm256_set1_ps(kGaussian1), w0 = _mm256_set1_ps(kGaussian0);
    __m256 sum = _mm256_mul_ps(w2, a);
    sum = _mm256_add_ps(sum, _mm256_mul_ps(w1, b));
    sum = _mm256_add_ps(sum, _mm256_mul_ps(w0, c));
    sum = _mm256_add_ps(sum, _mm256_mul_ps(w1, d));
    return _mm256_add_ps(sum, _mm256_mul_ps(w2, e));
}

inline __m256i horizontalTaps(const float* in) {
    return _mm256_cvttps_epi32(taps(_mm256_loadu_ps(in - 2), _mm256_loadu_ps(in - 1), _mm256_loadu_ps(in),
                                    _mm256_loadu_ps(in + 1), _mm256_loadu_ps(in + 2)));
}

}  // namespace

int gaussianColumnPairs(float* first, float* second, const unsigned char* centre, int width, int from, int to) {
    const std::ptrdiff_t w = width;
    int x = from;
    for (; x + 8 <= to; x += 8) {
        const unsigned char* c = centre + x;
        const __m256 r0 = floats(c - 2 * w), r1 = floats(c - w), r2 = floats(c), r3 = floats(c + w),
                     r4 = floats(c + 2 * w), r5 = floats(c + 3 * w);
        _mm256_storeu_ps(first + x, taps(r0, r1, r2, r3, r4));
        _mm256_storeu_ps(second + x, taps(r1, r2, r3, r4, r5));
    }
    return x;
}

int gaussianRow(unsigned char* out, const float* in, int from, int to) {
    int x = from;
    for (; x + 16 <= to; x += 16) {
        // packs work per 128-bit lane: (a0..3 b0..3 | a4..7 b4..7), put back in order.
        const __m256i words = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(horizontalTaps(in + x), horizontalTaps(in + x + 8)), _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), bytes);
    }
    return x;
}

}  // namespace cmp::kernels::avx2

#endif
