#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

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
//
// The weights of both ends come from a polynomial approximation of sin(tω)/sin(ω) in terms of
// h = 1 + |c|, c = cos ω the ends' dot product: a quadratic first guess k0 of 1/sqrt(2h) and one
// Newton step give k and v = 1 - h·k; a ratio series in v, for the squares of the two blend
// fractions f1 and u, gives R1 and R2; with fa, fb the shares of t on either side of 1/2 and s
// the sign of c, the blend is (s·f1·k·R1 + s·fa·R2)·q1 + (f1·k·R1 + fb·R2)·q2, and a first-order
// renormalisation, times 1.5 - |blend|²/2, pulls it back toward unit length.
//
// Animation runs many of these side by side; what bounds them is the chain of dependent
// operations of each and the number of vector instructions of all, so the arithmetic is
// arranged for a short chain and few instructions rather than in the order the approximation is
// usually written:
//  - k0 is the quadratic re-expanded in |c|; with p = h·k0 the Newton step is k = k0·n,
//    n = 1.5 - p·k0, and v = 1 - p·n;
//  - the ratio series is a polynomial in v whose coefficients depend on t alone; they are
//    formed while the dot product is still being summed, and the polynomial is evaluated as
//    (1 + c1·v) + v²·((c2 + c3·v) + c4·v²), whose parts run in parallel;
//  - the blend is regrouped by ratio, R1·(k·f1·(s·q1 + q2)) + R2·(s·fa·q1 + fb·q2), whose
//    vectors are ready before the series ends, so two products and a sum follow it;
//  - 1.5 - L/2 times the blend is (3 - L) times half the blend (exact scalings by 1/2);
//  - the dot product and the length are summed pairwise, (x + z) + (y + w).
// The results differ from the nested evaluation only in rounding (a few 1e-7 for unit inputs).
//
// The register form and the plain form below run these steps in this exact order, so they give
// equal results bit for bit (the loose and the array slerp agree on every platform).

