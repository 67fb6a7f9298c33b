#pragma once

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine3d/base/vector3.h"

namespace gameplay {

class Matrix;

// A quaternion (x, y, z, w), w the scalar part. A unit quaternion stands for the rotation by
// angle θ about the unit axis a: (a·sin(θ/2), cos(θ/2)). Nothing keeps it normalised; each
// operation says where it normalises. A plain value: public fields, trivially copyable, no
// heap; forms that write into `dst` read all their inputs first, so dst may be any input.
// Not synchronised: one thread at a time.
class Quaternion {
public:
    float x;
    float y;
    float z;
    float w;

    // The identity (0, 0, 0, 1).
    Quaternion() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    Quaternion(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
    // array[0..3] as x, y, z, w.
    explicit Quaternion(const float* array);
    // The rotation part of m (createFromRotationMatrix); the identity when m is degenerate.
    explicit Quaternion(const Matrix& m);
    Quaternion(const Vector3& axis, float angle);

    // Shared constants: one immutable instance each, created on first use (thread-safe).
    static const Quaternion& identity();
    static const Quaternion& zero();

    // Exact comparisons with (0, 0, 0, 1) and (0, 0, 0, 0).
    bool isIdentity() const;
    bool isZero() const;

    // The rotation part of m, the scale divided out first (Matrix::getRotation); dst is left
    // unchanged when m has a scale factor of (almost) zero.
    static void createFromRotationMatrix(const Matrix& m, Quaternion* dst);
    // (axis'·sin(angle/2), cos(angle/2)) with axis' the axis normalised; a zero axis gives
    // (0, 0, 0, cos(angle/2)).
    static void createFromAxisAngle(const Vector3& axis, float angle, Quaternion* dst);

    void conjugate();
    void conjugate(Quaternion* dst) const;
    // The multiplicative inverse. False, with dst untouched, when the squared length is below
    // NEAR_ZERO; a quaternion of squared length exactly 1 gives its conjugate.
    bool inverse();
    bool inverse(Quaternion* dst) const;

    // this = this·q: q acts first when the result rotates a vector.
    void multiply(const Quaternion& q);
    // dst = q1·q2 (Hamilton product).
    static void multiply(const Quaternion& q1, const Quaternion& q2, Quaternion* dst);

    // Scales to unit length; a squared length of exactly 1 or a length below NEAR_ZERO leaves
    // it unchanged.
    Quaternion& normalize();
    void normalize(Quaternion* dst) const;

    void set(float x, float y, float z, float w);
    void set(const float* array);
    void set(const Matrix& m);
    void set(const Vector3& axis, float angle);
    void set(const Quaternion& q);
    void setIdentity();

    // The rotation angle of the normalised quaternion (radians); axis, when not null, receives
    // its normalised vector part. The identity gives 0 and (0, 0, 0).
    float toAxisAngle(Vector3* axis) const;

    // (1 - t)·q1 + t·q2, not normalised; t = 0 and t = 1 give q1 and q2 exactly.
    static void lerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst);

    // Fast spherical interpolation along the shorter arc, without division, square root or
    // trigonometry (animation evaluates it for every animated rotation each frame). t = 0,
    // t = 1 and equal inputs give an input bit-exactly; otherwise the result is close to, not
    // exactly, unit length (within about 1e-5 of the exact slerp for unit inputs).
    static void slerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst);
    // The same on loose components; the outputs may alias the inputs.
    static void slerp(float q1x, float q1y, float q1z, float q1w, float q2x, float q2y, float q2z,
                      float q2w, float t, float* dstx, float* dsty, float* dstz, float* dstw);
    // The same on four consecutive floats (x, y, z, w) each, bit for bit; dst may overlap
    // either input exactly.
    static void slerp(const float* q1, const float* q2, float t, float* dst);

    // Spherical cubic interpolation of q1 to q2 with the control points s1 and s2.
    static void squad(const Quaternion& q1, const Quaternion& q2, const Quaternion& s1,
                      const Quaternion& s2, float t, Quaternion* dst);
    // The exact spherical interpolation squad is made of: no sign folding, no normalisation;
    // q1 when |q1·q2| >= 1 or the inputs are (almost) parallel.
    static void slerpForSquad(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst);
};

