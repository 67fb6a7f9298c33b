#include "engine3d/base/vector3.h"

#include <cmath>

#include "engine3d/base/math_util.h"
#include "engine3d/base/vector_rules.h"

namespace gameplay {

Vector3::Vector3(const float* array) { set(array); }

Vector3::Vector3(const Vector3& p1, const Vector3& p2) { set(p1, p2); }

Vector3 Vector3::fromColor(unsigned int color) {
    const float red = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
    const float green = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
    const float blue = static_cast<float>(color & 0xFF) / 255.0f;
    return Vector3(red, green, blue);
}

const Vector3& Vector3::zero() {
    static const Vector3 value(0.0f, 0.0f, 0.0f);
    return value;
}

const Vector3& Vector3::one() {
    static const Vector3 value(1.0f, 1.0f, 1.0f);
    return value;
}

const Vector3& Vector3::unitX() {
    static const Vector3 value(1.0f, 0.0f, 0.0f);
    return value;
}

const Vector3& Vector3::unitY() {
    static const Vector3 value(0.0f, 1.0f, 0.0f);
    return value;
}

const Vector3& Vector3::unitZ() {
    static const Vector3 value(0.0f, 0.0f, 1.0f);
    return value;
}

void Vector3::set(float newX, float newY, float newZ) {
    x = newX;
    y = newY;
    z = newZ;
}

void Vector3::set(const float* array) {
    x = array[0];
    y = array[1];
    z = array[2];
}

void Vector3::set(const Vector3& v) { *this = v; }

void Vector3::set(const Vector3& p1, const Vector3& p2) {
    set(p2.x - p1.x, p2.y - p1.y, p2.z - p1.z);
}

bool Vector3::isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }

bool Vector3::isOne() const { return x == 1.0f && y == 1.0f && z == 1.0f; }

void Vector3::add(const Vector3& v) { add(*this, v, this); }

void Vector3::add(const Vector3& v1, const Vector3& v2, Vector3* dst) {
    dst->set(v1.x + v2.x, v1.y + v2.y, v1.z + v2.z);
}

void Vector3::subtract(const Vector3& v) { subtract(*this, v, this); }

void Vector3::subtract(const Vector3& v1, const Vector3& v2, Vector3* dst) {
    dst->set(v1.x - v2.x, v1.y - v2.y, v1.z - v2.z);
}

void Vector3::scale(float scalar) {
    x *= scalar;
    y *= scalar;
    z *= scalar;
}

void Vector3::negate() {
    x = -x;
    y = -y;
    z = -z;
}

void Vector3::cross(const Vector3& v) { cross(*this, v, this); }

void Vector3::cross(const Vector3& v1, const Vector3& v2, Vector3* dst) {
    dst->set(v1.y * v2.z - v1.z * v2.y, v1.z * v2.x - v1.x * v2.z, v1.x * v2.y - v1.y * v2.x);
}

float Vector3::dot(const Vector3& v) const { return dot(*this, v); }

float Vector3::dot(const Vector3& v1, const Vector3& v2) {
    return v1.x * v2.x + v1.y * v2.y + v1.z * v2.z;
}

float Vector3::length() const { return std::sqrt(lengthSquared()); }

float Vector3::lengthSquared() const { return x * x + y * y + z * z; }

float Vector3::distance(const Vector3& v) const { return std::sqrt(distanceSquared(v)); }

float Vector3::distanceSquared(const Vector3& v) const {
    const float dx = v.x - x;
    const float dy = v.y - y;
    const float dz = v.z - z;
    return dx * dx + dy * dy + dz * dz;
}

Vector3& Vector3::normalize() {
    normalize(this);
    return *this;
}

void Vector3::normalize(Vector3* dst) const { detail::normalizeInto(*this, dst, LENGTH_TOLERANCE); }

void Vector3::clamp(const Vector3& min, const Vector3& max) { clamp(*this, min, max, this); }

void Vector3::clamp(const Vector3& v, const Vector3& min, const Vector3& max, Vector3* dst) {
    dst->x = detail::clampComponent(v.x, min.x, max.x);
    dst->y = detail::clampComponent(v.y, min.y, max.y);
    dst->z = detail::clampComponent(v.z, min.z, max.z);
}

float Vector3::angle(const Vector3& v1, const Vector3& v2) {
    Vector3 normal;
    cross(v1, v2, &normal);
    return std::atan2(normal.length() + ANGLE_BIAS, dot(v1, v2));
}

void Vector3::smooth(const Vector3& target, float elapsedTime, float responseTime) {
    if (elapsedTime <= 0.0f) return;
    const float factor = elapsedTime / (elapsedTime + responseTime);
    x += (target.x - x) * factor;
    y += (target.y - y) * factor;
    z += (target.z - z) * factor;
}

bool Vector3::operator<(const Vector3& v) const {
    if (x != v.x) return x < v.x;
    if (y != v.y) return y < v.y;
    return z < v.z;
}

}  // namespace gameplay