namespace quaternion_detail {

// k0 = 1.09 - 0.476537·h + 0.0903321·h² with h = 1 + a, as a quadratic in a = |c|.
constexpr float kSlerpGuess0 = static_cast<float>(1.09 - 0.476537 + 0.0903321);
constexpr float kSlerpGuess1 = static_cast<float>(2.0 * 0.0903321 - 0.476537);
constexpr float kSlerpGuess2 = 0.0903321f;
// The ratio series R(q) = 1 + e·(q - 1)·v, e = -1/3 + (1/30 + (-1/630 + (q - 16)·v/22680)·(q - 9)·v)
// ·(q - 4)·v, as 1 + c1·v + c2·v² + c3·v³ + c4·v⁴ with c1 = (q - 1)·(-1/3), c2 = c1·(q - 4)·(-1/10),
// c3 = c2·(q - 9)·(-1/21), c4 = c3·(q - 16)·(-1/36).
constexpr float kSlerpFactor1 = static_cast<float>(-1.0 / 3.0);
constexpr float kSlerpFactor2 = static_cast<float>(-1.0 / 10.0);
constexpr float kSlerpFactor3 = static_cast<float>(-1.0 / 21.0);
constexpr float kSlerpFactor4 = static_cast<float>(-1.0 / 36.0);

// The series coefficients for one square q of a blend fraction.
struct SlerpSeries {
    float c1, c2, c3, c4;
};

inline SlerpSeries slerpSeries(float q) {
    SlerpSeries s;
    s.c1 = (q - 1.0f) * kSlerpFactor1;
    s.c2 = s.c1 * ((q - 4.0f) * kSlerpFactor2);
    s.c3 = s.c2 * ((q - 9.0f) * kSlerpFactor3);
    s.c4 = s.c3 * ((q - 16.0f) * kSlerpFactor4);
    return s;
}

inline float slerpRatio(const SlerpSeries& s, float v, float v2) {
    return (1.0f + s.c1 * v) + v2 * ((s.c2 + s.c3 * v) + s.c4 * v2);
}

// The blend of a and b (four floats each) at t, without the cases the callers settle first
// (t = 0, t = 1, equal ends). out may not overlap a or b.
inline void slerpBlendPlain(const float* a, const float* b, float t, float* out) {
    // Time side: fa, fb and f1 split t into the two ends' shares, u = 2·|t - 1/2|.
    const float bt = t - 0.5f;  // never -0.0, so |bt| is bt >= 0 ? bt : -bt
    const float half = std::fabs(bt);
    const float fa = half - bt;
    const float fb = half + bt;
    const float u = half + half;
    const float f1 = 1.0f - u;
    const SlerpSeries series1 = slerpSeries(f1 * f1);
    const SlerpSeries series2 = slerpSeries(u * u);

    // Angle side. Both signs of c are as good as random, so the shorter arc is taken by flipping
    // q1 without a branch; a NaN dot product counts as negative.
    const float c = (a[0] * b[0] + a[2] * b[2]) + (a[1] * b[1] + a[3] * b[3]);
    const bool negative = !(c >= 0.0f);
    const float ac = std::fabs(c);
    const float h = 1.0f + ac;
    const float k0 = (kSlerpGuess0 + kSlerpGuess1 * ac) + kSlerpGuess2 * (c * c);
    const float p = h * k0;
    const float newton = 1.5f - p * k0;
    const float k = k0 * newton;
    const float v = 1.0f - p * newton;
    const float v2 = v * v;
    const float ratio1 = slerpRatio(series1, v, v2);
    const float ratio2 = slerpRatio(series2, v, v2);

    float blend[4];
    for (int i = 0; i < 4; ++i) {
        const float signedA = negative ? -a[i] : a[i];
        const float first = k * (f1 * (signedA + b[i]));
        const float second = fa * signedA + fb * b[i];
        blend[i] = ratio1 * first + ratio2 * second;
    }
    const float length = (blend[0] * blend[0] + blend[2] * blend[2]) + (blend[1] * blend[1] + blend[3] * blend[3]);
    const float scale = 3.0f - length;
    for (int i = 0; i < 4; ++i) out[i] = (blend[i] * 0.5f) * scale;
}

#if defined(__SSE2__)

// The register form's constants, one per lane. They are read from memory by the arithmetic that
// uses them: GCC otherwise folds each into a scalar load and a shuffle inside the loop, two
// instructions each time for what a memory operand does for free, and register pressure keeps
// it from hoisting them.
enum SlerpConstant {
    kSignBit, kHalf, kMinusHalf, kOne, kOnePointFive, kThree, kFour, kNine, kSixteen, kGuess0,
    kGuess1, kGuess2, kFactor1, kFactor2, kFactor3, kFactor4, kSlerpConstantCount
};

struct alignas(16) SlerpLanes {
    float lane[4];
};

inline constexpr SlerpLanes kSlerpConstants[kSlerpConstantCount] = {
    {{-0.0f, -0.0f, -0.0f, -0.0f}},
    {{0.5f, 0.5f, 0.5f, 0.5f}},
    {{-0.5f, -0.5f, -0.5f, -0.5f}},
    {{1.0f, 1.0f, 1.0f, 1.0f}},
    {{1.5f, 1.5f, 1.5f, 1.5f}},
    {{3.0f, 3.0f, 3.0f, 3.0f}},
    {{4.0f, 4.0f, 4.0f, 4.0f}},
    {{9.0f, 9.0f, 9.0f, 9.0f}},
    {{16.0f, 16.0f, 16.0f, 16.0f}},
    {{kSlerpGuess0, kSlerpGuess0, kSlerpGuess0, kSlerpGuess0}},
    {{kSlerpGuess1, kSlerpGuess1, kSlerpGuess1, kSlerpGuess1}},
    {{kSlerpGuess2, kSlerpGuess2, kSlerpGuess2, kSlerpGuess2}},
    {{kSlerpFactor1, kSlerpFactor1, kSlerpFactor1, kSlerpFactor1}},
    {{kSlerpFactor2, kSlerpFactor2, kSlerpFactor2, kSlerpFactor2}},
    {{kSlerpFactor3, kSlerpFactor3, kSlerpFactor3, kSlerpFactor3}},
    {{kSlerpFactor4, kSlerpFactor4, kSlerpFactor4, kSlerpFactor4}},
};

// The table through a pointer the optimiser cannot see into (the empty statement costs nothing
// and leaves loops with everything else that does not change).
inline const SlerpLanes* slerpConstantTable() {
    const SlerpLanes* table = kSlerpConstants;
#if defined(__GNUC__) && !defined(__clang__)
    __asm__("" : "+r"(table));
#endif
    return table;
}

// One register's lanes in another order; the integer shuffle leaves its source intact, which
// spares the copy the two-operand float shuffle needs.
template <int kOrder>
inline __m128 slerpSwizzle(__m128 x) {
    return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(x), kOrder));
}

