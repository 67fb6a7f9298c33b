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

void Quaternion::slerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst) {
    slerp(q1.x, q1.y, q1.z, q1.w, q2.x, q2.y, q2.z, q2.w, t, &dst->x, &dst->y, &dst->z, &dst->w);
}

namespace {

// The ratio series of the fast slerp for the square q of a weight, evaluated inside out.
float slerpRatio(float q, float r, float v) {
    float e = -0.00158730159f + (q - 16.0f) * r;
    e = 0.0333333333f + e * (q - 9.0f) * v;
    e = -0.333333333f + e * (q - 4.0f) * v;
    return 1.0f + e * (q - 1.0f) * v;
}

}  // namespace

// The weights of both ends come from a polynomial approximation of sin(tω)/sin(ω) in terms of
// h = 1 - |cos ω|, with a Newton step for 1/sqrt; a final first-order renormalisation pulls the
// result back toward unit length.
void Quaternion::slerp(float q1x, float q1y, float q1z, float q1w, float q2x, float q2y, float q2z,
                       float q2w, float t, float* dstx, float* dsty, float* dstz, float* dstw) {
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

    // Without branches: both signs are as good as random, and a mispredicted branch costs
    // more than the whole arithmetic. A NaN dot product counts as negative.
    const float c = q1x * q2x + q1y * q2y + q1z * q2z + q1w * q2w;
    const float sign = 1.0f - 2.0f * static_cast<float>(!(c >= 0.0f));
    // 1 + sign·c, which is 1 + |c| bit for bit (-0.0 and NaN included), off the sign's path.
    const float h = 1.0f + std::fabs(c);

    const float b = t - 0.5f;  // never -0.0, so |b| is b >= 0 ? b : -b
    float u = std::fabs(b);
    float fa = u - b;
    float fb = b + u;
    u = u + u;
    float f1 = 1.0f - u;

    float k = 1.09f - (0.476537f - 0.0903321f * h) * h;
    k = k * (1.5f - h * k * k);
    const float v = 1.0f - h * k;

    const float r = 4.40917108e-5f * v;
    const float ratio1 = slerpRatio(f1 * f1, r, v);
    const float ratio2 = slerpRatio(u * u, r, v);

    f1 = f1 * (k * ratio1);
    fa = fa * ratio2;
    fb = fb * ratio2;
    const float alpha = sign * (f1 + fa);
    const float beta = f1 + fb;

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
