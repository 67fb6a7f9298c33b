#include "vision/map/klt_kernels.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

namespace ostrel::kernels::sse2 {

namespace {

// Four bytes from p as floats.
inline __m128 bytes4(const unsigned char* p) {
    int v;
    std::memcpy(&v, p, sizeof v);
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
}

// Eight bytes from p as two vectors of four floats.
inline void bytes8(const unsigned char* p, __m128& low, __m128& high) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    low = _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
    high = _mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero));
}

// One image row of the window as floats: at[b] holds columns 4b to 4b + 3, next[b] columns
// 4b + 1 to 4b + 4; columns 0 to 4 Blocks are read.
template <int Blocks>
inline void rowOf(const unsigned char* row, __m128 (&at)[Blocks], __m128 (&next)[Blocks]) {
    bytes8(row, at[0], at[1]);
    bytes8(row + 1, next[0], next[1]);
    if constexpr (Blocks == 3) {
        at[2] = bytes4(row + 8);
        next[2] = bytes4(row + 9);
    }
}

// Four signed shorts from p as floats.
inline __m128 shorts4(const short* p) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
}

struct Weights {
    __m128 w00, w10, w01, w11;
    explicit Weights(const BilinearWeights& w)
        : w00(_mm_set1_ps(w.w00)), w10(_mm_set1_ps(w.w10)), w01(_mm_set1_ps(w.w01)),
          w11(_mm_set1_ps(w.w11)) {}
    // ((w00 a + w10 b) + w01 c) + w11 d, as the general path forms it.
    __m128 operator()(__m128 a, __m128 b, __m128 c, __m128 d) const {
        return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(w00, a), _mm_mul_ps(w10, b)),
                                     _mm_mul_ps(w01, c)),
                          _mm_mul_ps(w11, d));
    }
};

inline float laneSum(__m128 v) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

// One window of Blocks x 4 columns. Each image row is converted once: as the lower row of one
// window row and the upper row of the next.
template <int Blocks>
void sampleReference(const unsigned char* reference, const short* gradientX, const short* gradientY,
                     std::ptrdiff_t stride, const Weights& w, float* t, float* gx, float* gy, float& sxx,
                     float& syy, float& sxy) {
    constexpr int n = 4 * Blocks;
    const __m128 intensityScale = _mm_set1_ps(1.0f / 255.0f);
    const __m128 gradientScale = _mm_set1_ps(1.0f / 8160.0f);
    __m128 upper[3][Blocks][2];
    const auto load = [&](std::ptrdiff_t offset, __m128 (&row)[3][Blocks][2]) {
        for (int b = 0; b < Blocks; ++b) {
            row[0][b][0] = bytes4(reference + offset + 4 * b);
            row[0][b][1] = bytes4(reference + offset + 4 * b + 1);
            row[1][b][0] = shorts4(gradientX + offset + 4 * b);
            row[1][b][1] = shorts4(gradientX + offset + 4 * b + 1);
            row[2][b][0] = shorts4(gradientY + offset + 4 * b);
            row[2][b][1] = shorts4(gradientY + offset + 4 * b + 1);
        }
    };
    load(0, upper);
    __m128 xx = _mm_setzero_ps(), yy = _mm_setzero_ps(), xy = _mm_setzero_ps();
    for (int j = 0; j < n; ++j) {
        __m128 lower[3][Blocks][2];
        load((j + 1) * stride, lower);
        for (int b = 0; b < Blocks; ++b) {
            const int k = j * n + 4 * b;
            const __m128 value = _mm_mul_ps(w(upper[0][b][0], upper[0][b][1], lower[0][b][0], lower[0][b][1]), intensityScale);
            const __m128 dx = _mm_mul_ps(w(upper[1][b][0], upper[1][b][1], lower[1][b][0], lower[1][b][1]), gradientScale);
            const __m128 dy = _mm_mul_ps(w(upper[2][b][0], upper[2][b][1], lower[2][b][0], lower[2][b][1]), gradientScale);
            _mm_storeu_ps(t + k, value);
            _mm_storeu_ps(gx + k, dx);
            _mm_storeu_ps(gy + k, dy);
            xx = _mm_add_ps(xx, _mm_mul_ps(dx, dx));
            yy = _mm_add_ps(yy, _mm_mul_ps(dy, dy));
            xy = _mm_add_ps(xy, _mm_mul_ps(dx, dy));
        }
        for (int c = 0; c < 3; ++c)
            for (int b = 0; b < Blocks; ++b) {
                upper[c][b][0] = lower[c][b][0];
                upper[c][b][1] = lower[c][b][1];
            }
    }
    sxx = laneSum(xx);
    syy = laneSum(yy);
    sxy = laneSum(xy);
}

template <int Blocks>
void mismatch(const unsigned char* row, std::ptrdiff_t stride, const Weights& w, const float* t, const float* gx,
              const float* gy, float& bx, float& by) {
    constexpr int n = 4 * Blocks;
    const __m128 intensityScale = _mm_set1_ps(1.0f / 255.0f);
    __m128 upperAt[Blocks], upperNext[Blocks];
    rowOf<Blocks>(row, upperAt, upperNext);
    __m128 sx = _mm_setzero_ps(), sy = _mm_setzero_ps();
    for (int j = 0; j < n; ++j) {
        row += stride;
        __m128 lowerAt[Blocks], lowerNext[Blocks];
        rowOf<Blocks>(row, lowerAt, lowerNext);
        for (int b = 0; b < Blocks; ++b) {
            const int k = j * n + 4 * b;
            const __m128 value = _mm_mul_ps(w(upperAt[b], upperNext[b], lowerAt[b], lowerNext[b]), intensityScale);
            const __m128 e = _mm_sub_ps(_mm_loadu_ps(t + k), value);
            sx = _mm_add_ps(sx, _mm_mul_ps(_mm_loadu_ps(gx + k), e));
            sy = _mm_add_ps(sy, _mm_mul_ps(_mm_loadu_ps(gy + k), e));
            upperAt[b] = lowerAt[b];
            upperNext[b] = lowerNext[b];
        }
    }
    bx = laneSum(sx);
    by = laneSum(sy);
}

}  // namespace

void kltSampleReference(const unsigned char* reference, const short* gradientX,
                        const short* gradientY, int stride, int ix, int iy,
                        const BilinearWeights& weights, int n, float* t, float* gx, float* gy,
                        float& sxx, float& syy, float& sxy) {
    const std::ptrdiff_t origin = static_cast<std::ptrdiff_t>(iy) * stride + ix;
    const Weights w(weights);
    if (n == 8) {
        sampleReference<2>(reference + origin, gradientX + origin, gradientY + origin, stride, w, t, gx, gy, sxx, syy, sxy);
    } else {
        sampleReference<3>(reference + origin, gradientX + origin, gradientY + origin, stride, w, t, gx, gy, sxx, syy, sxy);
    }
}

void kltMismatch(const unsigned char* current, int stride, int ix, int iy,
                 const BilinearWeights& weights, int n, const float* t, const float* gx,
                 const float* gy, float& bx, float& by) {
    const unsigned char* row = current + static_cast<std::ptrdiff_t>(iy) * stride + ix;
    const Weights w(weights);
    if (n == 8) {
        mismatch<2>(row, stride, w, t, gx, gy, bx, by);
    } else {
        mismatch<3>(row, stride, w, t, gx, gy, bx, by);
    }
}

}  // namespace ostrel::kernels::sse2

#endif
