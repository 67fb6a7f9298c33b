// SSE2 edge kernels, four pixels per step. The gradient kernel forms gx^2 + gy^2 with one
// multiply-add of interleaved pairs and uses the IEEE square root and division, so its floats
// equal the portable ones. The suppression kernel evaluates the tests of all four direction
// classes on every lane and keeps the one the lane's class selects.
#include "vision/objecttracking/edge_kernels.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <emmintrin.h>

namespace ostrel::kernels::sse2 {

namespace {

inline __m128 widenToFloat(__m128i fourShorts) {
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(fourShorts, fourShorts), 16));
}

inline __m128i loadInts(const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline __m128i asInts(__m128 v) { return _mm_castps_si128(v); }

// Lanes where both neighbours' squared magnitudes lie below the pixel's.
inline __m128i peakAcross(__m128i centre, __m128i first, __m128i second) {
    return _mm_and_si128(_mm_cmplt_epi32(first, centre), _mm_cmplt_epi32(second, centre));
}

}  // namespace

void edgeGradients(const short* gx, const short* gy, int count, float threshold, std::int32_t* squared,
                   float* magnitude, float* normalX, float* normalY) {
    const __m128 limit = _mm_set1_ps(threshold);
    const __m128 one = _mm_set1_ps(1.0f);
    for (int i = 0; i < count; i += 4) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(gx + i));
        const __m128i y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(gy + i));
        const __m128i pairs = _mm_unpacklo_epi16(x, y);
        const __m128i s = _mm_madd_epi16(pairs, pairs);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(squared + i), s);
        const __m128 fs = _mm_cvtepi32_ps(s);
        const __m128 strong = _mm_cmpgt_ps(fs, limit);
        // Lanes at or below the threshold may hold infinities or NaN here; the mask clears them.
        const __m128 r = _mm_div_ps(one, _mm_sqrt_ps(fs));
        _mm_storeu_ps(magnitude + i, _mm_and_ps(strong, _mm_mul_ps(fs, r)));
        _mm_storeu_ps(normalX + i, _mm_and_ps(strong, _mm_mul_ps(widenToFloat(x), r)));
        _mm_storeu_ps(normalY + i, _mm_and_ps(strong, _mm_mul_ps(widenToFloat(y), r)));
    }
}

void suppressEdgeRow(const std::int32_t* squared, const float* normalX, const float* normalY,
                     std::ptrdiff_t stride, int count, std::int32_t threshold, float* magnitude) {
    const std::ptrdiff_t s = stride;
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 axis = _mm_set1_ps(kEdgeAxisCosine);
    const __m128 agreement = _mm_set1_ps(kEdgeAgreementCosine);
    const __m128i strong = _mm_set1_epi32(threshold);
    for (int i = 0; i < count; i += 4) {
        const std::int32_t* S = squared + i;
        const float* X = normalX + i;
        const float* Y = normalY + i;
        const __m128i centre = loadInts(S);
        const __m128 nx = _mm_loadu_ps(X), ny = _mm_loadu_ps(Y);

        // Per neighbour pair (left/right, above/below, above-left/below-right,
        // above-right/below-left): "across" holds when both are below the centre, "along"
        // when both are strong and agree with the centre's direction.
        const std::ptrdiff_t offsets[4][2] = {{-1, 1}, {-s, s}, {-s - 1, s + 1}, {-s + 1, s - 1}};
        __m128i across[4], along[4];
        for (int pair = 0; pair < 4; ++pair) {
            const std::ptrdiff_t a = offsets[pair][0], b = offsets[pair][1];
            const __m128i sa = loadInts(S + a), sb = loadInts(S + b);
            across[pair] = peakAcross(centre, sa, sb);
            const __m128 dotA = _mm_add_ps(_mm_mul_ps(nx, _mm_loadu_ps(X + a)), _mm_mul_ps(ny, _mm_loadu_ps(Y + a)));
            const __m128 dotB = _mm_add_ps(_mm_mul_ps(nx, _mm_loadu_ps(X + b)), _mm_mul_ps(ny, _mm_loadu_ps(Y + b)));
            const __m128i bothStrong = _mm_and_si128(_mm_cmpgt_epi32(sa, strong), _mm_cmpgt_epi32(sb, strong));
            const __m128 bothAgree = _mm_and_ps(_mm_cmpge_ps(dotA, agreement), _mm_cmpge_ps(dotB, agreement));
            along[pair] = _mm_and_si128(bothStrong, asInts(bothAgree));
        }

        const __m128i horizontal = asInts(_mm_cmpge_ps(_mm_andnot_ps(signBit, nx), axis));
        const __m128i vertical =
            _mm_andnot_si128(horizontal, asInts(_mm_cmpge_ps(_mm_andnot_ps(signBit, ny), axis)));
        const __m128i diagonal = _mm_andnot_si128(_mm_or_si128(horizontal, vertical), _mm_set1_epi32(-1));
        const __m128i rising = asInts(_mm_xor_ps(_mm_cmplt_ps(nx, zero), _mm_cmplt_ps(ny, zero)));
        const __m128i risingDiagonal = _mm_and_si128(diagonal, rising);
        const __m128i fallingDiagonal = _mm_andnot_si128(rising, diagonal);

        __m128i keep = _mm_and_si128(horizontal, _mm_and_si128(across[0], along[1]));
        keep = _mm_or_si128(keep, _mm_and_si128(vertical, _mm_and_si128(across[1], along[0])));
        keep = _mm_or_si128(keep, _mm_and_si128(fallingDiagonal, _mm_and_si128(across[2], along[3])));
        keep = _mm_or_si128(keep, _mm_and_si128(risingDiagonal, _mm_and_si128(across[3], along[2])));
        _mm_storeu_ps(magnitude + i, _mm_and_ps(_mm_castsi128_ps(keep), _mm_loadu_ps(magnitude + i)));
    }
}

}  // namespace ostrel::kernels::sse2

#endif
