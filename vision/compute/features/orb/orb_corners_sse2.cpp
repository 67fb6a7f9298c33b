// SSE2 parts of the corner kernels. The segment test compares 16 candidates at a time in byte
// lanes, exactly for thresholds 0 .. 255: p > c + t exactly when the saturating p - c - t is not
// zero. The score forms its gradients in 16-bit lanes and sums their products exactly in 32 bits.
#include "vision/compute/features/orb/orb_corners_paths.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <emmintrin.h>

#include <cstddef>

#include "vision/compute/engine/sse2_bytes.h"

namespace cmp::kernels::sse2 {

namespace {

// Non-zero in the lanes where 9 cyclically contiguous circle pixels pass, from `passes`: per
// circle pixel, non-zero where that pixel passes (a minimum is then an "and", a maximum an "or").
// A 9-arc either starts at an even pixel k or ends at k + 7 for the even k after its start, so
// the 8-arcs from even pixels, each extended by pixel k - 1 or k + 8, are all it takes.
inline __m128i arcOfNine(const __m128i passes[16]) {
    __m128i pairs[8], quads[8];
    for (int k = 0; k < 16; k += 2) pairs[k / 2] = _mm_min_epu8(passes[k], passes[k + 1]);
    for (int j = 0; j < 8; ++j) quads[j] = _mm_min_epu8(pairs[j], pairs[(j + 1) & 7]);
    __m128i any = _mm_setzero_si128();
    for (int j = 0; j < 8; ++j) {
        const int k = 2 * j;
        const __m128i eight = _mm_min_epu8(quads[j], quads[(j + 2) & 7]);
        const __m128i ends = _mm_max_epu8(passes[(k + 15) & 15], passes[(k + 8) & 15]);
        any = _mm_max_epu8(any, _mm_min_epu8(eight, ends));
    }
    return any;
}

}  // namespace

int fastRow(const unsigned char* row, int width, int threshold, int from, int to, unsigned short* columns,
            int& found) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
    std::ptrdiff_t offsets[16];
    for (int n = 0; n < 16; ++n) offsets[n] = static_cast<std::ptrdiff_t>(kFastCircle[n][1]) * width + kFastCircle[n][0];
    found = 0;
    // Each load reads 16 bytes from 3 columns left of a group to 18 right of its start.
    int x = from;
    while (x < to && x + 19 <= width) {
        const int lanes = to - x >= 16 ? 16 : 8;
        const unsigned laneBits = lanes == 16 ? 0xffffu : 0xffu;
        const unsigned char* p = row + x;
        const __m128i centre = load16(p);
        // p - c - t and c - p - t saturated at 0: non-zero exactly where the pixel is brighter or
        // darker.
        const auto brighter = [&](int n) { return _mm_subs_epu8(_mm_subs_epu8(load16(p + offsets[n]), centre), t); };
        const auto darker = [&](int n) { return _mm_subs_epu8(_mm_subs_epu8(centre, load16(p + offsets[n])), t); };
        // Every arc of 9 holds two neighbours among pixels 0, 4, 8 and 12.
        const auto twoOfFour = [](__m128i a, __m128i b, __m128i c, __m128i d) {
            return _mm_max_epu8(_mm_max_epu8(_mm_min_epu8(a, b), _mm_min_epu8(b, c)),
                                _mm_max_epu8(_mm_min_epu8(c, d), _mm_min_epu8(d, a)));
        };
        const __m128i either = _mm_max_epu8(twoOfFour(brighter(0), brighter(4), brighter(8), brighter(12)),
                                            twoOfFour(darker(0), darker(4), darker(8), darker(12)));
        const unsigned possible = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(either, zero))) & laneBits;
        if (possible != 0) {
            __m128i bright[16], dark[16];
            for (int n = 0; n < 16; ++n) {
                bright[n] = brighter(n);
                dark[n] = darker(n);
            }
            const __m128i arc = _mm_max_epu8(arcOfNine(bright), arcOfNine(dark));
            unsigned corners = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(arc, zero))) & possible;
            while (corners != 0) {
                const int lane = __builtin_ctz(corners);
                columns[found++] = static_cast<unsigned short>(x + lane);
                corners &= corners - 1;
            }
        }
        x += lanes;
    }
    return x;
}

void tensorSums(const unsigned char* image, int width, int x, int y, int& a, int& b, int& c) {
    const __m128i zero = _mm_setzero_si128();
    // Lanes 1 .. 6 are the columns x - 3 .. x + 2; lanes 0 and 7 lack a neighbour.
    const __m128i inner = _mm_set_epi16(0, -1, -1, -1, -1, -1, -1, 0);
    const unsigned char* top = image + static_cast<std::ptrdiff_t>(y - 4) * width + (x - 4);
    __m128i differences[9], smoothed[9];
    for (int r = 0; r < 9; ++r) {
        const __m128i pixels = _mm_unpacklo_epi8(load8(top + static_cast<std::ptrdiff_t>(r) * width), zero);
        const __m128i next = _mm_srli_si128(pixels, 2), previous = _mm_slli_si128(pixels, 2);
        differences[r] = _mm_sub_epi16(next, previous);
        smoothed[r] = _mm_add_epi16(_mm_add_epi16(previous, next), _mm_add_epi16(pixels, pixels));
    }
    __m128i sumA = zero, sumB = zero, sumC = zero;
    for (int r = 1; r < 8; ++r) {
        const __m128i middle = differences[r];
        const __m128i gx = _mm_and_si128(
            _mm_add_epi16(_mm_add_epi16(differences[r - 1], differences[r + 1]), _mm_add_epi16(middle, middle)), inner);
        const __m128i gy = _mm_and_si128(_mm_sub_epi16(smoothed[r + 1], smoothed[r - 1]), inner);
        sumA = _mm_add_epi32(sumA, _mm_madd_epi16(gx, gx));
        sumB = _mm_add_epi32(sumB, _mm_madd_epi16(gy, gy));
        sumC = _mm_add_epi32(sumC, _mm_madd_epi16(gx, gy));
    }
    const auto total = [](__m128i v) {
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtsi128_si32(v);
    };
    a = total(sumA);
    b = total(sumB);
    c = total(sumC);
}

}  // namespace cmp::kernels::sse2

#endif
