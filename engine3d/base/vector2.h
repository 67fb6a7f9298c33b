#pragma once

namespace gameplay {

// A 2-D single-precision vector or point. A plain value: public fields, trivially copyable,
// no heap. Forms that write into `dst` read all their inputs first, so dst may be any input
// (except the bounds of the static clamp). Not synchronised: one thread at a time.
class Vector2 {
public:
    float x;
    float y;

    Vector2() : x(0.0f), y(0.0f) {}
    Vector2(float x, float y) : x(x), y(y) {}
    // array[0], array[1].
    explicit Vector2(const float* array);
    // The vector from p1 to p2 (p2 - p1).
    Vector2(const Vector2& p1, const Vector2& p2);

    // Shared constants: one immutable instance each, created on first use (thread-safe).
    static const Vector2& zero();
    static const Vector2& one();
    static const Vector2& unitX();
    static const Vector2& unitY();

    void set(float x, float y);
    void set(const float* array);
    void set(const Vector2& v);
    void set(const Vector2& p1, const Vector2& p2);

    // Exact comparisons, no tolerance.
    bool isZero() const;
    bool isOne() const;

    void add(const Vector2& v);
    static void add(const Vector2& v1, const Vector2& v2, Vector2* dst);
    void subtract(const Vector2& v);
    // dst = v1 - v2.
    static void subtract(const Vector2& v1, const Vector2& v2, Vector2* dst);
    void scale(float scalar);
    // Component-wise product.
    void scale(const Vector2& scale);
    void negate();

    float dot(const Vector2& v) const;
    static float dot(const Vector2& v1, const Vector2& v2);
    float length() const;
    float lengthSquared() const;
    float distance(const Vector2& v) const;
    float distanceSquared(const Vector2& v) const;

    // Scales to unit length. A vector whose squared length is exactly 1 is left bit-identical,
    // one shorter than LENGTH_TOLERANCE (the zero vector too) is left unchanged.
    Vector2& normalize();
    void normalize(Vector2* dst) const;

    // Per component: raised to min, then lowered to max (so max wins when min > max).
    void clamp(const Vector2& min, const Vector2& max);
    // The same into dst; dst may be v but must not be min or max.
    static void clamp(const Vector2& v, const Vector2& min, const Vector2& max, Vector2* dst);

    // Unsigned angle in [0, pi]; two zero vectors give pi/2, a vector with itself a tiny
    // positive angle.
    static float angle(const Vector2& v1, const Vector2& v2);

    // Moves toward target by elapsedTime/(elapsedTime + responseTime) of the way, when
    // elapsedTime > 0.
    void smooth(const Vector2& target, float elapsedTime, float responseTime);

    // Rotates counter-clockwise by angle (radians) about point.
    void rotate(const Vector2& point, float angle);
};

}  // namespace gameplay
