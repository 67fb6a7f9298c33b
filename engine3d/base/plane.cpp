#include "engine3d/base/plane.h"

#include <cmath>

#include "engine3d/base/bounding_box.h"
#include "engine3d/base/bounding_sphere.h"
#include "engine3d/base/frustum.h"
#include "engine3d/base/math_util.h"
#include "engine3d/base/matrix.h"
#include "engine3d/base/ray.h"

namespace gameplay {

Plane::Plane() : _normal(0.0f, 1.0f, 0.0f), _distance(0.0f) {}

Plane::Plane(const Vector3& normal, float distance) { set(normal, distance); }

Plane::Plane(float normalX, float normalY, float normalZ, float distance) {
    set(Vector3(normalX, normalY, normalZ), distance);
}

const Vector3& Plane::getNormal() const { return _normal; }

void Plane::setNormal(const Vector3& normal) {
    _normal = normal;
    normalize();
}

void Plane::setNormal(float x, float y, float z) { setNormal(Vector3(x, y, z)); }

float Plane::getDistance() const { return _distance; }

void Plane::setDistance(float distance) { _distance = distance; }

float Plane::distance(const Vector3& point) const {
    return _normal.x * point.x + _normal.y * point.y + _normal.z * point.z + _distance;
}

void Plane::intersection(const Plane& p1, const Plane& p2, const Plane& p3, Vector3* point) {
    const Vector3& n1 = p1._normal;
    const Vector3& n2 = p2._normal;
    const Vector3& n3 = p3._normal;

    Vector3 cross23;
    Vector3 cross31;
    Vector3 cross12;
    Vector3::cross(n2, n3, &cross23);
    Vector3::cross(n3, n1, &cross31);
    Vector3::cross(n1, n2, &cross12);

    const float det = Vector3::dot(n1, cross23);
    if (std::fabs(det) <= NEAR_ZERO) return;

    // Each plane's point nearest the origin dotted with its own normal.
    const float s1 = -p1._distance * n1.lengthSquared();
    const float s2 = -p2._distance * n2.lengthSquared();
    const float s3 = -p3._distance * n3.lengthSquared();

    point->set((s1 * cross23.x + s2 * cross31.x + s3 * cross12.x) / det,
               (s1 * cross23.y + s2 * cross31.y + s3 * cross12.y) / det,
               (s1 * cross23.z + s2 * cross31.z + s3 * cross12.z) / det);
}

float Plane::intersects(const BoundingSphere& sphere) const { return sphere.intersects(*this); }

float Plane::intersects(const BoundingBox& box) const { return box.intersects(*this); }

float Plane::intersects(const Frustum& frustum) const {
    Vector3 corners[8];
    frustum.getCorners(corners);

    const float first = distance(corners[0]);
    if (first > 0.0f) {
        for (int i = 1; i < 8; ++i) {
            if (distance(corners[i]) <= 0.0f) return SIDE_BOTH;
        }
        return SIDE_FRONT;
    }
    if (first < 0.0f) {
        for (int i = 1; i < 8; ++i) {
            if (distance(corners[i]) >= 0.0f) return SIDE_BOTH;
        }
        return SIDE_BACK;
    }
    return SIDE_BOTH;
}

float Plane::intersects(const Plane& plane) const {
    const bool sameNormal =
        _normal.x == plane._normal.x && _normal.y == plane._normal.y && _normal.z == plane._normal.z;
    if (sameNormal || !isParallel(plane)) return SIDE_BOTH;

    Vector3 point(plane._normal.x * -plane._distance, plane._normal.y * -plane._distance,
                  plane._normal.z * -plane._distance);
    return distance(point) > 0.0f ? SIDE_FRONT : SIDE_BACK;
}

float Plane::intersects(const Ray& ray) const {
    const float d = distance(ray.getOrigin());
    if (d == 0.0f) return SIDE_BOTH;
    if (Vector3::dot(_normal, ray.getDirection()) > 0.0f) return d < 0.0f ? SIDE_BOTH : SIDE_FRONT;
    return d > 0.0f ? SIDE_BOTH : SIDE_BACK;
}

bool Plane::isParallel(const Plane& plane) const {
    Vector3 cross;
    Vector3::cross(_normal, plane._normal, &cross);
    return cross.isZero();
}

void Plane::set(const Vector3& normal, float distance) {
    _normal = normal;
    _distance = distance;
    normalize();
}

void Plane::set(float normalX, float normalY, float normalZ, float distance) {
    set(Vector3(normalX, normalY, normalZ), distance);
}

void Plane::set(const Plane& plane) { *this = plane; }

void Plane::transform(const Matrix& matrix) {
    Matrix inverted;
    if (!matrix.invert(&inverted)) return;

    // (n, distance) times the inverse: the inverse transpose applied to the plane's vector.
    const float* inv = inverted.m;
    const float nx = _normal.x * inv[0] + _normal.y * inv[1] + _normal.z * inv[2] + _distance * inv[3];
    const float ny = _normal.x * inv[4] + _normal.y * inv[5] + _normal.z * inv[6] + _distance * inv[7];
    const float nz = _normal.x * inv[8] + _normal.y * inv[9] + _normal.z * inv[10] + _distance * inv[11];
    const float d = _normal.x * inv[12] + _normal.y * inv[13] + _normal.z * inv[14] + _distance * inv[15];
    const float divisor = std::sqrt(nx * nx + ny * ny + nz * nz);
    const float factor = 1.0f / divisor;

    _normal.set(nx * factor, ny * factor, nz * factor);
    _distance = d * factor;
}

void Plane::normalize() {
    if (_normal.isZero()) return;
    const float factor = 1.0f / std::sqrt(_normal.x * _normal.x + _normal.y * _normal.y + _normal.z * _normal.z);
    if (factor == 1.0f) return;
    _normal.x *= factor;
    _normal.y *= factor;
    _normal.z *= factor;
    _distance *= factor;
}

}  // namespace gameplay
