#pragma once

// Loads and byte rearrangements shared by the SSE2 kernels of this folder (include only where
// SSE2 is on, never in a file built for AVX2).
#include <emmintrin.h>

namespace cmp::kernels::sse2 {

inline __m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// The eight bytes at p in the low half, zeros above.
inline __m128i load8(const unsigned char* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Four dwords whose top byte is 0 (a b c 0 | d e f 0 | ...) become their twelve low bytes at
// the bottom of the vector (a b c d e f ...), with zeros above: each half closes its gap, then
// the upper half's six bytes move behind the lower half's.
inline __m128i dropFourthBytes(__m128i v) {
    constexpr int kHighByte = static_cast<int>(0xff000000u);
    const __m128i halves = _mm_or_si128(
        _mm_and_si128(v, _mm_set_epi32(0, 0x00ffffff, 0, 0x00ffffff)),
        _mm_and_si128(_mm_srli_epi64(v, 8), _mm_set_epi32(0x0000ffff, kHighByte, 0x0000ffff, kHighByte)));
    return _mm_or_si128(_mm_move_epi64(halves), _mm_slli_si128(_mm_srli_si128(halves, 8), 6));
}

}  // namespace cmp::kernels::sse2
