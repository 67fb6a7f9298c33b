#pragma once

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

    // Spherical cubic interpolation of q1 to q2 with the control points s1 and s2.
    static void squad(const Quaternion& q1, const Quaternion& q2, const Quaternion& s1,
                      const Quaternion& s2, float t, Quaternion* dst);
    // The exact spherical interpolation squad is made of: no sign folding, no normalisation;
    // q1 when |q1·q2| >= 1 or the inputs are (almost) parallel.
    static void slerpForSquad(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst);
};

}  // namespace gameplay
