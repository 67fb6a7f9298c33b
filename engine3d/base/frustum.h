#pragma once

#include "engine3d/base/matrix.h"
#include "engine3d/base/plane.h"

namespace gameplay {

class BoundingBox;
class BoundingSphere;
class Ray;

// A view volume: six planes taken from a (view-)projection matrix, normals pointing inward, in
// the order near, far, bottom, top, left, right. The planes always match the stored matrix.
// Used for culling: the volume tests are conservative (a volume outside near a corner may
// still count as inside) and stop at the first separating plane. A plain value, trivially
// copyable.
class Frustum {
public:
    // The planes of the identity matrix: x, y, z = ±1 facing inward.
    Frustum();
    explicit Frustum(const Matrix& matrix);

    const Plane& getNear() const;
    const Plane& getFar() const;
    const Plane& getLeft() const;
    const Plane& getRight() const;
    const Plane& getBottom() const;
    const Plane& getTop() const;

    void getMatrix(Matrix* dst) const;

    // The near face's corners: (near, left, top), (near, left, bottom), (near, right, bottom),
    // (near, right, top), each the point three planes share. A corner whose planes do not
    // meet in one point is left as the array held it.
    void getNearCorners(Vector3* corners) const;
    // (far, right, top), (far, right, bottom), (far, left, bottom), (far, left, top).
    void getFarCorners(Vector3* corners) const;
    // Near corners then far corners (eight).
    void getCorners(Vector3* corners) const;

    // Strictly inside every plane: a point on a plane is outside.
    bool intersects(const Vector3& point) const;
    bool intersects(float x, float y, float z) const;
    bool intersects(const BoundingSphere& sphere) const;
    bool intersects(const BoundingBox& box) const;
    float intersects(const Plane& plane) const;
    float intersects(const Ray& ray) const;

    // Copies planes and matrix; nothing is recomputed.
    void set(const Frustum& frustum);
    // Stores the matrix and recomputes the planes.
    void set(const Matrix& matrix);

private:
    void updatePlanes();

    Plane _near;
    Plane _far;
    Plane _bottom;
    Plane _top;
    Plane _left;
    Plane _right;
    Matrix _matrix;
};

}  // namespace gameplay
