#include "vision/map/klt_kernels.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

namespace ostrel::kernels::sse2 {

namespace {

constexpr int kMaxBlocks = 3;  // 12 pixels

// Four bytes from p as floats.
inline __m128 bytes4(const unsigned char* p) {
    int v;
    std::memcpy(&v, p, sizeof v);
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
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

template <typename T, typename Load>
inline __m128 sampleAt(const T* p, std::ptrdiff_t stride, const Weights& w, Load load) {
    return w(load(p), load(p + 1), load(p + stride), load(p + stride + 1));
}

}  // namespace

void kltSampleReference(const unsigned char* reference, const short* gradientX,
                        const short* gradientY, int stride, int ix, int iy,
                        const BilinearWeights& weights, int n, float* t, float* gx, float* gy,
                        float& sxx, float& syy, float& sxy) {
    const Weights w(weights);
    const __m128 intensityScale = _mm_set1_ps(1.0f / 255.0f);
    const __m128 gradientScale = _mm_set1_ps(1.0f / 8160.0f);
    __m128 xx = _mm_setzero_ps(), yy = _mm_setzero_ps(), xy = _mm_setzero_ps();
    const std::ptrdiff_t s = stride;
    for (int j = 0; j < n; ++j) {
        const std::ptrdiff_t row = (iy + j) * s + ix;
        for (int i = 0; i < n; i += 4) {
            const int k = j * n + i;
            const __m128 value = _mm_mul_ps(sampleAt(reference + row + i, s, w, bytes4), intensityScale);
            const __m128 dx = _mm_mul_ps(sampleAt(gradientX + row + i, s, w, shorts4), gradientScale);
            const __m128 dy = _mm_mul_ps(sampleAt(gradientY + row + i, s, w, shorts4), gradientScale);
            _mm_storeu_ps(t + k, value);
            _mm_storeu_ps(gx + k, dx);
            _mm_storeu_ps(gy + k, dy);
            xx = _mm_add_ps(xx, _mm_mul_ps(dx, dx));
            yy = _mm_add_ps(yy, _mm_mul_ps(dy, dy));
            xy = _mm_add_ps(xy, _mm_mul_ps(dx, dy));
        }
    }
    sxx = laneSum(xx);
    syy = laneSum(yy);
    sxy = laneSum(xy);
}

void kltMismatch(const unsigned char* current, int stride, int ix, int iy,
                 const BilinearWeights& weights, int n, const float* t, const float* gx,
                 const float* gy, float& bx, float& by) {
    const Weights w(weights);
    const __m128 intensityScale = _mm_set1_ps(1.0f / 255.0f);
    const int blocks = n / 4;
    // Each image row is converted once: as the lower row of one window row and the upper of the
    // next.
    __m128 upper[kMaxBlocks][2], lower[kMaxBlocks][2];
    const unsigned char* row = current + static_cast<std::ptrdiff_t>(iy) * stride + ix;
    for (int b = 0; b < blocks; ++b) {
        upper[b][0] = bytes4(row + 4 * b);
        upper[b][1] = bytes4(row + 4 * b + 1);
    }
    __m128 sx = _mm_setzero_ps(), sy = _mm_setzero_ps();
    for (int j = 0; j < n; ++j) {
        row += stride;
        for (int b = 0; b < blocks; ++b) {
            lower[b][0] = bytes4(row + 4 * b);
            lower[b][1] = bytes4(row + 4 * b + 1);
            const int k = j * n + 4 * b;
            const __m128 value =
                _mm_mul_ps(w(upper[b][0], upper[b][1], lower[b][0], lower[b][1]), intensityScale);
            const __m128 e = _mm_sub_ps(_mm_loadu_ps(t + k), value);
            sx = _mm_add_ps(sx, _mm_mul_ps(_mm_loadu_ps(gx + k), e));
            sy = _mm_add_ps(sy, _mm_mul_ps(_mm_loadu_ps(gy + k), e));
            upper[b][0] = lower[b][0];
            upper[b][1] = lower[b][1];
        }
    }
    bx = laneSum(sx);
    by = laneSum(sy);
}

}  // namespace ostrel::kernels::sse2

#endif