// The same steps with the four components in one register. Every scalar of the plain form is
// held in all four lanes (so nothing is broadcast on the way), except the two ratio series,
// which run side by side as [R1, R1, R2, R2]. Where a constant would otherwise have to be
// copied into a register to be subtracted from, the negated value is formed instead (-f1, -n,
// -k, L - 3 with -1/2); the sign flips cancel exactly, so every result equals the plain form's.
inline __m128 slerpBlendSse2(__m128 a, __m128 b, float t) {
    const SlerpLanes* constants = slerpConstantTable();
    const auto lanes = [constants](SlerpConstant which) { return _mm_load_ps(constants[which].lane); };
    const __m128 signBit = lanes(kSignBit);
    const __m128 one = lanes(kOne);

    // Time side, off the dot product's path.
    const __m128 bt = _mm_sub_ps(_mm_set1_ps(t), lanes(kHalf));
    const __m128 half = _mm_andnot_ps(signBit, bt);
    const __m128 fa = _mm_sub_ps(half, bt);
    const __m128 fb = _mm_add_ps(half, bt);
    const __m128 u = _mm_add_ps(half, half);
    const __m128 f1Negated = _mm_sub_ps(u, one);
    const __m128 fractions = _mm_shuffle_ps(f1Negated, u, _MM_SHUFFLE(0, 0, 0, 0));  // [-f1, -f1, u, u]
    const __m128 q = _mm_mul_ps(fractions, fractions);
    const __m128 c1 = _mm_mul_ps(_mm_sub_ps(q, one), lanes(kFactor1));
    const __m128 c2 = _mm_mul_ps(c1, _mm_mul_ps(_mm_sub_ps(q, lanes(kFour)), lanes(kFactor2)));
    const __m128 c3 = _mm_mul_ps(c2, _mm_mul_ps(_mm_sub_ps(q, lanes(kNine)), lanes(kFactor3)));
    const __m128 c4 = _mm_mul_ps(c3, _mm_mul_ps(_mm_sub_ps(q, lanes(kSixteen)), lanes(kFactor4)));

    // Angle side: c in every lane, summed (x + z) + (y + w).
    const __m128 products = _mm_mul_ps(a, b);
    const __m128 pairs = _mm_add_ps(products, slerpSwizzle<_MM_SHUFFLE(1, 0, 3, 2)>(products));
    const __m128 c = _mm_add_ps(pairs, slerpSwizzle<_MM_SHUFFLE(2, 3, 0, 1)>(pairs));
    const __m128 signedA = _mm_xor_ps(a, _mm_and_ps(_mm_cmpnge_ps(c, _mm_setzero_ps()), signBit));
    const __m128 first = _mm_add_ps(signedA, b);
    const __m128 second = _mm_add_ps(_mm_mul_ps(fa, signedA), _mm_mul_ps(fb, b));

    const __m128 ac = _mm_andnot_ps(signBit, c);
    const __m128 h = _mm_add_ps(ac, one);
    const __m128 k0 = _mm_add_ps(_mm_add_ps(lanes(kGuess0), _mm_mul_ps(lanes(kGuess1), ac)),
                                 _mm_mul_ps(lanes(kGuess2), _mm_mul_ps(c, c)));
    const __m128 p = _mm_mul_ps(h, k0);
    const __m128 newtonNegated = _mm_sub_ps(_mm_mul_ps(p, k0), lanes(kOnePointFive));
    const __m128 kNegated = _mm_mul_ps(k0, newtonNegated);
    const __m128 v = _mm_add_ps(_mm_mul_ps(p, newtonNegated), one);
    const __m128 v2 = _mm_mul_ps(v, v);
    const __m128 ratios = _mm_add_ps(_mm_add_ps(one, _mm_mul_ps(c1, v)),
                                     _mm_mul_ps(v2, _mm_add_ps(_mm_add_ps(c2, _mm_mul_ps(c3, v)), _mm_mul_ps(c4, v2))));

    const __m128 firstScaled = _mm_mul_ps(kNegated, _mm_mul_ps(f1Negated, first));
    const __m128 blend = _mm_add_ps(_mm_mul_ps(slerpSwizzle<_MM_SHUFFLE(0, 0, 0, 0)>(ratios), firstScaled),
                                    _mm_mul_ps(slerpSwizzle<_MM_SHUFFLE(2, 2, 2, 2)>(ratios), second));
    const __m128 squares = _mm_mul_ps(blend, blend);
    const __m128 squarePairs = _mm_add_ps(squares, slerpSwizzle<_MM_SHUFFLE(1, 0, 3, 2)>(squares));
    const __m128 length = _mm_add_ps(squarePairs, slerpSwizzle<_MM_SHUFFLE(2, 3, 0, 1)>(squarePairs));
    return _mm_mul_ps(_mm_mul_ps(blend, lanes(kMinusHalf)), _mm_sub_ps(length, lanes(kThree)));
}

