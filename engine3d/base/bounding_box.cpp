#include "engine3d/base/bounding_box.h"

#include <algorithm>
#include <cmath>

#include "engine3d/base/bounding_sphere.h"
#include "engine3d/base/frustum.h"
#include "engine3d/base/matrix.h"
#include "engine3d/base/plane.h"
#include "engine3d/base/ray.h"

namespace gameplay {

BoundingBox::BoundingBox(const Vector3& min, const Vector3& max) : min(min), max(max) {}

BoundingBox::BoundingBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ)
    : min(minX, minY, minZ), max(maxX, maxY, maxZ) {}

const BoundingBox& BoundingBox::empty() {
    static const BoundingBox value;
    return value;
}

void BoundingBox::getCorners(Vector3* dst) const {
    dst[0].set(min.x, max.y, max.z);
    dst[1].set(min.x, min.y, max.z);
    dst[2].set(max.x, min.y, max.z);
    dst[3].set(max.x, max.y, max.z);
    dst[4].set(max.x, max.y, min.z);
    dst[5].set(max.x, min.y, min.z);
    dst[6].set(min.x, min.y, min.z);
    dst[7].set(min.x, max.y, min.z);
}

Vector3 BoundingBox::getCenter() const {
    Vector3 center;
    getCenter(&center);
    return center;
}

void BoundingBox::getCenter(Vector3* dst) const {
    dst->set(min.x + (max.x - min.x) * 0.5f, min.y + (max.y - min.y) * 0.5f, min.z + (max.z - min.z) * 0.5f);
}

bool BoundingBox::intersects(const BoundingBox& box) const {
    const auto overlaps = [](float aMin, float aMax, float bMin, float bMax) {
        return (aMin >= bMin && aMin <= bMax) || (aMin <= bMin && bMin <= aMax);
    };
    return overlaps(min.x, max.x, box.min.x, box.max.x) && overlaps(min.y, max.y, box.min.y, box.max.y) &&
           overlaps(min.z, max.z, box.min.z, box.max.z);
}

bool BoundingBox::intersects(const BoundingSphere& sphere) const { return sphere.intersects(*this); }

bool BoundingBox::intersects(const Frustum& frustum) const {
    return intersects(frustum.getNear()) != Plane::SIDE_BACK && intersects(frustum.getFar()) != Plane::SIDE_BACK &&
           intersects(frustum.getLeft()) != Plane::SIDE_BACK && intersects(frustum.getRight()) != Plane::SIDE_BACK &&
           intersects(frustum.getBottom()) != Plane::SIDE_BACK && intersects(frustum.getTop()) != Plane::SIDE_BACK;
}

float BoundingBox::intersects(const Plane& plane) const {
    const Vector3 center((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f);
    const float distance = plane.distance(center);

    const Vector3 extent((max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f);
    const Vector3& normal = plane.getNormal();
    const float reach = std::fabs(extent.x * normal.x) + std::fabs(extent.y * normal.y) +
                        std::fabs(extent.z * normal.z);
    if (std::fabs(distance) > reach) return distance > 0.0f ? Plane::SIDE_FRONT : Plane::SIDE_BACK;
    return Plane::SIDE_BOTH;
}

float BoundingBox::intersects(const Ray& ray) const { return ray.intersects(*this); }

bool BoundingBox::isEmpty() const { return min.x == max.x && min.y == max.y && min.z == max.z; }

void BoundingBox::merge(const BoundingBox& box) {
    min.set(std::min(min.x, box.min.x), std::min(min.y, box.min.y), std::min(min.z, box.min.z));
    max.set(std::max(max.x, box.max.x), std::max(max.y, box.max.y), std::max(max.z, box.max.z));
}

void BoundingBox::merge(const BoundingSphere& sphere) {
    const Vector3& center = sphere.center;
    const float radius = sphere.radius;
    min.set(std::min(min.x, center.x - radius), std::min(min.y, center.y - radius),
            std::min(min.z, center.z - radius));
    max.set(std::max(max.x, center.x + radius), std::max(max.y, center.y + radius),
            std::max(max.z, center.z + radius));
}

void BoundingBox::set(const Vector3& newMin, const Vector3& newMax) {
    min = newMin;
    max = newMax;
}

void BoundingBox::set(float minX, float minY, float minZ, float maxX, float maxY, float maxZ) {
    min.set(minX, minY, minZ);
    max.set(maxX, maxY, maxZ);
}

void BoundingBox::set(const BoundingBox& box) { *this = box; }

void BoundingBox::set(const BoundingSphere& sphere) {
    const Vector3 center = sphere.center;
    const float radius = sphere.radius;
    min.set(center.x - radius, center.y - radius, center.z - radius);
    max.set(center.x + radius, center.y + radius, center.z + radius);
}

void BoundingBox::transform(const Matrix& matrix) {
    Vector3 corners[8];
    getCorners(corners);
    for (Vector3& corner : corners) matrix.transformPoint(&corner);

    Vector3 newMin = corners[0];
    Vector3 newMax = corners[0];
    for (int i = 1; i < 8; ++i) {
        newMin.set(std::min(newMin.x, corners[i].x), std::min(newMin.y, corners[i].y),
                   std::min(newMin.z, corners[i].z));
        newMax.set(std::max(newMax.x, corners[i].x), std::max(newMax.y, corners[i].y),
                   std::max(newMax.z, corners[i].z));
    }
    min = newMin;
    max = newMax;
}

}  // namespace gameplay
