#include "engine3d/base/matrix.h"

#include <cmath>
#include <cstring>

#include "engine3d/base/math_util.h"
#include "engine3d/base/plane.h"

namespace gameplay {

namespace {

// The table setIdentity, isIdentity and the constructors that start from identity use.
constexpr float kIdentity[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

// The twelve 2x2 minors of the upper (a) and lower (b) two rows' column pairs, shared by the
// determinant and the inverse.
struct Minors {
    float a0, a1, a2, a3, a4, a5;
    float b0, b1, b2, b3, b4, b5;

    explicit Minors(const float* m)
        : a0(m[0] * m[5] - m[1] * m[4]),
          a1(m[0] * m[6] - m[2] * m[4]),
          a2(m[0] * m[7] - m[3] * m[4]),
          a3(m[1] * m[6] - m[2] * m[5]),
          a4(m[1] * m[7] - m[3] * m[5]),
          a5(m[2] * m[7] - m[3] * m[6]),
          b0(m[8] * m[13] - m[9] * m[12]),
          b1(m[8] * m[14] - m[10] * m[12]),
          b2(m[8] * m[15] - m[11] * m[12]),
          b3(m[9] * m[14] - m[10] * m[13]),
          b4(m[9] * m[15] - m[11] * m[13]),
          b5(m[10] * m[15] - m[11] * m[14]) {}

    float determinant() const { return a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0; }
};

}  // namespace

Matrix::Matrix() { std::memcpy(m, kIdentity, sizeof m); }

Matrix::Matrix(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
               float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44) {
    set(m11, m12, m13, m14, m21, m22, m23, m24, m31, m32, m33, m34, m41, m42, m43, m44);
}

Matrix::Matrix(const float* values) { set(values); }

const Matrix& Matrix::identity() {
    static const Matrix value(kIdentity);
    return value;
}

const Matrix& Matrix::zero() {
    static const Matrix value(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    return value;
}

void Matrix::createLookAt(const Vector3& eye, const Vector3& target, const Vector3& up, Matrix* dst) {
    createLookAt(eye.x, eye.y, eye.z, target.x, target.y, target.z, up.x, up.y, up.z, dst);
}

void Matrix::createLookAt(float eyePositionX, float eyePositionY, float eyePositionZ,
                          float targetPositionX, float targetPositionY, float targetPositionZ,
                          float upX, float upY, float upZ, Matrix* dst) {
    const Vector3 eye(eyePositionX, eyePositionY, eyePositionZ);
    const Vector3 target(targetPositionX, targetPositionY, targetPositionZ);
    Vector3 up(upX, upY, upZ);
    up.normalize();

    Vector3 zaxis;
    Vector3::subtract(eye, target, &zaxis);
    zaxis.normalize();
    Vector3 xaxis;
    Vector3::cross(up, zaxis, &xaxis);
    xaxis.normalize();
    Vector3 yaxis;
    Vector3::cross(zaxis, xaxis, &yaxis);
    yaxis.normalize();

    float* out = dst->m;
    out[0] = xaxis.x;
    out[1] = yaxis.x;
    out[2] = zaxis.x;
    out[3] = 0.0f;
    out[4] = xaxis.y;
    out[5] = yaxis.y;
    out[6] = zaxis.y;
    out[7] = 0.0f;
    out[8] = xaxis.z;
    out[9] = yaxis.z;
    out[10] = zaxis.z;
    out[11] = 0.0f;
    out[12] = -Vector3::dot(xaxis, eye);
    out[13] = -Vector3::dot(yaxis, eye);
    out[14] = -Vector3::dot(zaxis, eye);
    out[15] = 1.0f;
}

void Matrix::createPerspective(float fieldOfView, float aspectRatio, float zNearPlane, float zFarPlane,
                               Matrix* dst) {
    const float theta = fieldOfView * DEGREES_TO_RADIANS * 0.5f;
    if (std::fabs(std::fmod(theta, PI_OVER_2)) < NEAR_ZERO) return;
    const float divisor = std::tan(theta);
    const float factor = 1.0f / divisor;
    const float depthFactor = 1.0f / (zFarPlane - zNearPlane);

    std::memset(dst->m, 0, sizeof dst->m);
    dst->m[0] = (1.0f / aspectRatio) * factor;
    dst->m[5] = factor;
    dst->m[10] = (-(zNearPlane + zFarPlane)) * depthFactor;
    dst->m[11] = -1.0f;
    dst->m[14] = -2.0f * zFarPlane * zNearPlane * depthFactor;
}

void Matrix::createOrthographic(float width, float height, float zNearPlane, float zFarPlane,
                                Matrix* dst) {
    const float halfWidth = width / 2.0f;
    const float halfHeight = height / 2.0f;
    createOrthographicOffCenter(-halfWidth, halfWidth, -halfHeight, halfHeight, zNearPlane, zFarPlane, dst);
}

void Matrix::createOrthographicOffCenter(float left, float right, float bottom, float top,
                                         float zNearPlane, float zFarPlane, Matrix* dst) {
    std::memset(dst->m, 0, sizeof dst->m);
    dst->m[0] = 2.0f / (right - left);
    dst->m[5] = 2.0f / (top - bottom);
    dst->m[10] = 1.0f / (zNearPlane - zFarPlane);
    dst->m[12] = (left + right) / (left - right);
    dst->m[13] = (top + bottom) / (bottom - top);
    dst->m[14] = zNearPlane / (zNearPlane - zFarPlane);
    dst->m[15] = 1.0f;
}

namespace {

void billboard(const Vector3& objectPosition, const Vector3& cameraPosition,
               const Vector3& cameraUpVector, const Vector3* cameraForwardVector, Matrix* dst) {
    Vector3 delta(objectPosition, cameraPosition);
    const bool isSufficientDelta = delta.lengthSquared() > NEAR_ZERO;

    const Vector3 object = objectPosition;
    const Vector3 up = cameraUpVector;
    Vector3 target = cameraPosition;
    if (!isSufficientDelta && cameraForwardVector != nullptr) {
        Vector3::subtract(object, *cameraForwardVector, &target);
    }

    dst->setIdentity();
    dst->m[12] = object.x;
    dst->m[13] = object.y;
    dst->m[14] = object.z;

    if (cameraForwardVector != nullptr || isSufficientDelta) {
        Matrix lookAt;
        Matrix::createLookAt(object, target, up, &lookAt);
        dst->m[0] = lookAt.m[0];
        dst->m[1] = lookAt.m[4];
        dst->m[2] = lookAt.m[8];
        dst->m[4] = lookAt.m[1];
        dst->m[5] = lookAt.m[5];
        dst->m[6] = lookAt.m[9];
        dst->m[8] = lookAt.m[2];
        dst->m[9] = lookAt.m[6];
        dst->m[10] = lookAt.m[10];
    }
}

}  // namespace

void Matrix::createBillboard(const Vector3& objectPosition, const Vector3& cameraPosition,
                             const Vector3& cameraUpVector, Matrix* dst) {
    billboard(objectPosition, cameraPosition, cameraUpVector, nullptr, dst);
}

void Matrix::createBillboard(const Vector3& objectPosition, const Vector3& cameraPosition,
                             const Vector3& cameraUpVector, const Vector3& cameraForwardVector,
                             Matrix* dst) {
    billboard(objectPosition, cameraPosition, cameraUpVector, &cameraForwardVector, dst);
}

void Matrix::createReflection(const Plane& plane, Matrix* dst) {
    const Vector3& normal = plane.getNormal();
    const float k = -2.0f * plane.getDistance();

    dst->setIdentity();
    dst->m[0] -= 2.0f * normal.x * normal.x;
    dst->m[5] -= 2.0f * normal.y * normal.y;
    dst->m[10] -= 2.0f * normal.z * normal.z;
    dst->m[1] = dst->m[4] = -2.0f * normal.x * normal.y;
    dst->m[2] = dst->m[8] = -2.0f * normal.x * normal.z;
    dst->m[6] = dst->m[9] = -2.0f * normal.y * normal.z;
    dst->m[12] = k * normal.x;
    dst->m[13] = k * normal.y;
    dst->m[14] = k * normal.z;
}

void Matrix::createScale(const Vector3& scale, Matrix* dst) { createScale(scale.x, scale.y, scale.z, dst); }

void Matrix::createScale(float xScale, float yScale, float zScale, Matrix* dst) {
    std::memcpy(dst->m, kIdentity, sizeof dst->m);
    dst->m[0] = xScale;
    dst->m[5] = yScale;
    dst->m[10] = zScale;
}

void Matrix::createRotation(const Quaternion& q, Matrix* dst) {
    const float x2 = q.x + q.x;
    const float y2 = q.y + q.y;
    const float z2 = q.z + q.z;

    const float xx2 = q.x * x2;
    const float yy2 = q.y * y2;
    const float zz2 = q.z * z2;
    const float xy2 = q.x * y2;
    const float xz2 = q.x * z2;
    const float yz2 = q.y * z2;
    const float wx2 = q.w * x2;
    const float wy2 = q.w * y2;
    const float wz2 = q.w * z2;

    dst->m[0] = 1.0f - yy2 - zz2;
    dst->m[1] = xy2 + wz2;
    dst->m[2] = xz2 - wy2;
    dst->m[3] = 0.0f;
    dst->m[4] = xy2 - wz2;
    dst->m[5] = 1.0f - xx2 - zz2;
    dst->m[6] = yz2 + wx2;
    dst->m[7] = 0.0f;
    dst->m[8] = xz2 + wy2;
    dst->m[9] = yz2 - wx2;
    dst->m[10] = 1.0f - xx2 - yy2;
    dst->m[11] = 0.0f;
    dst->m[12] = 0.0f;
    dst->m[13] = 0.0f;
    dst->m[14] = 0.0f;
    dst->m[15] = 1.0f;
}

void Matrix::createRotation(const Vector3& axis, float angle, Matrix* dst) {
    float x = axis.x;
    float y = axis.y;
    float z = axis.z;

    // An axis of (almost) zero length is used as it is rather than blown up.
    float n = x * x + y * y + z * z;
    if (n != 1.0f) {
        n = std::sqrt(n);
        if (n > NEAR_ZERO) {
            x /= n;
            y /= n;
            z /= n;
        }
    }

    const float c = std::cos(angle);
    const float s = std::sin(angle);

    const float t = 1.0f - c;
    const float tx = t * x;
    const float ty = t * y;
    const float tz = t * z;
    const float txy = tx * y;
    const float txz = tx * z;
    const float tyz = ty * z;
    const float sx = s * x;
    const float sy = s * y;
    const float sz = s * z;

    dst->m[0] = c + tx * x;
    dst->m[1] = txy + sz;
    dst->m[2] = txz - sy;
    dst->m[3] = 0.0f;
    dst->m[4] = txy - sz;
    dst->m[5] = c + ty * y;
    dst->m[6] = tyz + sx;
    dst->m[7] = 0.0f;
    dst->m[8] = txz + sy;
    dst->m[9] = tyz - sx;
    dst->m[10] = c + tz * z;
    dst->m[11] = 0.0f;
    dst->m[12] = 0.0f;
    dst->m[13] = 0.0f;
    dst->m[14] = 0.0f;
    dst->m[15] = 1.0f;
}

void Matrix::createRotationX(float angle, Matrix* dst) {
    std::memcpy(dst->m, kIdentity, sizeof dst->m);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    dst->m[5] = c;
    dst->m[6] = s;
    dst->m[9] = -s;
    dst->m[10] = c;
}

void Matrix::createRotationY(float angle, Matrix* dst) {
    std::memcpy(dst->m, kIdentity, sizeof dst->m);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    dst->m[0] = c;
    dst->m[2] = -s;
    dst->m[8] = s;
    dst->m[10] = c;
}

void Matrix::createRotationZ(float angle, Matrix* dst) {
    std::memcpy(dst->m, kIdentity, sizeof dst->m);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    dst->m[0] = c;
    dst->m[1] = s;
    dst->m[4] = -s;
    dst->m[5] = c;
}

void Matrix::createTranslation(const Vector3& translation, Matrix* dst) {
    createTranslation(translation.x, translation.y, translation.z, dst);
}

void Matrix::createTranslation(float xTranslation, float yTranslation, float zTranslation, Matrix* dst) {
    std::memcpy(dst->m, kIdentity, sizeof dst->m);
    dst->m[12] = xTranslation;
    dst->m[13] = yTranslation;
    dst->m[14] = zTranslation;
}

void Matrix::add(float scalar) { add(scalar, this); }

void Matrix::add(float scalar, Matrix* dst) const {
    for (int i = 0; i < 16; ++i) dst->m[i] = m[i] + scalar;
}

void Matrix::add(const Matrix& other) { add(*this, other, this); }

void Matrix::add(const Matrix& m1, const Matrix& m2, Matrix* dst) {
    for (int i = 0; i < 16; ++i) dst->m[i] = m1.m[i] + m2.m[i];
}

bool Matrix::decompose(Vector3* scale, Quaternion* rotation, Vector3* translation) const {
    if (translation != nullptr) translation->set(m[12], m[13], m[14]);
    if (scale == nullptr && rotation == nullptr) return true;

    Vector3 xaxis(m[0], m[1], m[2]);
    Vector3 yaxis(m[4], m[5], m[6]);
    Vector3 zaxis(m[8], m[9], m[10]);
    const float scaleX = xaxis.length();
    const float scaleY = yaxis.length();
    float scaleZ = zaxis.length();
    // A mirror (negative determinant) is put on the z axis so the rest is a proper rotation.
    if (determinant() < 0.0f) scaleZ = -scaleZ;

    if (scale != nullptr) scale->set(scaleX, scaleY, scaleZ);
    if (rotation == nullptr) return true;

    if (scaleX < LENGTH_TOLERANCE || scaleY < LENGTH_TOLERANCE || std::fabs(scaleZ) < LENGTH_TOLERANCE)
        return false;

    float rn = 1.0f / scaleX;
    xaxis.x *= rn;
    xaxis.y *= rn;
    xaxis.z *= rn;
    rn = 1.0f / scaleY;
    yaxis.x *= rn;
    yaxis.y *= rn;
    yaxis.z *= rn;
    rn = 1.0f / scaleZ;
    zaxis.x *= rn;
    zaxis.y *= rn;
    zaxis.z *= rn;

    // The largest of w, x, y, z is found from the trace and the diagonal, so that the square
    // root is taken of a value far from zero.
    const float trace = xaxis.x + yaxis.y + zaxis.z + 1.0f;
    if (trace > NEAR_ZERO) {
        const float s = 0.5f / std::sqrt(trace);
        rotation->w = 0.25f / s;
        rotation->x = (yaxis.z - zaxis.y) * s;
        rotation->y = (zaxis.x - xaxis.z) * s;
        rotation->z = (xaxis.y - yaxis.x) * s;
    } else if (xaxis.x > yaxis.y && xaxis.x > zaxis.z) {
        const float s = 0.5f / std::sqrt(1.0f + xaxis.x - yaxis.y - zaxis.z);
        rotation->w = (yaxis.z - zaxis.y) * s;
        rotation->x = 0.25f / s;
        rotation->y = (yaxis.x + xaxis.y) * s;
        rotation->z = (zaxis.x + xaxis.z) * s;
    } else if (yaxis.y > zaxis.z) {
        const float s = 0.5f / std::sqrt(1.0f + yaxis.y - xaxis.x - zaxis.z);
        rotation->w = (zaxis.x - xaxis.z) * s;
        rotation->x = (yaxis.x + xaxis.y) * s;
        rotation->y = 0.25f / s;
        rotation->z = (zaxis.y + yaxis.z) * s;
    } else {
        const float s = 0.5f / std::sqrt(1.0f + zaxis.z - xaxis.x - yaxis.y);
        rotation->w = (xaxis.y - yaxis.x) * s;
        rotation->x = (zaxis.x + xaxis.z) * s;
        rotation->y = (zaxis.y + yaxis.z) * s;
        rotation->z = 0.25f / s;
    }
    return true;
}

float Matrix::determinant() const { return Minors(m).determinant(); }

void Matrix::getScale(Vector3* scale) const { decompose(scale, nullptr, nullptr); }

bool Matrix::getRotation(Quaternion* rotation) const { return decompose(nullptr, rotation, nullptr); }

void Matrix::getTranslation(Vector3* translation) const { decompose(nullptr, nullptr, translation); }

void Matrix::getUpVector(Vector3* dst) const { dst->set(m[4], m[5], m[6]); }

void Matrix::getDownVector(Vector3* dst) const { dst->set(-m[4], -m[5], -m[6]); }

void Matrix::getLeftVector(Vector3* dst) const { dst->set(-m[0], -m[1], -m[2]); }

void Matrix::getRightVector(Vector3* dst) const { dst->set(m[0], m[1], m[2]); }

void Matrix::getForwardVector(Vector3* dst) const { dst->set(-m[8], -m[9], -m[10]); }

void Matrix::getBackVector(Vector3* dst) const { dst->set(m[8], m[9], m[10]); }

bool Matrix::invert() { return invert(this); }

bool Matrix::invert(Matrix* dst) const {
    const Minors minors(m);
    const float det = minors.determinant();
    if (std::fabs(det) <= LENGTH_TOLERANCE) return false;

    const float a0 = minors.a0, a1 = minors.a1, a2 = minors.a2;
    const float a3 = minors.a3, a4 = minors.a4, a5 = minors.a5;
    const float b0 = minors.b0, b1 = minors.b1, b2 = minors.b2;
    const float b3 = minors.b3, b4 = minors.b4, b5 = minors.b5;

    // The adjugate (transposed cofactors), each cofactor expanded along the minors of the
    // other two rows.
    Matrix inverse;
    float* inv = inverse.m;
    inv[0] = m[5] * b5 - m[6] * b4 + m[7] * b3;
    inv[1] = -m[1] * b5 + m[2] * b4 - m[3] * b3;
    inv[2] = m[13] * a5 - m[14] * a4 + m[15] * a3;
    inv[3] = -m[9] * a5 + m[10] * a4 - m[11] * a3;

    inv[4] = -m[4] * b5 + m[6] * b2 - m[7] * b1;
    inv[5] = m[0] * b5 - m[2] * b2 + m[3] * b1;
    inv[6] = -m[12] * a5 + m[14] * a2 - m[15] * a1;
    inv[7] = m[8] * a5 - m[10] * a2 + m[11] * a1;

    inv[8] = m[4] * b4 - m[5] * b2 + m[7] * b0;
    inv[9] = -m[0] * b4 + m[1] * b2 - m[3] * b0;
    inv[10] = m[12] * a4 - m[13] * a2 + m[15] * a0;
    inv[11] = -m[8] * a4 + m[9] * a2 - m[11] * a0;

    inv[12] = -m[4] * b3 + m[5] * b1 - m[6] * b0;
    inv[13] = m[0] * b3 - m[1] * b1 + m[2] * b0;
    inv[14] = -m[12] * a3 + m[13] * a1 - m[14] * a0;
    inv[15] = m[8] * a3 - m[9] * a1 + m[10] * a0;

    multiply(inverse, 1.0f / det, dst);
    return true;
}

bool Matrix::isIdentity() const { return std::memcmp(m, kIdentity, sizeof m) == 0; }

void Matrix::multiply(float scalar) { multiply(scalar, this); }

void Matrix::multiply(float scalar, Matrix* dst) const { multiply(*this, scalar, dst); }

void Matrix::multiply(const Matrix& source, float scalar, Matrix* dst) {
    for (int i = 0; i < 16; ++i) dst->m[i] = source.m[i] * scalar;
}

void Matrix::multiply(const Matrix& other) { multiply(*this, other, this); }

void Matrix::negate() { negate(this); }

void Matrix::negate(Matrix* dst) const {
    for (int i = 0; i < 16; ++i) dst->m[i] = -m[i];
}

void Matrix::rotate(const Quaternion& q) { rotate(q, this); }

void Matrix::rotate(const Quaternion& q, Matrix* dst) const {
    Matrix r;
    createRotation(q, &r);
    multiply(*this, r, dst);
}

void Matrix::rotate(const Vector3& axis, float angle) { rotate(axis, angle, this); }

void Matrix::rotate(const Vector3& axis, float angle, Matrix* dst) const {
    Matrix r;
    createRotation(axis, angle, &r);
    multiply(*this, r, dst);
}

void Matrix::rotateX(float angle) { rotateX(angle, this); }

void Matrix::rotateX(float angle, Matrix* dst) const {
    Matrix r;
    createRotationX(angle, &r);
    multiply(*this, r, dst);
}

void Matrix::rotateY(float angle) { rotateY(angle, this); }

void Matrix::rotateY(float angle, Matrix* dst) const {
    Matrix r;
    createRotationY(angle, &r);
    multiply(*this, r, dst);
}

void Matrix::rotateZ(float angle) { rotateZ(angle, this); }

void Matrix::rotateZ(float angle, Matrix* dst) const {
    Matrix r;
    createRotationZ(angle, &r);
    multiply(*this, r, dst);
}

void Matrix::scale(float value) { scale(value, value, value, this); }

void Matrix::scale(float value, Matrix* dst) const { scale(value, value, value, dst); }

void Matrix::scale(float xScale, float yScale, float zScale) { scale(xScale, yScale, zScale, this); }

void Matrix::scale(float xScale, float yScale, float zScale, Matrix* dst) const {
    Matrix s;
    createScale(xScale, yScale, zScale, &s);
    multiply(*this, s, dst);
}

void Matrix::scale(const Vector3& s) { scale(s.x, s.y, s.z, this); }

void Matrix::scale(const Vector3& s, Matrix* dst) const { scale(s.x, s.y, s.z, dst); }

void Matrix::set(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                 float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44) {
    m[0] = m11;
    m[1] = m21;
    m[2] = m31;
    m[3] = m41;
    m[4] = m12;
    m[5] = m22;
    m[6] = m32;
    m[7] = m42;
    m[8] = m13;
    m[9] = m23;
    m[10] = m33;
    m[11] = m43;
    m[12] = m14;
    m[13] = m24;
    m[14] = m34;
    m[15] = m44;
}

void Matrix::set(const float* values) { std::memmove(m, values, sizeof m); }

void Matrix::set(const Matrix& other) { std::memmove(m, other.m, sizeof m); }

void Matrix::setIdentity() { std::memcpy(m, kIdentity, sizeof m); }

void Matrix::setZero() { std::memset(m, 0, sizeof m); }

void Matrix::subtract(const Matrix& other) { subtract(*this, other, this); }

void Matrix::subtract(const Matrix& m1, const Matrix& m2, Matrix* dst) {
    for (int i = 0; i < 16; ++i) dst->m[i] = m1.m[i] - m2.m[i];
}

void Matrix::transformVector(Vector3* vector) const {
    transformVector(vector->x, vector->y, vector->z, 0.0f, vector);
}

void Matrix::transformVector(const Vector3& vector, Vector3* dst) const {
    transformVector(vector.x, vector.y, vector.z, 0.0f, dst);
}

void Matrix::transformVector(float x, float y, float z, float w, Vector3* dst) const {
    const float rx = x * m[0] + y * m[4] + z * m[8] + w * m[12];
    const float ry = x * m[1] + y * m[5] + z * m[9] + w * m[13];
    const float rz = x * m[2] + y * m[6] + z * m[10] + w * m[14];
    dst->set(rx, ry, rz);
}

void Matrix::transformVector(Vector4* vector) const { transformVector(*vector, vector); }

void Matrix::transformVector(const Vector4& v, Vector4* dst) const {
    const float rx = v.x * m[0] + v.y * m[4] + v.z * m[8] + v.w * m[12];
    const float ry = v.x * m[1] + v.y * m[5] + v.z * m[9] + v.w * m[13];
    const float rz = v.x * m[2] + v.y * m[6] + v.z * m[10] + v.w * m[14];
    const float rw = v.x * m[3] + v.y * m[7] + v.z * m[11] + v.w * m[15];
    dst->set(rx, ry, rz, rw);
}

void Matrix::translate(float x, float y, float z) { translate(x, y, z, this); }

void Matrix::translate(float x, float y, float z, Matrix* dst) const {
    Matrix t;
    createTranslation(x, y, z, &t);
    multiply(*this, t, dst);
}

void Matrix::translate(const Vector3& t) { translate(t.x, t.y, t.z, this); }

void Matrix::translate(const Vector3& t, Matrix* dst) const { translate(t.x, t.y, t.z, dst); }

void Matrix::transpose() { transpose(this); }

void Matrix::transpose(Matrix* dst) const {
    const float t[16] = {m[0], m[4], m[8],  m[12], m[1], m[5], m[9],  m[13],
                         m[2], m[6], m[10], m[14], m[3], m[7], m[11], m[15]};
    std::memcpy(dst->m, t, sizeof t);
}

}  // namespace gameplay
