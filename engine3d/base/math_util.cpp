#include "engine3d/base/math_util.h"

#include "engine3d/base/matrix_product.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gameplay {

void MathUtil::smooth(float* x, float target, float elapsedTime, float responseTime) {
    if (elapsedTime > 0.0f) *x += ((target - *x) * elapsedTime) / (elapsedTime + responseTime);
}

void MathUtil::smooth(float* x, float target, float elapsedTime, float riseTime, float fallTime) {
    if (elapsedTime > 0.0f) {
        const float delta = target - *x;
        const float responseTime = delta > 0.0f ? riseTime : fallTime;
        *x += (delta * elapsedTime) / (responseTime + elapsedTime);
    }
}

void MathUtil::multiplyMatrix(const float* a, const float* b, float* dst) {
#if defined(__SSE2__)
    detail::multiplyMatrixSse2(a, b, dst);
#else
    detail::multiplyMatrixPortable(a, b, dst);
#endif
}

namespace detail {

void multiplyMatrixPortable(const float* a, const float* b, float* dst) {
    float product[16];
    for (int column = 0; column < 4; ++column) {
        const float* weights = b + 4 * column;
        for (int row = 0; row < 4; ++row) {
            product[4 * column + row] = a[row] * weights[0] + a[4 + row] * weights[1] +
                                        a[8 + row] * weights[2] + a[12 + row] * weights[3];
        }
    }
    for (int i = 0; i < 16; ++i) dst[i] = product[i];
}

#if defined(__SSE2__)
void multiplyMatrixSse2(const float* a, const float* b, float* dst) {
    const __m128 a0 = _mm_loadu_ps(a);
    const __m128 a1 = _mm_loadu_ps(a + 4);
    const __m128 a2 = _mm_loadu_ps(a + 8);
    const __m128 a3 = _mm_loadu_ps(a + 12);
    __m128 columns[4];
    for (int column = 0; column < 4; ++column) {
        const float* weights = b + 4 * column;
        __m128 sum = _mm_mul_ps(a0, _mm_set1_ps(weights[0]));
        sum = _mm_add_ps(sum, _mm_mul_ps(a1, _mm_set1_ps(weights[1])));
        sum = _mm_add_ps(sum, _mm_mul_ps(a2, _mm_set1_ps(weights[2])));
        columns[column] = _mm_add_ps(sum, _mm_mul_ps(a3, _mm_set1_ps(weights[3])));
    }
    _mm_storeu_ps(dst, columns[0]);
    _mm_storeu_ps(dst + 4, columns[1]);
    _mm_storeu_ps(dst + 8, columns[2]);
    _mm_storeu_ps(dst + 12, columns[3]);
}
#endif

}  // namespace detail
}  // namespace gameplay
