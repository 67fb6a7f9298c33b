#include "engine3d/base/vector2.h"

#include <cmath>

#include "engine3d/base/math_util.h"
#include "engine3d/base/vector_rules.h"

namespace gameplay {

Vector2::Vector2(const float* array) { set(array); }

Vector2::Vector2(const Vector2& p1, const Vector2& p2) { set(p1, p2); }

const Vector2& Vector2::zero() {
    static const Vector2 value(0.0f, 0.0f);
    return value;
}

const Vector2& Vector2::one() {
    static const Vector2 value(1.0f, 1.0f);
    return value;
}

const Vector2& Vector2::unitX() {
    static const Vector2 value(1.0f, 0.0f);
    return value;
}

const Vector2& Vector2::unitY() {
    static const Vector2 value(0.0f, 1.0f);
    return value;
}

void Vector2::set(float newX, float newY) {
    x = newX;
    y = newY;
}

void Vector2::set(const float* array) {
    x = array[0];
    y = array[1];
}

void Vector2::set(const Vector2& v) { *this = v; }

void Vector2::set(const Vector2& p1, const Vector2& p2) {
    const float dx = p2.x - p1.x;
    const float dy = p2.y - p1.y;
    x = dx;
    y = dy;
}

bool Vector2::isZero() const { return x == 0.0f && y == 0.0f; }

bool Vector2::isOne() const { return x == 1.0f && y == 1.0f; }

void Vector2::add(const Vector2& v) { add(*this, v, this); }

void Vector2::add(const Vector2& v1, const Vector2& v2, Vector2* dst) {
    dst->set(v1.x + v2.x, v1.y + v2.y);
}

void Vector2::subtract(const Vector2& v) { subtract(*this, v, this); }

void Vector2::subtract(const Vector2& v1, const Vector2& v2, Vector2* dst) {
    dst->set(v1.x - v2.x, v1.y - v2.y);
}

void Vector2::scale(float scalar) {
    x *= scalar;
    y *= scalar;
}

void Vector2::scale(const Vector2& scale) {
    x *= scale.x;
    y *= scale.y;
}

void Vector2::negate() {
    x = -x;
    y = -y;
}

float Vector2::dot(const Vector2& v) const { return dot(*this, v); }

float Vector2::dot(const Vector2& v1, const Vector2& v2) { return v1.x * v2.x + v1.y * v2.y; }

float Vector2::length() const { return std::sqrt(lengthSquared()); }

float Vector2::lengthSquared() const { return x * x + y * y; }

float Vector2::distance(const Vector2& v) const { return std::sqrt(distanceSquared(v)); }

float Vector2::distanceSquared(const Vector2& v) const {
    const float dx = v.x - x;
    const float dy = v.y - y;
    return dx * dx + dy * dy;
}

Vector2& Vector2::normalize() {
    normalize(this);
    return *this;
}

void Vector2::normalize(Vector2* dst) const { detail::normalizeInto(*this, dst, LENGTH_TOLERANCE); }

void Vector2::clamp(const Vector2& min, const Vector2& max) { clamp(*this, min, max, this); }

void Vector2::clamp(const Vector2& v, const Vector2& min, const Vector2& max, Vector2* dst) {
    dst->x = detail::clampComponent(v.x, min.x, max.x);
    dst->y = detail::clampComponent(v.y, min.y, max.y);
}

float Vector2::angle(const Vector2& v1, const Vector2& v2) {
    const float dz = v1.x * v2.y - v1.y * v2.x;
    return std::atan2(std::fabs(dz) + ANGLE_BIAS, dot(v1, v2));
}

void Vector2::smooth(const Vector2& target, float elapsedTime, float responseTime) {
    if (elapsedTime <= 0.0f) return;
    const float factor = elapsedTime / (elapsedTime + responseTime);
    x += (target.x - x) * factor;
    y += (target.y - y) * factor;
}

void Vector2::rotate(const Vector2& point, float angle) {
    float sine;
    float cosine;
    ::sincosf(angle, &sine, &cosine);
    const double s = sine;
    const double c = cosine;
    if (point.x == 0.0f && point.y == 0.0f) {
        const double dx = x;
        const double dy = y;
        x = static_cast<float>(c * dx - s * dy);
        y = static_cast<float>(s * dx + c * dy);
        return;
    }
    const double dx = x - point.x;
    const double dy = y - point.y;
    x = static_cast<float>(c * dx - s * dy + point.x);
    y = static_cast<float>(s * dx + c * dy + point.y);
}

}  // namespace gameplay