// The slerp is defined here so that it inlines into the curves and loops that evaluate it for
// every animated rotation each frame.

namespace quaternion_detail {

// The ratio series of the fast slerp for the square q of a weight, evaluated inside out.
inline float slerpRatio(float q, float r, float v) {
    float e = -0.00158730159f + (q - 16.0f) * r;
    e = 0.0333333333f + e * (q - 9.0f) * v;
    e = -0.333333333f + e * (q - 4.0f) * v;
    return 1.0f + e * (q - 1.0f) * v;
}

// The fast slerp's terms that follow from the ends' dot product c and the time t, shared by the
// loose form and the register form so that both compute them in one order.
struct SlerpTerms {
    float sign, u, fa, fb, f1, k, v, r;
};

inline SlerpTerms slerpTerms(float c, float t) {
    SlerpTerms s;
    // Without branches: both signs are as good as random, and a mispredicted branch costs
    // more than the whole arithmetic. A NaN dot product counts as negative.
    s.sign = 1.0f - 2.0f * static_cast<float>(!(c >= 0.0f));
    // 1 + sign·c, which is 1 + |c| bit for bit (-0.0 and NaN included), off the sign's path.
    const float h = 1.0f + std::fabs(c);

    const float b = t - 0.5f;  // never -0.0, so |b| is b >= 0 ? b : -b
    s.u = std::fabs(b);
    s.fa = s.u - b;
    s.fb = b + s.u;
    s.u = s.u + s.u;
    s.f1 = 1.0f - s.u;

    s.k = 1.09f - (0.476537f - 0.0903321f * h) * h;
    s.k = s.k * (1.5f - h * s.k * s.k);
    s.v = 1.0f - h * s.k;
    s.r = 4.40917108e-5f * s.v;
    return s;
}

// The end weights from the terms and the ratio series at f1² (ratio1) and u² (ratio2).
inline void slerpEndWeights(const SlerpTerms& s, float ratio1, float ratio2, float* alpha, float* beta) {
    const float f1 = s.f1 * (s.k * ratio1);
    const float fa = s.fa * ratio2;
    const float fb = s.fb * ratio2;
    *alpha = s.sign * (f1 + fa);
    *beta = f1 + fb;
}

}  // namespace quaternion_detail

inline void Quaternion::slerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst) {
    slerp(&q1.x, &q2.x, t, &dst->x);
}

// The weights of both ends come from a polynomial approximation of sin(tω)/sin(ω) in terms of
// h = 1 - |cos ω|, with a Newton step for 1/sqrt; a final first-order renormalisation pulls the
// result back toward unit length.
inline void Quaternion::slerp(float q1x, float q1y, float q1z, float q1w, float q2x, float q2y,
                              float q2z, float q2w, float t, float* dstx, float* dsty, float* dstz,
                              float* dstw) {
    const bool equal = q1x == q2x && q1y == q2y && q1z == q2z && q1w == q2w;
    if (t == 0.0f || (t != 1.0f && equal)) {
        *dstx = q1x;
        *dsty = q1y;
        *dstz = q1z;
        *dstw = q1w;
        return;
    }
    if (t == 1.0f) {
        *dstx = q2x;
        *dsty = q2y;
        *dstz = q2z;
        *dstw = q2w;
        return;
    }

    const float c = q1x * q2x + q1y * q2y + q1z * q2z + q1w * q2w;
    const quaternion_detail::SlerpTerms terms = quaternion_detail::slerpTerms(c, t);
    const float ratio1 = quaternion_detail::slerpRatio(terms.f1 * terms.f1, terms.r, terms.v);
    const float ratio2 = quaternion_detail::slerpRatio(terms.u * terms.u, terms.r, terms.v);
    float alpha, beta;
    quaternion_detail::slerpEndWeights(terms, ratio1, ratio2, &alpha, &beta);

    const float x = alpha * q1x + beta * q2x;
    const float y = alpha * q1y + beta * q2y;
    const float z = alpha * q1z + beta * q2z;
    const float w = alpha * q1w + beta * q2w;

    const float m = 1.5f - 0.5f * (w * w + x * x + y * y + z * z);
    *dstx = x * m;
    *dsty = y * m;
    *dstz = z * m;
    *dstw = w * m;
}

