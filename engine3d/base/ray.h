#pragma once

#include "engine3d/base/vector3.h"

namespace gameplay {

class BoundingBox;
class BoundingSphere;
class Frustum;
class Matrix;
class Plane;

// A ray from an origin along a direction, kept at unit length by every operation that sets it
// (a zero direction stays zero): the picking rays built from touches. Intersection tests
// answer the distance along the direction to the hit, or NO_INTERSECTION. A direction with a
// zero component, or NaN input, gives what IEEE arithmetic gives; nothing is reported. A plain
// value, trivially copyable (a copy takes the already normalised direction as it is).
class Ray {
public:
    static constexpr float NO_INTERSECTION = -1.0f;

    // Origin (0, 0, 0), direction (0, 0, 1).
    Ray();
    Ray(const Vector3& origin, const Vector3& direction);
    Ray(float originX, float originY, float originZ, float dirX, float dirY, float dirZ);

    const Vector3& getOrigin() const;
    void setOrigin(const Vector3& origin);
    void setOrigin(float x, float y, float z);
    const Vector3& getDirection() const;
    // Normalises.
    void setDirection(const Vector3& direction);
    void setDirection(float x, float y, float z);

    // Distance to the nearer hit in front of the origin; negative (the far hit) when the
    // sphere lies behind the origin.
    float intersects(const BoundingSphere& sphere) const;
    // The entry distance (slab method); negative when the origin lies inside the box, where an
    // entry exactly 1 behind the origin cannot be told from NO_INTERSECTION.
    float intersects(const BoundingBox& box) const;
    // The nearest plane hit in front of the origin, 0 when there is none;
    // NO_INTERSECTION when the ray starts outside a plane and points away from it.
    float intersects(const Frustum& frustum) const;
    // 0 when the origin lies on the plane (within NEAR_ZERO).
    float intersects(const Plane& plane) const;

    void set(const Vector3& origin, const Vector3& direction);
    void set(float originX, float originY, float originZ, float dirX, float dirY, float dirZ);
    // Copies and normalises the direction.
    void set(const Ray& ray);

    // Origin transformed as a point, direction as a vector, then normalised.
    void transform(const Matrix& matrix);

    // Scales the direction to unit length; a zero direction, or one of length exactly 1,
    // stays as it is.
    void normalize();

private:
    Vector3 _origin;
    Vector3 _direction;
};

}  // namespace gameplay
