#pragma once

#include "engine3d/base/vector3.h"

namespace gameplay {

class BoundingBox;
class Frustum;
class Matrix;
class Plane;
class Ray;

// A sphere of center and radius: the bounds of meshes, models and nodes. Side tests answer
// Plane::SIDE_*, ray tests a distance or Ray::NO_INTERSECTION. A plain value: public fields,
// trivially copyable, no heap.
class BoundingSphere {
public:
    Vector3 center;
    float radius = 0.0f;

    // Center at the origin, radius 0.
    BoundingSphere() = default;
    BoundingSphere(const Vector3& center, float radius);

    // The all-zero sphere: one immutable instance, created on first use (thread-safe).
    static const BoundingSphere& empty();

    // Euclidean distance from sphere's center to point.
    static float distance(const BoundingSphere& sphere, const Vector3& point);
    // Every one of the count points lies within sphere's radius (true for count 0).
    static bool contains(const BoundingSphere& sphere, const Vector3* points, unsigned int count);

    bool intersects(const BoundingSphere& sphere) const;
    bool intersects(const BoundingBox& box) const;
    // Conservative: false only when the sphere lies wholly behind one of the planes.
    bool intersects(const Frustum& frustum) const;
    float intersects(const Plane& plane) const;
    // Distance along the ray to the nearer hit in front of its origin; negative (the far hit)
    // when the sphere lies behind the origin.
    float intersects(const Ray& ray) const;

    // Radius exactly 0.
    bool isEmpty() const;

    // The smallest sphere holding both. A sphere of radius 0 given here changes nothing, but an
    // empty sphere merged into is not skipped: merging into the default keeps the origin inside.
    void merge(const BoundingSphere& sphere);
    // Grows toward the box's corner farthest from the center; an empty box changes nothing.
    void merge(const BoundingBox& box);

    void set(const Vector3& center, float radius);
    void set(const BoundingSphere& sphere);
    // The sphere through the box's corners, centered on its middle.
    void set(const BoundingBox& box);

    // Center transformed as a point; radius times the largest of the matrix's scale factors
    // (Matrix::decompose), compared with their signs: a mirrored axis does not grow it.
    void transform(const Matrix& matrix);
};

}  // namespace gameplay