#if defined(__SSE2__)

namespace quaternion_detail {

// The loose-component slerp with the four components in one register where the arithmetic
// allows it: the end weights' two ratio series side by side, the blend and the scaling of all
// four components at once. The sums keep their order (x, y, z, w for the dot product; w, x, y,
// z for the length), so every result equals the loose form's bit for bit.
inline void slerpSse2(const float* q1, const float* q2, float t, float* dst) {
    const __m128 a = _mm_loadu_ps(q1);
    const __m128 b = _mm_loadu_ps(q2);
    if (t == 0.0f || (t != 1.0f && _mm_movemask_ps(_mm_cmpeq_ps(a, b)) == 0xF)) {
        _mm_storeu_ps(dst, a);
        return;
    }
    if (t == 1.0f) {
        _mm_storeu_ps(dst, b);
        return;
    }

    const __m128 products = _mm_mul_ps(a, b);
    __m128 dot = _mm_add_ss(products, _mm_shuffle_ps(products, products, _MM_SHUFFLE(1, 1, 1, 1)));
    dot = _mm_add_ss(dot, _mm_movehl_ps(products, products));
    dot = _mm_add_ss(dot, _mm_shuffle_ps(products, products, _MM_SHUFFLE(3, 3, 3, 3)));
    const float c = _mm_cvtss_f32(dot);
    const SlerpTerms terms = slerpTerms(c, t);

    // slerpRatio(f1 * f1, r, v) in lane 0 and slerpRatio(u * u, r, v) in lane 1.
    const __m128 weights = _mm_setr_ps(terms.f1, terms.u, 0.0f, 0.0f);
    const __m128 q = _mm_mul_ps(weights, weights);
    const __m128 rs = _mm_set1_ps(terms.r);
    const __m128 vs = _mm_set1_ps(terms.v);
    __m128 e = _mm_add_ps(_mm_set1_ps(-0.00158730159f), _mm_mul_ps(_mm_sub_ps(q, _mm_set1_ps(16.0f)), rs));
    e = _mm_add_ps(_mm_set1_ps(0.0333333333f), _mm_mul_ps(_mm_mul_ps(e, _mm_sub_ps(q, _mm_set1_ps(9.0f))), vs));
    e = _mm_add_ps(_mm_set1_ps(-0.333333333f), _mm_mul_ps(_mm_mul_ps(e, _mm_sub_ps(q, _mm_set1_ps(4.0f))), vs));
    e = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_mul_ps(e, _mm_sub_ps(q, _mm_set1_ps(1.0f))), vs));
    const float ratio1 = _mm_cvtss_f32(e);
    const float ratio2 = _mm_cvtss_f32(_mm_shuffle_ps(e, e, _MM_SHUFFLE(1, 1, 1, 1)));

    float alpha, beta;
    slerpEndWeights(terms, ratio1, ratio2, &alpha, &beta);

    const __m128 blend = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(alpha), a), _mm_mul_ps(_mm_set1_ps(beta), b));
    const __m128 squares = _mm_mul_ps(blend, blend);
    __m128 length = _mm_add_ss(_mm_shuffle_ps(squares, squares, _MM_SHUFFLE(3, 3, 3, 3)), squares);
    length = _mm_add_ss(length, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 1, 1)));
    length = _mm_add_ss(length, _mm_movehl_ps(squares, squares));
    const float m = 1.5f - 0.5f * _mm_cvtss_f32(length);
    _mm_storeu_ps(dst, _mm_mul_ps(blend, _mm_set1_ps(m)));
}

}  // namespace quaternion_detail

#endif

inline void Quaternion::slerp(const float* q1, const float* q2, float t, float* dst) {
#if defined(__SSE2__)
    quaternion_detail::slerpSse2(q1, q2, t, dst);
#else
    slerp(q1[0], q1[1], q1[2], q1[3], q2[0], q2[1], q2[2], q2[3], t, &dst[0], &dst[1], &dst[2],
          &dst[3]);
#endif
}

}  // namespace gameplay
