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

// out = left x right, the values of PVRTMat4's product (each column summed in the order k = 0
// to 3), stored straight into `out`, which may be either factor: every column is computed
// before the first store. A product returned by value was stored twice, once to a temporary.
inline void productInto(PVRTMATRIXf& out, const PVRTMATRIXf& left, const PVRTMATRIXf& right) {
#if defined(__SSE2__)
    const __m128 l0 = _mm_loadu_ps(left.f), l1 = _mm_loadu_ps(left.f + 4);
    const __m128 l2 = _mm_loadu_ps(left.f + 8), l3 = _mm_loadu_ps(left.f + 12);
    __m128 columns[4];
    for (int c = 0; c < 4; ++c) {
        const __m128 r = _mm_loadu_ps(right.f + c * 4);
        __m128 sum = _mm_mul_ps(l0, _mm_shuffle_ps(r, r, _MM_SHUFFLE(0, 0, 0, 0)));
        sum = _mm_add_ps(sum, _mm_mul_ps(l1, _mm_shuffle_ps(r, r, _MM_SHUFFLE(1, 1, 1, 1))));
        sum = _mm_add_ps(sum, _mm_mul_ps(l2, _mm_shuffle_ps(r, r, _MM_SHUFFLE(2, 2, 2, 2))));
        columns[c] = _mm_add_ps(sum, _mm_mul_ps(l3, _mm_shuffle_ps(r, r, _MM_SHUFFLE(3, 3, 3, 3))));
    }
    for (int c = 0; c < 4; ++c) {
        _mm_storeu_ps(out.f + c * 4, columns[c]);
    }
#else
    float product[16];
    pvrt_detail::multiplyColumnMajor(product, left.f, right.f);
    for (int i = 0; i < 16; ++i) {
        out.f[i] = product[i];
    }
#endif
}

inline void multiplyBy(PVRTMat4& m, const PVRTMat4& factor) {
    if (!isIdentity(factor)) {
        m *= factor;
    }
}

// A matrix built by a chain of products, held in four column registers from its first factor
// to its store: built in memory, each product stored the matrix and the next one loaded it
// back, and the overlays build several per instance and frame. Every operation gives the bits
// of its in-memory form above (products summed in the order k = 0 to 3, the same skips).
class ColumnMatrix {
  public:
    static ColumnMatrix identity() { return translation(0, 0, 0); }
    static ColumnMatrix translation(float x, float y, float z) {
        return columns(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
    }
    // PVRTMat4::Scale: x, y, z on the diagonal.
    static ColumnMatrix scaling(float x, float y, float z) {
        return columns(x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1);
    }
    static ColumnMatrix columns(float a0, float a1, float a2, float a3, float b0, float b1, float b2, float b3,
                                float c0, float c1, float c2, float c3, float d0, float d1, float d2, float d3) {
        ColumnMatrix m;
#if defined(__SSE2__)
        m.c_[0] = _mm_setr_ps(a0, a1, a2, a3);
        m.c_[1] = _mm_setr_ps(b0, b1, b2, b3);
        m.c_[2] = _mm_setr_ps(c0, c1, c2, c3);
        m.c_[3] = _mm_setr_ps(d0, d1, d2, d3);
#else
        const float values[16] = {a0, a1, a2, a3, b0, b1, b2, b3, c0, c1, c2, c3, d0, d1, d2, d3};
        for (int i = 0; i < 16; ++i) m.m_.f[i] = values[i];
#endif
        return m;
    }
#if defined(__SSE2__)
    static ColumnMatrix fromColumns(__m128 a, __m128 b, __m128 c, __m128 d) {
        ColumnMatrix m;
        m.c_[0] = a;
        m.c_[1] = b;
        m.c_[2] = c;
        m.c_[3] = d;
        return m;
    }
#endif
    static ColumnMatrix load(const PVRTMATRIXf& from) {
        ColumnMatrix m;
#if defined(__SSE2__)
        for (int c = 0; c < 4; ++c) m.c_[c] = _mm_loadu_ps(from.f + c * 4);
#else
        m.m_ = from;
#endif
        return m;
    }
    void store(PVRTMATRIXf& to) const {
#if defined(__SSE2__)
        for (int c = 0; c < 4; ++c) _mm_storeu_ps(to.f + c * 4, c_[c]);
#else
        to = m_;
#endif
    }

    // left x right (right applies first), as productInto.
    static ColumnMatrix product(const ColumnMatrix& left, const ColumnMatrix& right) {
        ColumnMatrix m;
#if defined(__SSE2__)
        for (int c = 0; c < 4; ++c) m.c_[c] = left.times(right.c_[c]);
#else
        productInto(m.m_, left.m_, right.m_);
#endif
        return m;
    }
    // this = this x right.
    void multiply(const ColumnMatrix& right) { *this = product(*this, right); }
    // As multiplyByScale and multiplyByTranslation.
    void scale(float x, float y, float z) {
        if (allOne(x, y, z)) {
            return;
        }
#if defined(__SSE2__)
        c_[0] = _mm_mul_ps(c_[0], _mm_set1_ps(x));
        c_[1] = _mm_mul_ps(c_[1], _mm_set1_ps(y));
        c_[2] = _mm_mul_ps(c_[2], _mm_set1_ps(z));
#else
        multiplyByScale(m_, x, y, z);
#endif
    }
    void translate(float x, float y, float z) {
        if (allZero(x, y, z)) {
            return;
        }
#if defined(__SSE2__)
        c_[3] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c_[0], _mm_set1_ps(x)), _mm_mul_ps(c_[1], _mm_set1_ps(y))),
                                      _mm_mul_ps(c_[2], _mm_set1_ps(z))),
                           c_[3]);
#else
        multiplyByTranslation(m_, x, y, z);
#endif
    }
    // this x (x, y, z, w), as PVRTMat4::operator*(PVRTVec4).
    PVRTVec4 transform(float x, float y, float z, float w) const {
#if defined(__SSE2__)
        alignas(16) float out[4];
        _mm_store_ps(out, times(_mm_setr_ps(x, y, z, w)));
        return PVRTVec4(out[0], out[1], out[2], out[3]);
#else
        return PVRTMat4(m_) * PVRTVec4(x, y, z, w);
#endif
    }

#if defined(__SSE2__)
    // this x v, summed in the order k = 0 to 3: one column of a product.
    __m128 times(__m128 v) const {
        __m128 sum = _mm_mul_ps(c_[0], _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0)));
        sum = _mm_add_ps(sum, _mm_mul_ps(c_[1], _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))));
        sum = _mm_add_ps(sum, _mm_mul_ps(c_[2], _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2))));
        return _mm_add_ps(sum, _mm_mul_ps(c_[3], _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3))));
    }
#endif

  private:
#if defined(__SSE2__)
    __m128 c_[4];
#else
    PVRTMat4 m_;
#endif
};

}  // namespace norvaso::sdk_render_core::matrix_products
