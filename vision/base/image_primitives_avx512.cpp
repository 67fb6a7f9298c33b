// AVX-512 part of the integral table: 32 pixels per step. This file alone is compiled for
// AVX-512 (F and BW) and holds nothing but this function; it runs only where the processor has
// both, chosen inside the AVX2 form of the integral kernel.
#include "vision/base/image_primitives_kernels.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

// GCC 12's AVX-512 header fills unused lanes with a self-initialised value, which its own
// uninitialised-value warnings then report in every caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace ostrel::kernels::avx512 {

int integralRow(unsigned int* row, const unsigned int* above, const unsigned char* in, int width,
                unsigned int& sum) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i lastLane = _mm512_set1_epi32(15);
    __m512i carry = _mm512_set1_epi32(static_cast<int>(sum));
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        // Prefix sums of 32 bytes in 16-bit lanes (at most 32 * 255): shifted up by one lane
        // (within and across 32-bit lanes), then by 1, 2, 4 and 8 32-bit lanes, and added.
        __m512i v = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x)));
        const __m512i byOneLane =
            _mm512_or_si512(_mm512_slli_epi32(v, 16), _mm512_srli_epi32(_mm512_alignr_epi32(v, zero, 15), 16));
        v = _mm512_add_epi16(v, byOneLane);
        v = _mm512_add_epi16(v, _mm512_alignr_epi32(v, zero, 15));
        v = _mm512_add_epi16(v, _mm512_alignr_epi32(v, zero, 14));
        v = _mm512_add_epi16(v, _mm512_alignr_epi32(v, zero, 12));
        v = _mm512_add_epi16(v, _mm512_alignr_epi32(v, zero, 8));
        // Widened, offset by the running sum and the row above.
        const __m512i low = _mm512_add_epi32(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(v)), carry);
        const __m512i high = _mm512_add_epi32(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(v, 1)), carry);
        carry = _mm512_permutexvar_epi32(lastLane, high);
        _mm512_storeu_si512(row + x, _mm512_add_epi32(low, _mm512_loadu_si512(above + x)));
        _mm512_storeu_si512(row + x + 16, _mm512_add_epi32(high, _mm512_loadu_si512(above + x + 16)));
    }
    sum = static_cast<unsigned int>(_mm_cvtsi128_si32(_mm512_castsi512_si128(carry)));
    return x;
}

}  // namespace ostrel::kernels::avx512

#pragma GCC diagnostic pop

#endif
