#pragma once

#include "engine3d/base/vector3.h"

namespace gameplay {

class BoundingSphere;
class Frustum;
class Matrix;
class Plane;
class Ray;

// An axis-aligned box from min to max: the bounds of meshes, models and nodes. min <= max is
// the caller's business. Side tests answer Plane::SIDE_*, ray tests a distance or
// Ray::NO_INTERSECTION. A plain value: public fields, trivially copyable, no heap.
class BoundingBox {
public:
    Vector3 min;
    Vector3 max;

    // Both corners at the origin.
    BoundingBox() = default;
    BoundingBox(const Vector3& min, const Vector3& max);
    BoundingBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);

    // The all-zero box: one immutable instance, created on first use (thread-safe).
    static const BoundingBox& empty();

    // Eight corners: the max-z face counter-clockwise from its top left, (min.x, max.y,
    // max.z), (min.x, min.y, max.z), (max.x, min.y, max.z), (max.x, max.y, max.z); then the
    // min-z face from its top right, (max.x, max.y, min.z), (max.x, min.y, min.z),
    // (min.x, min.y, min.z), (min.x, max.y, min.z).
    void getCorners(Vector3* dst) const;
    Vector3 getCenter() const;
    void getCenter(Vector3* dst) const;

    // Touching counts as intersecting.
    bool intersects(const BoundingBox& box) const;
    bool intersects(const BoundingSphere& sphere) const;
    // Conservative: false only when the box lies wholly behind one of the planes.
    bool intersects(const Frustum& frustum) const;
    float intersects(const Plane& plane) const;
    float intersects(const Ray& ray) const;

    // min exactly equal to max.
    bool isEmpty() const;

    // Grows to hold both boxes. An empty box is not skipped: merging into the default box keeps
    // the origin inside.
    void merge(const BoundingBox& box);
    void merge(const BoundingSphere& sphere);

    void set(const Vector3& min, const Vector3& max);
    void set(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
    void set(const BoundingBox& box);
    // The box around the sphere.
    void set(const BoundingSphere& sphere);

    // The axis-aligned box around the eight transformed corners.
    void transform(const Matrix& matrix);
};

}  // namespace gameplay
