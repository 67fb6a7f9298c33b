#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine3d/base/math_util.h"
#include "engine3d/base/quaternion.h"
#include "engine3d/base/vector3.h"
#include "engine3d/base/vector4.h"

namespace gameplay {

class Plane;

// The engine's 4x4 single-precision matrix: node and world transforms, view and projection
// matrices, skin palettes, material parameters.
//
// Storage is column-major, as OpenGL ES takes a uniform matrix without transposition: the
// element of row r and column c is m[4c + r], columns 0 to 2 are the transformed x, y and z
// axes and the translation is m[12..14]. Vectors are columns (a point p becomes M·p) and in a
// product A·B, B acts first. Rotations are right-handed and take radians; only the field of
// view of createPerspective is in degrees. This is the storage of norvaso::sdk::Matrix4 too,
// which is a separate type of the public API.
//
// A plain value: public field, trivially copyable, no heap. Member operations change the
// matrix itself; forms with `dst` read all their inputs before writing, so dst may be any
// input. A false result means nothing was written to dst. Not synchronised.
class Matrix {
public:
    float m[16];

    // The identity.
    Matrix();
    // Sixteen values in row order (m11, m12, ..., m44; mRC row R, column C, from 1), stored
    // column-major.
    Matrix(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
           float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44);
    // Sixteen floats in storage (column-major) order.
    explicit Matrix(const float* m);

    // Shared constants: one immutable instance each, created on first use (thread-safe).
    static const Matrix& identity();
    static const Matrix& zero();

    // View matrix of a camera at eye looking at target (it looks down its -z axis).
    static void createLookAt(const Vector3& eye, const Vector3& target, const Vector3& up, Matrix* dst);
    static void createLookAt(float eyePositionX, float eyePositionY, float eyePositionZ,
                             float targetPositionX, float targetPositionY, float targetPositionZ,
                             float upX, float upY, float upZ, Matrix* dst);
    // Right-handed perspective projection; eye-space z = -zNearPlane maps to clip depth -1 and
    // -zFarPlane to +1. fieldOfView is the vertical angle in degrees. A field of view that
    // makes half the angle a multiple of pi/2 (0 or 180 degrees) writes nothing.
    static void createPerspective(float fieldOfView, float aspectRatio, float zNearPlane,
                                  float zFarPlane, Matrix* dst);
    // Orthographic projection centred on the origin; depth maps to [0, 1].
    static void createOrthographic(float width, float height, float zNearPlane, float zFarPlane,
                                   Matrix* dst);
    static void createOrthographicOffCenter(float left, float right, float bottom, float top,
                                            float zNearPlane, float zFarPlane, Matrix* dst);
    // World matrix at objectPosition turned toward the camera. With the camera (almost) on the
    // object and no forward vector the rotation stays identity.
    static void createBillboard(const Vector3& objectPosition, const Vector3& cameraPosition,
                                const Vector3& cameraUpVector, Matrix* dst);
    // The same; with the camera on the object, it faces against cameraForwardVector.
    static void createBillboard(const Vector3& objectPosition, const Vector3& cameraPosition,
                                const Vector3& cameraUpVector, const Vector3& cameraForwardVector,
                                Matrix* dst);
    // Reflection about the plane.
    static void createReflection(const Plane& plane, Matrix* dst);
    static void createScale(const Vector3& scale, Matrix* dst);
    static void createScale(float xScale, float yScale, float zScale, Matrix* dst);
    // Rotation of q used as it is (not normalised first).
    static void createRotation(const Quaternion& quat, Matrix* dst);
    // Rotation by angle about axis (normalised first unless (almost) zero).
    static void createRotation(const Vector3& axis, float angle, Matrix* dst);
    static void createRotationX(float angle, Matrix* dst);
    static void createRotationY(float angle, Matrix* dst);
    static void createRotationZ(float angle, Matrix* dst);
    static void createTranslation(const Vector3& translation, Matrix* dst);
    static void createTranslation(float xTranslation, float yTranslation, float zTranslation, Matrix* dst);

    // Adds scalar to every element.
    void add(float scalar);
    void add(float scalar, Matrix* dst) const;
    void add(const Matrix& m);
    static void add(const Matrix& m1, const Matrix& m2, Matrix* dst);

    // Splits an affine matrix into scale, rotation and translation (any of them may be null):
    // M = T·R·S. A negative determinant makes the z scale negative, so a mirror still gives a
    // proper rotation. False, with the rotation untouched, when the rotation is asked for and
    // a scale factor is (almost) zero; scale and translation are written before that check.
    // The rotation comes from the trace while 1 + trace > NEAR_ZERO, so rotations close to,
    // but not exactly, a half turn come out less precise (about 1e-2 at 1e-3 from it).
    bool decompose(Vector3* scale, Quaternion* rotation, Vector3* translation) const;

    float determinant() const;

