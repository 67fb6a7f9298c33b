#include "engine3d/base/bounding_sphere.h"

#include <cmath>

#include "engine3d/base/bounding_box.h"
#include "engine3d/base/frustum.h"
#include "engine3d/base/matrix.h"
#include "engine3d/base/plane.h"
#include "engine3d/base/ray.h"
#include "engine3d/base/vector_rules.h"

namespace gameplay {

BoundingSphere::BoundingSphere(const Vector3& center, float radius) : center(center), radius(radius) {}

const BoundingSphere& BoundingSphere::empty() {
    static const BoundingSphere value;
    return value;
}

float BoundingSphere::distance(const BoundingSphere& sphere, const Vector3& point) {
    return std::sqrt((point.x - sphere.center.x) * (point.x - sphere.center.x) +
                     (point.y - sphere.center.y) * (point.y - sphere.center.y) +
                     (point.z - sphere.center.z) * (point.z - sphere.center.z));
}

bool BoundingSphere::contains(const BoundingSphere& sphere, const Vector3* points, unsigned int count) {
    for (unsigned int i = 0; i < count; ++i) {
        if (distance(sphere, points[i]) > sphere.radius) return false;
    }
    return true;
}

bool BoundingSphere::intersects(const BoundingSphere& sphere) const {
    const float vx = sphere.center.x - center.x;
    const float vy = sphere.center.y - center.y;
    const float vz = sphere.center.z - center.z;
    return std::sqrt(vx * vx + vy * vy + vz * vz) <= radius + sphere.radius;
}

bool BoundingSphere::intersects(const BoundingBox& box) const {
    // The point of the box closest to the center.
    // Raised to min, then lowered to max, so that a box with min above max is no misuse.
    const float cx = detail::clampComponent(center.x, box.min.x, box.max.x);
    const float cy = detail::clampComponent(center.y, box.min.y, box.max.y);
    const float cz = detail::clampComponent(center.z, box.min.z, box.max.z);
    const float dx = cx - center.x;
    const float dy = cy - center.y;
    const float dz = cz - center.z;
    return dx * dx + dy * dy + dz * dz <= radius * radius;
}

bool BoundingSphere::intersects(const Frustum& frustum) const {
    return intersects(frustum.getNear()) != Plane::SIDE_BACK && intersects(frustum.getFar()) != Plane::SIDE_BACK &&
           intersects(frustum.getLeft()) != Plane::SIDE_BACK && intersects(frustum.getRight()) != Plane::SIDE_BACK &&
           intersects(frustum.getBottom()) != Plane::SIDE_BACK && intersects(frustum.getTop()) != Plane::SIDE_BACK;
}

float BoundingSphere::intersects(const Plane& plane) const {
    const float distance = plane.distance(center);
    if (std::fabs(distance) > radius) return distance > 0.0f ? Plane::SIDE_FRONT : Plane::SIDE_BACK;
    return Plane::SIDE_BOTH;
}

float BoundingSphere::intersects(const Ray& ray) const { return ray.intersects(*this); }

bool BoundingSphere::isEmpty() const { return radius == 0.0f; }

void BoundingSphere::merge(const BoundingSphere& sphere) {
    if (sphere.isEmpty()) return;

    const float vx = center.x - sphere.center.x;
    const float vy = center.y - sphere.center.y;
    const float vz = center.z - sphere.center.z;
    const float d = std::sqrt(vx * vx + vy * vy + vz * vz);

    // One sphere inside the other.
    if (d <= sphere.radius - radius) {
        *this = sphere;
        return;
    }
    if (d <= radius - sphere.radius) return;

    const float r = (radius + sphere.radius + d) * 0.5f;
    const float offset = r - sphere.radius;
    center.set(sphere.center.x + (vx / d) * offset, sphere.center.y + (vy / d) * offset,
               sphere.center.z + (vz / d) * offset);
    radius = r;
}

void BoundingSphere::merge(const BoundingBox& box) {
    if (box.isEmpty()) return;

    // The corner of the box farthest from the center.
    const Vector3& min = box.min;
    const Vector3& max = box.max;
    const float fx = std::fabs(max.x - center.x) > std::fabs(min.x - center.x) ? max.x : min.x;
    const float fy = std::fabs(max.y - center.y) > std::fabs(min.y - center.y) ? max.y : min.y;
    const float fz = std::fabs(max.z - center.z) > std::fabs(min.z - center.z) ? max.z : min.z;

    const float vx = center.x - fx;
    const float vy = center.y - fy;
    const float vz = center.z - fz;
    const float dist = std::sqrt(vx * vx + vy * vy + vz * vz);
    if (dist <= radius) return;

    // The new sphere spans from that corner to the far side of the old one.
    const float r = (radius + dist) * 0.5f;
    center.set(fx + (vx / dist) * r, fy + (vy / dist) * r, fz + (vz / dist) * r);
    radius = r;
}

void BoundingSphere::set(const Vector3& newCenter, float newRadius) {
    center = newCenter;
    radius = newRadius;
}

void BoundingSphere::set(const BoundingSphere& sphere) { *this = sphere; }

void BoundingSphere::set(const BoundingBox& box) {
    center.set((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f);
    radius = center.distance(box.max);
}

void BoundingSphere::transform(const Matrix& matrix) {
    matrix.transformPoint(&center);

    Vector3 scale;
    matrix.getScale(&scale);
    float largest = scale.x;
    if (scale.y > largest) largest = scale.y;
    if (scale.z > largest) largest = scale.z;
    radius *= largest;
}

}  // namespace gameplay
