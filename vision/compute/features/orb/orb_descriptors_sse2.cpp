// SSE2 parts of the descriptor kernels: the patch moments as exact 32-bit sums of 16-bit
// products, and the rotation of four test points at a time with separate multiplies and adds
// (the portable code's order and rounding).
#include "vision/compute/features/orb/orb_descriptors_paths.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <emmintrin.h>

#include <cstddef>

#include "vision/compute/engine/sse2_bytes.h"
#include "vision/compute/features/orb/orb_descriptors.h"

namespace cmp::kernels::sse2 {

namespace {

// Per row v = -15 .. 15 of the patch (index v + 15), over the 32 columns u = -15 .. 16 in four
// groups of eight, the weights of the two moments: u and v where |u| <= umax[|v|], 0 elsewhere.
struct PatchWeights {
    alignas(16) short u[31][32];
    alignas(16) short v[31][32];
};

const PatchWeights& patchWeights() {
    static const PatchWeights weights = [] {
        PatchWeights w{};
        for (int v = -15; v <= 15; ++v) {
            const int reach = umax[v < 0 ? -v : v];
            for (int i = 0; i < 32; ++i) {
                const int u = i - 15;
                const bool in = u >= -reach && u <= reach;
                w.u[v + 15][i] = static_cast<short>(in ? u : 0);
                w.v[v + 15][i] = static_cast<short>(in ? v : 0);
            }
        }
        return w;
    }();
    return weights;
}

inline __m128i loadWords(const short* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

inline int horizontalSum(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}

// Nearest integer with halves away from zero, exactly: the truncated value moves one step away
// from zero when the remainder (exact for these small values) reaches a half.
inline __m128i roundHalfAway(__m128 value) {
    const __m128i truncated = _mm_cvttps_epi32(value);
    const __m128 remainder = _mm_sub_ps(value, _mm_cvtepi32_ps(truncated));
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(remainder, _mm_set1_ps(0.5f)));
    const __m128i down = _mm_castps_si128(_mm_cmple_ps(remainder, _mm_set1_ps(-0.5f)));
    return _mm_add_epi32(_mm_sub_epi32(truncated, up), down);
}

}  // namespace

void moments(const unsigned char* centre, int width, int& m10, int& m01) {
    const PatchWeights& weights = patchWeights();
    const __m128i zero = _mm_setzero_si128();
    __m128i sum10 = zero, sum01 = zero;
    for (int v = -15; v <= 15; ++v) {
        const unsigned char* first = centre + static_cast<std::ptrdiff_t>(v) * width - 15;
        const __m128i low = load16(first), high = load16(first + 16);
        const __m128i words[4] = {_mm_unpacklo_epi8(low, zero), _mm_unpackhi_epi8(low, zero),
                                  _mm_unpacklo_epi8(high, zero), _mm_unpackhi_epi8(high, zero)};
        for (int g = 0; g < 4; ++g) {
            sum10 = _mm_add_epi32(sum10, _mm_madd_epi16(words[g], loadWords(weights.u[v + 15] + 8 * g)));
            sum01 = _mm_add_epi32(sum01, _mm_madd_epi16(words[g], loadWords(weights.v[v + 15] + 8 * g)));
        }
    }
    m10 = horizontalSum(sum10);
    m01 = horizontalSum(sum01);
}

namespace {

// The test points as floats, x and y apart, in point order (first, then second point of a test).
struct PatternPoints {
    alignas(16) float x[512];
    alignas(16) float y[512];
};

const PatternPoints& patternPoints() {
    static const PatternPoints points = [] {
        PatternPoints p{};
        for (int i = 0; i < 512; ++i) {
            p.x[i] = static_cast<float>(pattern[2 * i]);
            p.y[i] = static_cast<float>(pattern[2 * i + 1]);
        }
        return p;
    }();
    return points;
}

template <bool truncating>
void rotate(float s, float c, int* rx, int* ry) {
    const PatternPoints& points = patternPoints();
    const __m128 sines = _mm_set1_ps(s), cosines = _mm_set1_ps(c), half = _mm_set1_ps(0.5f);
    for (int i = 0; i < 512; i += 4) {
        const __m128 px = _mm_load_ps(points.x + i), py = _mm_load_ps(points.y + i);
        const __m128 x = _mm_sub_ps(_mm_mul_ps(cosines, px), _mm_mul_ps(sines, py));
        const __m128 y = _mm_add_ps(_mm_mul_ps(sines, px), _mm_mul_ps(cosines, py));
        if constexpr (truncating) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rx + i), _mm_cvttps_epi32(_mm_add_ps(x, half)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(ry + i), _mm_cvttps_epi32(_mm_add_ps(y, half)));
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rx + i), roundHalfAway(x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(ry + i), roundHalfAway(y));
        }
    }
}

}  // namespace

void rotatedTestPoints(bool truncating, float s, float c, int* rx, int* ry) {
    if (truncating) {
        rotate<true>(s, c, rx, ry);
    } else {
        rotate<false>(s, c, rx, ry);
    }
}

}  // namespace cmp::kernels::sse2

#endif