    void getScale(Vector3* scale) const;
    // False, with rotation untouched, when a scale factor is (almost) zero.
    bool getRotation(Quaternion* rotation) const;
    // Nothing happens when translation is null.
    void getTranslation(Vector3* translation) const;
    // Column 2 and its negation: the camera looks down -z, so forward is the negated back.
    void getUpVector(Vector3* dst) const;
    void getDownVector(Vector3* dst) const;
    void getLeftVector(Vector3* dst) const;
    void getRightVector(Vector3* dst) const;
    void getForwardVector(Vector3* dst) const;
    void getBackVector(Vector3* dst) const;

    // False, with the matrix (dst) untouched, when |determinant| <= LENGTH_TOLERANCE.
    bool invert();
    bool invert(Matrix* dst) const;

    // Bitwise comparison with the identity: a -0.0 off the diagonal is not the identity.
    bool isIdentity() const;

    void multiply(float scalar);
    void multiply(float scalar, Matrix* dst) const;
    static void multiply(const Matrix& m, float scalar, Matrix* dst);
    // this = this·m.
    void multiply(const Matrix& m);
    // dst = m1·m2 (MathUtil::multiplyMatrix; inline, one call less per node each frame).
    static void multiply(const Matrix& m1, const Matrix& m2, Matrix* dst) {
        MathUtil::multiplyMatrix(m1.m, m2.m, dst->m);
    }

    void negate();
    void negate(Matrix* dst) const;

    // this·R, R the rotation (createRotation*).
    void rotate(const Quaternion& q);
    void rotate(const Quaternion& q, Matrix* dst) const;
    void rotate(const Vector3& axis, float angle);
    void rotate(const Vector3& axis, float angle, Matrix* dst) const;
    void rotateX(float angle);
    void rotateX(float angle, Matrix* dst) const;
    void rotateY(float angle);
    void rotateY(float angle, Matrix* dst) const;
    void rotateZ(float angle);
    void rotateZ(float angle, Matrix* dst) const;

    // this·S, S = diag(sx, sy, sz, 1).
    void scale(float value);
    void scale(float value, Matrix* dst) const;
    void scale(float xScale, float yScale, float zScale);
    void scale(float xScale, float yScale, float zScale, Matrix* dst) const;
    void scale(const Vector3& s);
    void scale(const Vector3& s, Matrix* dst) const;

    // Sixteen values in row order, as the constructor takes them.
    void set(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
             float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44);
    // Sixteen floats in storage order.
    void set(const float* m);
    void set(const Matrix& m);
    void setIdentity();
    void setZero();

    void subtract(const Matrix& m);
    // dst = m1 - m2.
    static void subtract(const Matrix& m1, const Matrix& m2, Matrix* dst);

    // The first three rows of M·(x, y, z, 1): translation applied, no division by w. Inline:
    // nodes and the picker run it per node and per vertex each frame.
    void transformPoint(Vector3* point) const { transformPoint(*point, point); }
    void transformPoint(const Vector3& point, Vector3* dst) const;
    // The first three rows of M·(x, y, z, 0): no translation.
    void transformVector(Vector3* vector) const;
    void transformVector(const Vector3& vector, Vector3* dst) const;
    // The first three rows of M·(x, y, z, w).
    void transformVector(float x, float y, float z, float w, Vector3* dst) const;
    // M·v, all four rows.
    void transformVector(Vector4* vector) const;
    void transformVector(const Vector4& vector, Vector4* dst) const;

    // this·T, T the translation.
    void translate(float x, float y, float z);
    void translate(float x, float y, float z, Matrix* dst) const;
    void translate(const Vector3& t);
    void translate(const Vector3& t, Matrix* dst) const;

    void transpose();
    void transpose(Matrix* dst) const;
};

// The columns times x, y and z plus the translation, one lane per row: the same sums as
// transformVector with w = 1, bit for bit.
inline void Matrix::transformPoint(const Vector3& point, Vector3* dst) const {
#if defined(__SSE2__)
    __m128 sum = _mm_mul_ps(_mm_loadu_ps(m), _mm_set1_ps(point.x));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(m + 4), _mm_set1_ps(point.y)));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(m + 8), _mm_set1_ps(point.z)));
    sum = _mm_add_ps(sum, _mm_loadu_ps(m + 12));
    _mm_storel_pi(reinterpret_cast<__m64*>(&dst->x), sum);
    _mm_store_ss(&dst->z, _mm_movehl_ps(sum, sum));
#else
    const float x = point.x * m[0] + point.y * m[4] + point.z * m[8] + m[12];
    const float y = point.x * m[1] + point.y * m[5] + point.z * m[9] + m[13];
    const float z = point.x * m[2] + point.y * m[6] + point.z * m[10] + m[14];
    dst->x = x;
    dst->y = y;
    dst->z = z;
#endif
}

}  // namespace gameplay
