// SSE2 form of the segment-test row scan: 16 centres per step, the same verdicts as the
// portable test.
#include "vision/compute/features/brisk/ast_segment_test.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <emmintrin.h>

namespace ast::sse2 {

namespace {

inline __m128i load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// kMinusOne: threshold -1, where brighter means "not below the centre" and darker "not above".
template <int N, int A, bool kMinusOne>
int scanRowOf(const std::int16_t* offsets, const unsigned char* row, int x, int x1, int threshold,
              int* found, int& count) {
    constexpr int kCompassStep = N / 4;  // every arc of A holds two neighbouring compass points
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_cmpeq_epi8(zero, zero);
    const __m128i one = _mm_set1_epi8(1);
    const __m128i arc = _mm_set1_epi8(static_cast<char>(A));
    const __m128i t = _mm_set1_epi8(static_cast<char>(kMinusOne ? 0 : threshold));
    for (; x + 15 <= x1; x += 16) {
        const unsigned char* centre = row + x;
        const __m128i c = load(centre);
        const __m128i above = _mm_adds_epu8(c, t), below = _mm_subs_epu8(c, t);
        __m128i notBrighter[N], notDarker[N];
        const auto classify = [&](int k) {
            const __m128i v = load(centre + offsets[k]);
            if constexpr (kMinusOne) {
                notBrighter[k] = _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(c, v), zero), ones);
                notDarker[k] = _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(v, c), zero), ones);
            } else {
                notBrighter[k] = _mm_cmpeq_epi8(_mm_subs_epu8(v, above), zero);
                notDarker[k] = _mm_cmpeq_epi8(_mm_subs_epu8(below, v), zero);
            }
        };
        __m128i noBrightPair = ones, noDarkPair = ones;
        for (int k = 0; k < N; k += kCompassStep) classify(k);
        for (int k = 0; k < N; k += kCompassStep) {
            const int next = (k + kCompassStep) % N;
            noBrightPair =
                _mm_and_si128(noBrightPair, _mm_or_si128(notBrighter[k], notBrighter[next]));
            noDarkPair = _mm_and_si128(noDarkPair, _mm_or_si128(notDarker[k], notDarker[next]));
        }
        if (_mm_movemask_epi8(_mm_and_si128(noBrightPair, noDarkPair)) == 0xFFFF) continue;
        for (int k = 0; k < N; ++k)
            if (k % kCompassStep != 0) classify(k);
        // Longest run of brighter (darker) positions, going once round the ring and on far
        // enough to see every run that wraps.
        __m128i runBright = zero, longestBright = zero, runDark = zero, longestDark = zero;
        for (int i = 0; i < N + A - 1; ++i) {
            const int k = i % N;
            runBright = _mm_andnot_si128(notBrighter[k], _mm_adds_epu8(runBright, one));
            runDark = _mm_andnot_si128(notDarker[k], _mm_adds_epu8(runDark, one));
            longestBright = _mm_max_epu8(longestBright, runBright);
            longestDark = _mm_max_epu8(longestDark, runDark);
        }
        const __m128i pass = _mm_or_si128(_mm_cmpeq_epi8(_mm_subs_epu8(arc, longestBright), zero),
                                          _mm_cmpeq_epi8(_mm_subs_epu8(arc, longestDark), zero));
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(pass));
        while (bits != 0) {
            found[count++] = x + __builtin_ctz(bits);
            bits &= bits - 1;
        }
    }
    return x;
}

template <int N, int A>
int scanRowOf(const std::int16_t* offsets, const unsigned char* row, int x0, int x1, int threshold,
              int* found, int& count) {
    return threshold < 0 ? scanRowOf<N, A, true>(offsets, row, x0, x1, threshold, found, count)
                         : scanRowOf<N, A, false>(offsets, row, x0, x1, threshold, found, count);
}

}  // namespace

int scanRow(const Ring& ring, const std::int16_t* offsets, const unsigned char* row, int x0, int x1,
            int threshold, int* found, int& count) {
    if (ring.size == 8 && ring.arc == 5)
        return scanRowOf<8, 5>(offsets, row, x0, x1, threshold, found, count);
    if (ring.size == 12 && ring.arc == 7)
        return scanRowOf<12, 7>(offsets, row, x0, x1, threshold, found, count);
    if (ring.size == 16 && ring.arc == 9)
        return scanRowOf<16, 9>(offsets, row, x0, x1, threshold, found, count);
    return x0;
}

}  // namespace ast::sse2

#endif
