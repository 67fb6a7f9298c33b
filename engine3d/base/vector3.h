#pragma once

namespace gameplay {

// A 3-D single-precision vector, point or RGB colour. A plain value: public fields, trivially
// copyable, no heap. Forms that write into `dst` read all their inputs first, so dst may be
// any input (except the bounds of the static clamp). Not synchronised: one thread at a time.
// Ordered (operator<) so that it can key an ordered map.
class Vector3 {
public:
    float x;
    float y;
    float z;

    Vector3() : x(0.0f), y(0.0f), z(0.0f) {}
    Vector3(float x, float y, float z) : x(x), y(y), z(z) {}
    // array[0..2].
    explicit Vector3(const float* array);
    // The vector from p1 to p2 (p2 - p1).
    Vector3(const Vector3& p1, const Vector3& p2);

    // (R, G, B)/255 of a packed 0xRRGGBB colour; bits 24 to 31 are ignored.
    static Vector3 fromColor(unsigned int color);

    // Shared constants: one immutable instance each, created on first use (thread-safe).
    static const Vector3& zero();
    static const Vector3& one();
    static const Vector3& unitX();
    static const Vector3& unitY();
    static const Vector3& unitZ();

    void set(float x, float y, float z);
    void set(const float* array);
    void set(const Vector3& v);
    void set(const Vector3& p1, const Vector3& p2);

    // Exact comparisons, no tolerance.
    bool isZero() const;
    bool isOne() const;

    void add(const Vector3& v);
    static void add(const Vector3& v1, const Vector3& v2, Vector3* dst);
    void subtract(const Vector3& v);
    // dst = v1 - v2.
    static void subtract(const Vector3& v1, const Vector3& v2, Vector3* dst);
    void scale(float scalar);
    void negate();

    // this = this × v.
    void cross(const Vector3& v);
    static void cross(const Vector3& v1, const Vector3& v2, Vector3* dst);

    float dot(const Vector3& v) const;
    static float dot(const Vector3& v1, const Vector3& v2);
    float length() const;
    float lengthSquared() const;
    float distance(const Vector3& v) const;
    float distanceSquared(const Vector3& v) const;

    // Scales to unit length. A vector whose squared length is exactly 1 is left bit-identical,
    // one shorter than LENGTH_TOLERANCE (the zero vector too) is left unchanged.
    Vector3& normalize();
    void normalize(Vector3* dst) const;

    // Per component: raised to min, then lowered to max (so max wins when min > max).
    void clamp(const Vector3& min, const Vector3& max);
    // The same into dst; dst may be v but must not be min or max.
    static void clamp(const Vector3& v, const Vector3& min, const Vector3& max, Vector3* dst);

    // Unsigned angle in [0, pi]; two zero vectors give pi/2, a vector with itself a tiny
    // positive angle.
    static float angle(const Vector3& v1, const Vector3& v2);

    // Moves toward target by elapsedTime/(elapsedTime + responseTime) of the way, when
    // elapsedTime > 0.
    void smooth(const Vector3& target, float elapsedTime, float responseTime);

    // Lexicographic on x, y, z: a strict weak order for ordered maps (NaN aside).
    bool operator<(const Vector3& v) const;
};

}  // namespace gameplay
