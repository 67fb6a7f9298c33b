#pragma once

#include <ostream>

#include "sdk/foundation/matrix4.h"

namespace norvaso::sdk {

class Vector3 {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    Vector3() = default;
    explicit Vector3(const float* v) : x(v[0]), y(v[1]), z(v[2]) {}
    Vector3(float px, float py, float pz) : x(px), y(py), z(pz) {}

    void set(const float* v) { x = v[0], y = v[1], z = v[2]; }
    void set(float px, float py, float pz) { x = px, y = py, z = pz; }

    // 0 is x, 1 is y, every other index is z.
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

    bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }

    Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3& operator+=(const Vector3& o) { return *this = *this + o; }
    Vector3& operator-=(const Vector3& o) { return *this = *this - o; }
    Vector3 operator+(float s) const { return {x + s, y + s, z + s}; }
    Vector3 operator-(float s) const { return {x - s, y - s, z - s}; }
    Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vector3& operator+=(float s) { return *this = *this + s; }
    Vector3& operator-=(float s) { return *this = *this - s; }
    Vector3& operator*=(float s) { return *this = *this * s; }
    Vector3& operator/=(float s) { return *this = *this / s; }

    float getMagnitude() const;
    // A vector shorter than 0.00001 becomes zero instead of being blown up.
    Vector3& normalize();
    float dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    Vector3 cross(const Vector3& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    // Transforms the vector as a point: (M (x, y, z, 1)).xyz / w, with no test of w.
    Vector3& apply(const Matrix4& m);
};

// "[x y z]", each number fixed with precision 5 in a field of 10.
std::ostream& operator<<(std::ostream& stream, const Vector3& v);

}  // namespace norvaso::sdk

namespace norvaso::universal_sdk {

struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    Vector2() = default;
    Vector2(float px, float py) : x(px), y(py) {}
};

}  // namespace norvaso::universal_sdk
