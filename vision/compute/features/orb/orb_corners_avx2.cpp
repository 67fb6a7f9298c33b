// AVX2 part of the segment test: the SSE2 form, 32 candidates at a time.
// This file alone is compiled for AVX2 and runs only where the processor has it.
#include "vision/compute/features/orb/orb_corners_paths.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <immintrin.h>

#include <cstddef>

namespace cmp::kernels::avx2 {

namespace {

inline __m256i load32(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// Non-zero in the lanes where 9 cyclically contiguous circle pixels pass (see the SSE2 form).
inline __m256i arcOfNine(const __m256i passes[16]) {
    __m256i pairs[8], quads[8];
    for (int k = 0; k < 16; k += 2) pairs[k / 2] = _mm256_min_epu8(passes[k], passes[k + 1]);
    for (int j = 0; j < 8; ++j) quads[j] = _mm256_min_epu8(pairs[j], pairs[(j + 1) & 7]);
    __m256i any = _mm256_setzero_si256();
    for (int j = 0; j < 8; ++j) {
        const int k = 2 * j;
        const __m256i eight = _mm256_min_epu8(quads[j], quads[(j + 2) & 7]);
        const __m256i ends = _mm256_max_epu8(passes[(k + 15) & 15], passes[(k + 8) & 15]);
        any = _mm256_max_epu8(any, _mm256_min_epu8(eight, ends));
    }
    return any;
}

}  // namespace

int fastRow(const unsigned char* row, int width, int threshold, int from, int to, unsigned short* columns,
            int& found) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i t = _mm256_set1_epi8(static_cast<char>(threshold));
    std::ptrdiff_t offsets[16];
    for (int n = 0; n < 16; ++n) offsets[n] = static_cast<std::ptrdiff_t>(kFastCircle[n][1]) * width + kFastCircle[n][0];
    found = 0;
    int x = from;
    // Each load reads 32 bytes from 3 columns left of a group to 34 right of its start.
    for (; x + 32 <= to && x + 35 <= width; x += 32) {
        const unsigned char* p = row + x;
        const __m256i centre = load32(p);
        const auto brighter = [&](int n) {
            return _mm256_subs_epu8(_mm256_subs_epu8(load32(p + offsets[n]), centre), t);
        };
        const auto darker = [&](int n) {
            return _mm256_subs_epu8(_mm256_subs_epu8(centre, load32(p + offsets[n])), t);
        };
        const auto twoOfFour = [](__m256i a, __m256i b, __m256i c, __m256i d) {
            return _mm256_max_epu8(_mm256_max_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(b, c)),
                                   _mm256_max_epu8(_mm256_min_epu8(c, d), _mm256_min_epu8(d, a)));
        };
        const __m256i either = _mm256_max_epu8(twoOfFour(brighter(0), brighter(4), brighter(8), brighter(12)),
                                               twoOfFour(darker(0), darker(4), darker(8), darker(12)));
        const unsigned possible = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(either, zero)));
        if (possible == 0) continue;
        __m256i bright[16], dark[16];
        for (int n = 0; n < 16; ++n) {
            bright[n] = brighter(n);
            dark[n] = darker(n);
        }
        const __m256i arc = _mm256_max_epu8(arcOfNine(bright), arcOfNine(dark));
        unsigned corners = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(arc, zero))) & possible;
        while (corners != 0) {
            columns[found++] = static_cast<unsigned short>(x + __builtin_ctz(corners));
            corners &= corners - 1;
        }
    }
    return x;
}

}  // namespace cmp::kernels::avx2

#endif
