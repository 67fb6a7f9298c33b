#pragma once

#include "engine3d/base/vector3.h"

namespace gameplay {

class BoundingBox;
class BoundingSphere;
class Frustum;
class Matrix;
class Ray;

// The plane of points p with normal·p + distance = 0; the signed distance of p is
// normal·p + distance, positive on the side the normal points to. The normal is kept at unit
// length by every operation that sets it (a zero normal stays zero); a copy and setDistance
// take values as they are.
//
// Side tests answer SIDE_BACK (wholly on the negative side), SIDE_BOTH (intersecting or
// touching) or SIDE_FRONT (wholly on the positive side). A plain value, trivially copyable.
class Plane {
public:
    static constexpr float SIDE_BACK = -1.0f;
    static constexpr float SIDE_BOTH = 0.0f;
    static constexpr float SIDE_FRONT = 1.0f;

    // Normal (0, 1, 0), distance 0.
    Plane();
    Plane(const Vector3& normal, float distance);
    Plane(float normalX, float normalY, float normalZ, float distance);

    const Vector3& getNormal() const;
    // Normalises: a normal of length 2 halves the distance.
    void setNormal(const Vector3& normal);
    void setNormal(float x, float y, float z);
    float getDistance() const;
    // Taken as it is (not normalised).
    void setDistance(float distance);

    // Signed distance of the point.
    float distance(const Vector3& point) const;

    // The point the three planes share. Nothing is written when they do not meet in one point
    // (|N1·(N2 × N3)| <= NEAR_ZERO).
    static void intersection(const Plane& p1, const Plane& p2, const Plane& p3, Vector3* point);

    float intersects(const BoundingSphere& sphere) const;
    float intersects(const BoundingBox& box) const;
    float intersects(const Frustum& frustum) const;
    // SIDE_BOTH unless the planes are parallel with distinct normals; then the side of the
    // other plane's point nearest the origin.
    float intersects(const Plane& plane) const;
    // SIDE_BOTH when the ray starts on the plane or points toward it from either side.
    float intersects(const Ray& ray) const;

    // The cross product of the normals is exactly zero.
    bool isParallel(const Plane& plane) const;

    void set(const Vector3& normal, float distance);
    void set(float normalX, float normalY, float normalZ, float distance);
    // A copy, not normalised.
    void set(const Plane& plane);

    // Transforms the plane by m (through the inverse transpose). Nothing changes when m cannot
    // be inverted.
    void transform(const Matrix& matrix);

    // Scales normal and distance so that the normal has unit length; a zero normal, or one of
    // length exactly 1, leaves the plane unchanged.
    void normalize();

private:
    Vector3 _normal;
    float _distance;
};

}  // namespace gameplay
