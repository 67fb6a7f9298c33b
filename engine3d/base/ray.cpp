#include "engine3d/base/ray.h"

#include <algorithm>
#include <cmath>

#include "engine3d/base/bounding_box.h"
#include "engine3d/base/bounding_sphere.h"
#include "engine3d/base/frustum.h"
#include "engine3d/base/math_util.h"
#include "engine3d/base/matrix.h"
#include "engine3d/base/plane.h"

namespace gameplay {

Ray::Ray() : _direction(0.0f, 0.0f, 1.0f) {}

Ray::Ray(const Vector3& origin, const Vector3& direction) { set(origin, direction); }

Ray::Ray(float originX, float originY, float originZ, float dirX, float dirY, float dirZ) {
    set(originX, originY, originZ, dirX, dirY, dirZ);
}

const Vector3& Ray::getOrigin() const { return _origin; }

void Ray::setOrigin(const Vector3& origin) { _origin = origin; }

void Ray::setOrigin(float x, float y, float z) { _origin.set(x, y, z); }

const Vector3& Ray::getDirection() const { return _direction; }

void Ray::setDirection(const Vector3& direction) {
    _direction = direction;
    normalize();
}

void Ray::setDirection(float x, float y, float z) { setDirection(Vector3(x, y, z)); }

float Ray::intersects(const BoundingSphere& sphere) const {
    const Vector3& center = sphere.center;
    const Vector3 v(_origin.x - center.x, _origin.y - center.y, _origin.z - center.z);

    // Roots of t² + b·t + c = 0 for a unit direction.
    const float b = 2.0f * Vector3::dot(v, _direction);
    const float c = Vector3::dot(v, v) - sphere.radius * sphere.radius;
    const float discriminant = b * b - 4.0f * c;
    if (discriminant < 0.0f) return NO_INTERSECTION;

    const float root = std::sqrt(discriminant);
    const float t0 = (-b - root) * 0.5f;
    const float t1 = (root - b) * 0.5f;
    return t0 < t1 && t0 > 0.0f ? t0 : t1;
}

float Ray::intersects(const BoundingBox& box) const {
    const float origins[3] = {_origin.x, _origin.y, _origin.z};
    const float directions[3] = {_direction.x, _direction.y, _direction.z};
    const float mins[3] = {box.min.x, box.min.y, box.min.z};
    const float maxs[3] = {box.max.x, box.max.y, box.max.z};

    float tmin = 0.0f;
    float tmax = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float inverse = 1.0f / directions[axis];
        float nearHit = (mins[axis] - origins[axis]) * inverse;
        float farHit = (maxs[axis] - origins[axis]) * inverse;
        if (inverse < 0.0f) std::swap(nearHit, farHit);
        if (axis == 0) {
            tmin = nearHit;
            tmax = farHit;
        } else {
            tmin = std::max(tmin, nearHit);
            tmax = std::min(tmax, farHit);
        }
        if (tmin > tmax || tmax < 0.0f) return NO_INTERSECTION;
    }
    return tmin;
}

float Ray::intersects(const Frustum& frustum) const {
    const Plane* planes[6] = {&frustum.getNear(), &frustum.getFar(),    &frustum.getLeft(),
                              &frustum.getRight(), &frustum.getBottom(), &frustum.getTop()};
    float hits[6];
    for (int i = 0; i < 6; ++i) {
        hits[i] = intersects(*planes[i]);
        if (planes[i]->distance(_origin) < 0.0f && hits[i] < 0.0f) return NO_INTERSECTION;
    }
    float nearest = 0.0f;
    for (float hit : hits) {
        if (hit > 0.0f) nearest = nearest == 0.0f ? hit : std::min(hit, nearest);
    }
    return nearest;
}

float Ray::intersects(const Plane& plane) const {
    const Vector3& normal = plane.getNormal();
    const float alpha = Vector3::dot(normal, _origin) + plane.getDistance();
    if (std::fabs(alpha) < NEAR_ZERO) return 0.0f;

    const float dot = Vector3::dot(normal, _direction);
    if (dot == 0.0f) return NO_INTERSECTION;

    const float d = -alpha / dot;
    return d < 0.0f ? NO_INTERSECTION : d;
}

void Ray::set(const Vector3& origin, const Vector3& direction) {
    _origin = origin;
    _direction = direction;
    normalize();
}

void Ray::set(float originX, float originY, float originZ, float dirX, float dirY, float dirZ) {
    set(Vector3(originX, originY, originZ), Vector3(dirX, dirY, dirZ));
}

void Ray::set(const Ray& ray) { set(ray._origin, ray._direction); }

void Ray::transform(const Matrix& matrix) {
    matrix.transformPoint(&_origin);
    matrix.transformVector(&_direction);
    _direction.normalize();
}

void Ray::normalize() {
    if (_direction.isZero()) return;
    const float factor = 1.0f / std::sqrt(_direction.x * _direction.x + _direction.y * _direction.y +
                                          _direction.z * _direction.z);
    if (factor == 1.0f) return;
    _direction.x *= factor;
    _direction.y *= factor;
    _direction.z *= factor;
}

}  // namespace gameplay
