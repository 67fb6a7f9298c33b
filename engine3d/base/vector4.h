#pragma once

namespace gameplay {

// A 4-D single-precision vector: homogeneous points (transformed by Matrix::transformVector)
// and RGBA colours. A plain value: public fields, trivially copyable, no heap. Forms that
// write into `dst` read all their inputs first, so dst may be any input (except the bounds of
// the static clamp). Not synchronised: one thread at a time.
class Vector4 {
public:
    float x;
    float y;
    float z;
    float w;

    Vector4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    Vector4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
    // array[0..3].
    explicit Vector4(const float* array);
    // The vector from p1 to p2 (p2 - p1).
    Vector4(const Vector4& p1, const Vector4& p2);

    // (R, G, B, A)/255 of a packed 0xRRGGBBAA colour (red in the top byte).
    static Vector4 fromColor(unsigned int color);

    // Shared constants: one immutable instance each, created on first use (thread-safe).
    static const Vector4& zero();
    static const Vector4& one();
    static const Vector4& unitX();
    static const Vector4& unitY();
    static const Vector4& unitZ();
    static const Vector4& unitW();

    void set(float x, float y, float z, float w);
    void set(const float* array);
    void set(const Vector4& v);
    void set(const Vector4& p1, const Vector4& p2);

    // Exact comparisons, no tolerance.
    bool isZero() const;
    bool isOne() const;

    void add(const Vector4& v);
    static void add(const Vector4& v1, const Vector4& v2, Vector4* dst);
    void subtract(const Vector4& v);
    // dst = v1 - v2.
    static void subtract(const Vector4& v1, const Vector4& v2, Vector4* dst);
    void scale(float scalar);
    void negate();

    float dot(const Vector4& v) const;
    static float dot(const Vector4& v1, const Vector4& v2);
    float length() const;
    float lengthSquared() const;
    float distance(const Vector4& v) const;
    float distanceSquared(const Vector4& v) const;

    // Scales to unit length. A vector whose squared length is exactly 1 is left bit-identical,
    // one shorter than LENGTH_TOLERANCE (the zero vector too) is left unchanged.
    Vector4& normalize();
    void normalize(Vector4* dst) const;

    // Per component: raised to min, then lowered to max (so max wins when min > max).
    void clamp(const Vector4& min, const Vector4& max);
    // The same into dst; dst may be v but must not be min or max.
    static void clamp(const Vector4& v, const Vector4& min, const Vector4& max, Vector4* dst);

    // Unsigned angle in [0, pi] of the two vectors taken as quaternions' directions; two zero
    // vectors give pi/2.
    static float angle(const Vector4& v1, const Vector4& v2);
};

}  // namespace gameplay
