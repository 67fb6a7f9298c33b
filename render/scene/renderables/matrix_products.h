#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/shims/pvrt/pvrt_math.h"

namespace norvaso::sdk_render_core::matrix_products {

// Products with the factors' known shapes. Each gives the same values as the full 4x4 product
// (the skipped terms are products with 0 added, or with 1), for a tenth of the work: the
// managers recompute these matrices for every instance of every frame.
inline bool isIdentity(const PVRTMATRIXf& m) {
#if defined(__SSE2__)
    // Four elements a compare (a column), as the float compares below: -0 counts as 0.
    const __m128 one = _mm_set_ss(1.0f);
    const __m128 c0 = _mm_cmpeq_ps(_mm_loadu_ps(m.f), one);
    const __m128 c1 = _mm_cmpeq_ps(_mm_loadu_ps(m.f + 4), _mm_shuffle_ps(one, one, _MM_SHUFFLE(1, 1, 0, 1)));
    const __m128 c2 = _mm_cmpeq_ps(_mm_loadu_ps(m.f + 8), _mm_shuffle_ps(one, one, _MM_SHUFFLE(1, 0, 1, 1)));
    const __m128 c3 = _mm_cmpeq_ps(_mm_loadu_ps(m.f + 12), _mm_shuffle_ps(one, one, _MM_SHUFFLE(0, 1, 1, 1)));
    return _mm_movemask_ps(_mm_and_ps(_mm_and_ps(c0, c1), _mm_and_ps(c2, c3))) == 0xF;
#else
    static constexpr float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) {
        if (m.f[i] != identity[i]) {
            return false;
        }
    }
    return true;
#endif
}

inline void multiplyByTranslation(PVRTMat4& m, float x, float y, float z) {
    if (x == 0.0f && y == 0.0f && z == 0.0f) {
        return;
    }
    for (int r = 0; r < 4; ++r) {
        m.f[12 + r] = m.f[r] * x + m.f[4 + r] * y + m.f[8 + r] * z + m.f[12 + r];
    }
}

// x 1 leaves every value as it is, NaN included: scales of 1 (most of them) are skipped.
inline void multiplyByScale(PVRTMat4& m, float x, float y, float z) {
    if (x == 1.0f && y == 1.0f && z == 1.0f) {
        return;
    }
    for (int r = 0; r < 4; ++r) {
        m.f[r] *= x;
        m.f[4 + r] *= y;
        m.f[8 + r] *= z;
    }
}

inline void multiplyBy(PVRTMat4& m, const PVRTMat4& factor) {
    if (!isIdentity(factor)) {
        m *= factor;
    }
}

}  // namespace norvaso::sdk_render_core::matrix_products
