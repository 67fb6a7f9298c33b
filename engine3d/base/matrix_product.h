#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The two implementations behind MathUtil::multiplyMatrix, inline because every node's world
// matrix goes through them each frame, and visible so that the tests can hold them to the same
// bits. Both form column j of dst as
//     a.col0·b[4j] + a.col1·b[4j+1] + a.col2·b[4j+2] + a.col3·b[4j+3]
// summed left to right, one lane per row, which is why they agree bit for bit (the build keeps
// products and sums separate: -ffp-contract=off). Both read a and b completely before writing
// dst, so dst may be either.
namespace gameplay::detail {

inline void multiplyMatrixPortable(const float* a, const float* b, float* dst) {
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

// Present where the compiler targets SSE2 (every x86-64).
#if defined(__SSE2__)
inline constexpr bool kHaveSse2MatrixProduct = true;

inline void multiplyMatrixSse2(const float* a, const float* b, float* dst) {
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
#else
inline constexpr bool kHaveSse2MatrixProduct = false;
#endif

}  // namespace gameplay::detail
