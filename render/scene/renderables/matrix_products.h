#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>

#include "platform/shims/pvrt/pvrt_math.h"

namespace norvaso::sdk_render_core::matrix_products {

// x == 0 && y == 0 && z == 0 as the float compares give it (-0 counts as 0, NaN does not), in one
// test of the bits: the per-instance path makes a dozen such tests, and the six branches of the
// compares each cost more than the arithmetic they guard.
inline bool allZero(float x, float y, float z) {
    return ((std::bit_cast<std::uint32_t>(x) | std::bit_cast<std::uint32_t>(y) | std::bit_cast<std::uint32_t>(z)) &
            0x7FFFFFFFu) == 0;
}
// x == 1 && y == 1 && z == 1: 1 has one representation.
inline bool allOne(float x, float y, float z) {
    constexpr std::uint32_t one = 0x3F800000u;
    return ((std::bit_cast<std::uint32_t>(x) ^ one) | (std::bit_cast<std::uint32_t>(y) ^ one) |
            (std::bit_cast<std::uint32_t>(z) ^ one)) == 0;
}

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
    if (allZero(x, y, z)) {
        return;
    }
    for (int r = 0; r < 4; ++r) {
        m.f[12 + r] = m.f[r] * x + m.f[4 + r] * y + m.f[8 + r] * z + m.f[12 + r];
    }
}

// x 1 leaves every value as it is, NaN included: scales of 1 (most of them) are skipped.
inline void multiplyByScale(PVRTMat4& m, float x, float y, float z) {
    if (allOne(x, y, z)) {
        return;
    }
    for (int r = 0; r < 4; ++r) {
        m.f[r] *= x;
        m.f[4 + r] *= y;
        m.f[8 + r] *= z;
    }
}

// A matrix's four columns as values: where the target has vectors, each column is one register,
// so a matrix built by several factors and then multiplied by another stays out of memory (a
// column stored and read back at once waits for the store to be forwarded).
struct Columns {
#if defined(__SSE2__)
    __m128 c[4];
#else
    float c[4][4];
#endif
};

// The column helpers name each column rather than loop over them: the compiler keeps a local
// Columns in registers only when every access has a constant index before loops are unrolled.
inline Columns loadColumns(const PVRTMATRIXf& m) {
    Columns out;
#if defined(__SSE2__)
    out.c[0] = _mm_loadu_ps(m.f);
    out.c[1] = _mm_loadu_ps(m.f + 4);
    out.c[2] = _mm_loadu_ps(m.f + 8);
    out.c[3] = _mm_loadu_ps(m.f + 12);
#else
    for (int i = 0; i < 16; ++i) {
        out.c[i / 4][i % 4] = m.f[i];
    }
#endif
    return out;
}

inline void storeColumns(PVRTMATRIXf& m, const Columns& columns) {
#if defined(__SSE2__)
    _mm_storeu_ps(m.f, columns.c[0]);
    _mm_storeu_ps(m.f + 4, columns.c[1]);
    _mm_storeu_ps(m.f + 8, columns.c[2]);
    _mm_storeu_ps(m.f + 12, columns.c[3]);
#else
    for (int i = 0; i < 16; ++i) {
        m.f[i] = columns.c[i / 4][i % 4];
    }
#endif
}

// multiplyByTranslation on columns: the same sums in the same order.
inline void translateColumns(Columns& m, float x, float y, float z) {
    if (allZero(x, y, z)) {
        return;
    }
#if defined(__SSE2__)
    m.c[3] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m.c[0], _mm_set_ps1(x)), _mm_mul_ps(m.c[1], _mm_set_ps1(y))),
                                   _mm_mul_ps(m.c[2], _mm_set_ps1(z))),
                        m.c[3]);
#else
    for (int r = 0; r < 4; ++r) {
        m.c[3][r] = m.c[0][r] * x + m.c[1][r] * y + m.c[2][r] * z + m.c[3][r];
    }
#endif
}

// multiplyByScale on columns.
inline void scaleColumns(Columns& m, float x, float y, float z) {
    if (allOne(x, y, z)) {
        return;
    }
#if defined(__SSE2__)
    m.c[0] = _mm_mul_ps(m.c[0], _mm_set_ps1(x));
    m.c[1] = _mm_mul_ps(m.c[1], _mm_set_ps1(y));
    m.c[2] = _mm_mul_ps(m.c[2], _mm_set_ps1(z));
#else
    for (int r = 0; r < 4; ++r) {
        m.c[0][r] *= x;
        m.c[1][r] *= y;
        m.c[2][r] *= z;
    }
#endif
}

#if defined(__SSE2__)
// Lane i of v in all four lanes. pshufd writes a register other than its source; shufps
// overwrites its source and takes a copy first, an instruction more per broadcast.
template <int i>
inline __m128 broadcastLane(__m128 v) {
    return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), _MM_SHUFFLE(i, i, i, i)));
}
#endif

// out = left x right, the values of PVRTMat4's product (each column summed in the order k = 0
// to 3), stored straight into `out`, which may be `left`: every column is computed before the
// first store. A product returned by value was stored twice, once to a temporary.
inline void productInto(PVRTMATRIXf& out, const PVRTMATRIXf& left, const Columns& right) {
#if defined(__SSE2__)
    const __m128 l0 = _mm_loadu_ps(left.f), l1 = _mm_loadu_ps(left.f + 4);
    const __m128 l2 = _mm_loadu_ps(left.f + 8), l3 = _mm_loadu_ps(left.f + 12);
    // (shufps here: with pshufd the compiler takes every broadcast of the four columns first and
    // runs out of registers.)
    const auto column = [&](__m128 r) {
        __m128 sum = _mm_mul_ps(l0, _mm_shuffle_ps(r, r, _MM_SHUFFLE(0, 0, 0, 0)));
        sum = _mm_add_ps(sum, _mm_mul_ps(l1, _mm_shuffle_ps(r, r, _MM_SHUFFLE(1, 1, 1, 1))));
        sum = _mm_add_ps(sum, _mm_mul_ps(l2, _mm_shuffle_ps(r, r, _MM_SHUFFLE(2, 2, 2, 2))));
        return _mm_add_ps(sum, _mm_mul_ps(l3, _mm_shuffle_ps(r, r, _MM_SHUFFLE(3, 3, 3, 3))));
    };
    const __m128 c0 = column(right.c[0]), c1 = column(right.c[1]);
    const __m128 c2 = column(right.c[2]), c3 = column(right.c[3]);
    _mm_storeu_ps(out.f, c0);
    _mm_storeu_ps(out.f + 4, c1);
    _mm_storeu_ps(out.f + 8, c2);
    _mm_storeu_ps(out.f + 12, c3);
#else
    float rightValues[16];
    for (int i = 0; i < 16; ++i) {
        rightValues[i] = right.c[i / 4][i % 4];
    }
    float product[16];
    pvrt_detail::multiplyColumnMajor(product, left.f, rightValues);
    for (int i = 0; i < 16; ++i) {
        out.f[i] = product[i];
    }
#endif
}

// The same with `right` in memory; `out` may be either factor.
inline void productInto(PVRTMATRIXf& out, const PVRTMATRIXf& left, const PVRTMATRIXf& right) {
    productInto(out, left, loadColumns(right));
}

inline void multiplyBy(PVRTMat4& m, const PVRTMat4& factor) {
    if (!isIdentity(factor)) {
        m *= factor;
    }
}

}  // namespace norvaso::sdk_render_core::matrix_products
