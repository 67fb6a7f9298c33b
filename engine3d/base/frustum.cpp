#include "engine3d/base/frustum.h"

#include "engine3d/base/bounding_box.h"
#include "engine3d/base/bounding_sphere.h"
#include "engine3d/base/ray.h"

namespace gameplay {

Frustum::Frustum() { set(Matrix::identity()); }

Frustum::Frustum(const Matrix& matrix) { set(matrix); }

const Plane& Frustum::getNear() const { return _near; }

const Plane& Frustum::getFar() const { return _far; }

const Plane& Frustum::getLeft() const { return _left; }

const Plane& Frustum::getRight() const { return _right; }

const Plane& Frustum::getBottom() const { return _bottom; }

const Plane& Frustum::getTop() const { return _top; }

void Frustum::getMatrix(Matrix* dst) const { dst->set(_matrix); }

void Frustum::getNearCorners(Vector3* corners) const {
    Plane::intersection(_near, _left, _top, &corners[0]);
    Plane::intersection(_near, _left, _bottom, &corners[1]);
    Plane::intersection(_near, _right, _bottom, &corners[2]);
    Plane::intersection(_near, _right, _top, &corners[3]);
}

void Frustum::getFarCorners(Vector3* corners) const {
    Plane::intersection(_far, _right, _top, &corners[0]);
    Plane::intersection(_far, _right, _bottom, &corners[1]);
    Plane::intersection(_far, _left, _bottom, &corners[2]);
    Plane::intersection(_far, _left, _top, &corners[3]);
}

void Frustum::getCorners(Vector3* corners) const {
    getNearCorners(corners);
    getFarCorners(corners + 4);
}

bool Frustum::intersects(const Vector3& point) const {
    return _near.distance(point) > 0.0f && _far.distance(point) > 0.0f && _left.distance(point) > 0.0f &&
           _right.distance(point) > 0.0f && _top.distance(point) > 0.0f && _bottom.distance(point) > 0.0f;
}

bool Frustum::intersects(float x, float y, float z) const { return intersects(Vector3(x, y, z)); }

bool Frustum::intersects(const BoundingSphere& sphere) const { return sphere.intersects(*this); }

bool Frustum::intersects(const BoundingBox& box) const { return box.intersects(*this); }

float Frustum::intersects(const Plane& plane) const { return plane.intersects(*this); }

float Frustum::intersects(const Ray& ray) const { return ray.intersects(*this); }

void Frustum::set(const Frustum& frustum) { *this = frustum; }

void Frustum::set(const Matrix& matrix) {
    _matrix.set(matrix);
    updatePlanes();
}

// Each plane is the last row of the matrix plus or minus one of the others (rows of the
// column-major storage: row i is m[i], m[4 + i], m[8 + i], m[12 + i]).
void Frustum::updatePlanes() {
    const float* m = _matrix.m;
    _near.set(Vector3(m[3] + m[2], m[7] + m[6], m[11] + m[10]), m[15] + m[14]);
    _far.set(Vector3(m[3] - m[2], m[7] - m[6], m[11] - m[10]), m[15] - m[14]);
    _bottom.set(Vector3(m[3] + m[1], m[7] + m[5], m[11] + m[9]), m[15] + m[13]);
    _top.set(Vector3(m[3] - m[1], m[7] - m[5], m[11] - m[9]), m[15] - m[13]);
    _left.set(Vector3(m[3] + m[0], m[7] + m[4], m[11] + m[8]), m[15] + m[12]);
    _right.set(Vector3(m[3] - m[0], m[7] - m[4], m[11] - m[8]), m[15] - m[12]);
}

}  // namespace gameplay
