#include "engine3d/base/quaternion.h"

#include <cmath>

#include "engine3d/base/math_util.h"
#include "engine3d/base/matrix.h"

namespace gameplay {

Quaternion::Quaternion(const float* array) { set(array); }

Quaternion::Quaternion(const Matrix& m) : Quaternion() { set(m); }

Quaternion::Quaternion(const Vector3& axis, float angle) { set(axis, angle); }

const Quaternion& Quaternion::identity() {
    static const Quaternion value(0.0f, 0.0f, 0.0f, 1.0f);
    return value;
}

const Quaternion& Quaternion::zero() {
    static const Quaternion value(0.0f, 0.0f, 0.0f, 0.0f);
    return value;
}

bool Quaternion::isIdentity() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 1.0f; }

bool Quaternion::isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 0.0f; }

void Quaternion::createFromRotationMatrix(const Matrix& m, Quaternion* dst) { m.getRotation(dst); }

void Quaternion::createFromAxisAngle(const Vector3& axis, float angle, Quaternion* dst) {
    const float halfAngle = angle * 0.5f;
    const float sine = std::sin(halfAngle);
    Vector3 normal(axis);
    normal.normalize();
    dst->set(normal.x * sine, normal.y * sine, normal.z * sine, std::cos(halfAngle));
}

void Quaternion::conjugate() { conjugate(this); }

void Quaternion::conjugate(Quaternion* dst) const { dst->set(-x, -y, -z, w); }

bool Quaternion::inverse() { return inverse(this); }

bool Quaternion::inverse(Quaternion* dst) const {
    const float n = x * x + y * y + z * z + w * w;
    if (n == 1.0f) {
        conjugate(dst);
        return true;
    }
    if (n < NEAR_ZERO) return false;
    const float factor = 1.0f / n;
    dst->set(-x * factor, -y * factor, -z * factor, w * factor);
    return true;
}

void Quaternion::multiply(const Quaternion& q) { multiply(*this, q, this); }

void Quaternion::multiply(const Quaternion& q1, const Quaternion& q2, Quaternion* dst) {
    const float productX = q1.w * q2.x + q1.x * q2.w + q1.y * q2.z - q1.z * q2.y;
    const float productY = q1.w * q2.y - q1.x * q2.z + q1.y * q2.w + q1.z * q2.x;
    const float productZ = q1.w * q2.z + q1.x * q2.y - q1.y * q2.x + q1.z * q2.w;
    const float productW = q1.w * q2.w - q1.x * q2.x - q1.y * q2.y - q1.z * q2.z;
    dst->set(productX, productY, productZ, productW);
}

Quaternion& Quaternion::normalize() {
    normalize(this);
    return *this;
}

void Quaternion::normalize(Quaternion* dst) const {
    const float n = x * x + y * y + z * z + w * w;
    if (dst != this) *dst = *this;
    if (n == 1.0f) return;
    const float length = std::sqrt(n);
    if (length < NEAR_ZERO) return;
    const float factor = 1.0f / length;
    dst->x *= factor;
    dst->y *= factor;
    dst->z *= factor;
    dst->w *= factor;
}

void Quaternion::set(float newX, float newY, float newZ, float newW) {
    x = newX;
    y = newY;
    z = newZ;
    w = newW;
}

void Quaternion::set(const float* array) { set(array[0], array[1], array[2], array[3]); }

void Quaternion::set(const Matrix& m) { createFromRotationMatrix(m, this); }

void Quaternion::set(const Vector3& axis, float angle) { createFromAxisAngle(axis, angle, this); }

void Quaternion::set(const Quaternion& q) { *this = q; }

void Quaternion::setIdentity() { set(0.0f, 0.0f, 0.0f, 1.0f); }

float Quaternion::toAxisAngle(Vector3* axis) const {
    Quaternion q(*this);
    q.normalize();
    if (axis != nullptr) {
        axis->set(q.x, q.y, q.z);
        axis->normalize();
    }
    return 2.0f * std::acos(q.w);
}

void Quaternion::lerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst) {
    if (t == 0.0f) {
        *dst = q1;
        return;
    }
    if (t == 1.0f) {
        *dst = q2;
        return;
    }
    const float t1 = 1.0f - t;
    dst->set(t1 * q1.x + t * q2.x, t1 * q1.y + t * q2.y, t1 * q1.z + t * q2.z, t1 * q1.w + t * q2.w);
}

void Quaternion::squad(const Quaternion& q1, const Quaternion& q2, const Quaternion& s1,
                       const Quaternion& s2, float t, Quaternion* dst) {
    Quaternion a;
    Quaternion b;
    slerpForSquad(q1, q2, t, &a);
    slerpForSquad(s1, s2, t, &b);
    slerpForSquad(a, b, 2.0f * t * (1.0f - t), dst);
}

void Quaternion::slerpForSquad(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst) {
    const float c = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
    if (std::fabs(c) >= 1.0f) {
        *dst = q1;
        return;
    }
    const float omega = std::acos(c);
    const float s = std::sqrt(1.0f - c * c);
    if (std::fabs(s) <= 1.0e-5f) {
        *dst = q1;
        return;
    }
    const float r1 = std::sin((1.0f - t) * omega) / s;
    const float r2 = std::sin(t * omega) / s;
    dst->set(q1.x * r1 + q2.x * r2, q1.y * r1 + q2.y * r2, q1.z * r1 + q2.z * r2,
             q1.w * r1 + q2.w * r2);
}

}  // namespace gameplay
