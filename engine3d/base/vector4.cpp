#include "engine3d/base/vector4.h"

#include <cmath>

#include "engine3d/base/math_util.h"
#include "engine3d/base/vector_rules.h"

namespace gameplay {

Vector4::Vector4(const float* array) { set(array); }

Vector4::Vector4(const Vector4& p1, const Vector4& p2) { set(p1, p2); }

Vector4 Vector4::fromColor(unsigned int color) {
    const float red = static_cast<float>((color >> 24) & 0xFF) / 255.0f;
    const float green = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
    const float blue = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
    const float alpha = static_cast<float>(color & 0xFF) / 255.0f;
    return Vector4(red, green, blue, alpha);
}

const Vector4& Vector4::zero() {
    static const Vector4 value(0.0f, 0.0f, 0.0f, 0.0f);
    return value;
}

const Vector4& Vector4::one() {
    static const Vector4 value(1.0f, 1.0f, 1.0f, 1.0f);
    return value;
}

const Vector4& Vector4::unitX() {
    static const Vector4 value(1.0f, 0.0f, 0.0f, 0.0f);
    return value;
}

const Vector4& Vector4::unitY() {
    static const Vector4 value(0.0f, 1.0f, 0.0f, 0.0f);
    return value;
}

const Vector4& Vector4::unitZ() {
    static const Vector4 value(0.0f, 0.0f, 1.0f, 0.0f);
    return value;
}

const Vector4& Vector4::unitW() {
    static const Vector4 value(0.0f, 0.0f, 0.0f, 1.0f);
    return value;
}

void Vector4::set(float newX, float newY, float newZ, float newW) {
    x = newX;
    y = newY;
    z = newZ;
    w = newW;
}

void Vector4::set(const float* array) {
    x = array[0];
    y = array[1];
    z = array[2];
    w = array[3];
}

void Vector4::set(const Vector4& v) { *this = v; }

void Vector4::set(const Vector4& p1, const Vector4& p2) {
    set(p2.x - p1.x, p2.y - p1.y, p2.z - p1.z, p2.w - p1.w);
}

bool Vector4::isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 0.0f; }

bool Vector4::isOne() const { return x == 1.0f && y == 1.0f && z == 1.0f && w == 1.0f; }

void Vector4::add(const Vector4& v) { add(*this, v, this); }

void Vector4::add(const Vector4& v1, const Vector4& v2, Vector4* dst) {
    dst->set(v1.x + v2.x, v1.y + v2.y, v1.z + v2.z, v1.w + v2.w);
}

void Vector4::subtract(const Vector4& v) { subtract(*this, v, this); }

void Vector4::subtract(const Vector4& v1, const Vector4& v2, Vector4* dst) {
    dst->set(v1.x - v2.x, v1.y - v2.y, v1.z - v2.z, v1.w - v2.w);
}

void Vector4::scale(float scalar) {
    x *= scalar;
    y *= scalar;
    z *= scalar;
    w *= scalar;
}

void Vector4::negate() {
    x = -x;
    y = -y;
    z = -z;
    w = -w;
}

float Vector4::dot(const Vector4& v) const { return dot(*this, v); }

float Vector4::dot(const Vector4& v1, const Vector4& v2) {
    return v1.x * v2.x + v1.y * v2.y + v1.z * v2.z + v1.w * v2.w;
}

float Vector4::length() const { return std::sqrt(lengthSquared()); }

float Vector4::lengthSquared() const { return x * x + y * y + z * z + w * w; }

float Vector4::distance(const Vector4& v) const { return std::sqrt(distanceSquared(v)); }

float Vector4::distanceSquared(const Vector4& v) const {
    const float dx = v.x - x;
    const float dy = v.y - y;
    const float dz = v.z - z;
    const float dw = v.w - w;
    return dx * dx + dy * dy + dz * dz + dw * dw;
}

Vector4& Vector4::normalize() {
    normalize(this);
    return *this;
}

void Vector4::normalize(Vector4* dst) const { detail::normalizeInto(*this, dst, LENGTH_TOLERANCE); }

void Vector4::clamp(const Vector4& min, const Vector4& max) { clamp(*this, min, max, this); }

void Vector4::clamp(const Vector4& v, const Vector4& min, const Vector4& max, Vector4* dst) {
    dst->x = detail::clampComponent(v.x, min.x, max.x);
    dst->y = detail::clampComponent(v.y, min.y, max.y);
    dst->z = detail::clampComponent(v.z, min.z, max.z);
    dst->w = detail::clampComponent(v.w, min.w, max.w);
}

float Vector4::angle(const Vector4& v1, const Vector4& v2) {
    const float dx = v1.w * v2.x - v1.x * v2.w - v1.y * v2.z + v1.z * v2.y;
    const float dy = v1.w * v2.y - v1.y * v2.w - v1.z * v2.x + v1.x * v2.z;
    const float dz = v1.w * v2.z - v1.z * v2.w - v1.x * v2.y + v1.y * v2.x;
    return std::atan2(std::sqrt(dx * dx + dy * dy + dz * dz) + ANGLE_BIAS, dot(v1, v2));
}

}  // namespace gameplay