inline void slerpSse2(const float* q1, const float* q2, float t, float* dst) {
    const __m128 a = _mm_loadu_ps(q1);
    const __m128 b = _mm_loadu_ps(q2);
    // t = ±0 and t = 1 told from its bits, which takes no float compare.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(t);
    const bool zero = (bits << 1) == 0u, one = bits == 0x3f800000u;
    if (zero || (!one && _mm_movemask_ps(_mm_cmpeq_ps(a, b)) == 0xF)) {
        _mm_storeu_ps(dst, a);
        return;
    }
    if (one) {
        _mm_storeu_ps(dst, b);
        return;
    }
    _mm_storeu_ps(dst, slerpBlendSse2(a, b, t));
}

#endif

}  // namespace quaternion_detail

inline void Quaternion::slerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst) {
    slerp(&q1.x, &q2.x, t, &dst->x);
}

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
#if defined(__SSE2__)
    const __m128 out = quaternion_detail::slerpBlendSse2(_mm_setr_ps(q1x, q1y, q1z, q1w),
                                                         _mm_setr_ps(q2x, q2y, q2z, q2w), t);
    alignas(16) float result[4];
    _mm_store_ps(result, out);
#else
    const float a[4] = {q1x, q1y, q1z, q1w};
    const float b[4] = {q2x, q2y, q2z, q2w};
    float result[4];
    quaternion_detail::slerpBlendPlain(a, b, t, result);
#endif
    *dstx = result[0];
    *dsty = result[1];
    *dstz = result[2];
    *dstw = result[3];
}

inline void Quaternion::slerp(const float* q1, const float* q2, float t, float* dst) {
#if defined(__SSE2__)
    quaternion_detail::slerpSse2(q1, q2, t, dst);
#else
    slerp(q1[0], q1[1], q1[2], q1[3], q2[0], q2[1], q2[2], q2[3], t, &dst[0], &dst[1], &dst[2],
          &dst[3]);
#endif
}

}  // namespace gameplay
