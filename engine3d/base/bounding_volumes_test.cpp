#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

#include "engine3d/base/bounding_box.h"
#include "engine3d/base/bounding_sphere.h"
#include "engine3d/base/frustum.h"
#include "engine3d/base/matrix.h"
#include "engine3d/base/plane.h"
#include "engine3d/base/ray.h"
#include "engine3d/base/rectangle.h"

namespace gameplay {
namespace {

static_assert(std::is_trivially_copyable_v<BoundingBox>);
static_assert(std::is_trivially_copyable_v<BoundingSphere>);
static_assert(std::is_trivially_copyable_v<Plane>);
static_assert(std::is_trivially_copyable_v<Frustum>);
static_assert(std::is_trivially_copyable_v<Ray>);
static_assert(std::is_trivially_copyable_v<Rectangle>);

const BoundingBox kUnitBox(-1, -1, -1, 1, 1, 1);
const BoundingSphere kUnitSphere(Vector3(), 1);

void expectVector(const Vector3& actual, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
    EXPECT_NEAR(actual.z, z, tolerance);
}

TEST(BoundingVolumesTest, PlanesNormaliseWhereTheyAreSet) {
    const Plane plane(0, 2, 0, 4);
    expectVector(plane.getNormal(), 0, 1, 0, 0);
    EXPECT_EQ(plane.getDistance(), 2.0f);

    // A copy takes the values as they are.
    Plane raw;
    raw.setDistance(4);
    Plane copy(raw);
    EXPECT_EQ(copy.getDistance(), 4.0f);
    copy.setNormal(0, 2, 0);  // a normal of length 2 halves the distance
    EXPECT_EQ(copy.getDistance(), 2.0f);
    Plane zero(0, 0, 0, 3);
    expectVector(zero.getNormal(), 0, 0, 0, 0);
    EXPECT_EQ(zero.getDistance(), 3.0f);

    EXPECT_EQ(plane.distance(Vector3(5, -2, 7)), 0.0f);  // y = -2
    EXPECT_EQ(plane.distance(Vector3(0, 1, 0)), 3.0f);

    // Three planes meet in one point; parallel ones do not, and the point is not written.
    Vector3 point(9, 9, 9);
    Plane::intersection(Plane(1, 0, 0, -1), Plane(0, 1, 0, -2), Plane(0, 0, 1, 3), &point);
    expectVector(point, 1, 2, -3);
    Vector3 untouched(9, 9, 9);
    Plane::intersection(Plane(1, 0, 0, -1), Plane(1, 0, 0, 2), Plane(0, 0, 1, 3), &untouched);
    expectVector(untouched, 9, 9, 9, 0);

    // Transformed by a translation of (0, 5, 0), y = -2 becomes y = 3.
    Plane moved(0, 1, 0, 2);
    Matrix translation;
    Matrix::createTranslation(0, 5, 0, &translation);
    moved.transform(translation);
    expectVector(moved.getNormal(), 0, 1, 0);
    EXPECT_NEAR(moved.getDistance(), -3.0f, 1e-6f);
    Plane kept(0, 1, 0, 2);
    kept.transform(Matrix::zero());
    EXPECT_EQ(kept.getDistance(), 2.0f);
}

TEST(BoundingVolumesTest, SideTestsAgainstPlanes) {
    struct Case {
        const char* what;
        float side;
        float expected;
    };
    const Plane yIs2(0, 1, 0, -2), yIs1(0, 1, 0, -1), yIsMinus3(0, 1, 0, 3);
    const Frustum identity;
    const Case cases[] = {
        {"box below y = 2", kUnitBox.intersects(yIs2), Plane::SIDE_BACK},
        {"box touching y = 1", kUnitBox.intersects(yIs1), Plane::SIDE_BOTH},
        {"box above y = -3", kUnitBox.intersects(yIsMinus3), Plane::SIDE_FRONT},
        {"sphere below y = 2", kUnitSphere.intersects(yIs2), Plane::SIDE_BACK},
        {"sphere touching y = 1", yIs1.intersects(kUnitSphere), Plane::SIDE_BOTH},
        {"sphere above y = -3", kUnitSphere.intersects(yIsMinus3), Plane::SIDE_FRONT},
        {"identity frustum below y = 2", identity.intersects(yIs2), Plane::SIDE_BACK},
        {"identity frustum through y = 0", yIs1.intersects(identity), Plane::SIDE_BOTH},
        {"identity frustum above y = -3", yIsMinus3.intersects(identity), Plane::SIDE_FRONT},
        // Parallel planes are told apart only when their normals differ.
        {"opposite plane below", yIs2.intersects(Plane(0, -1, 0, -3)), Plane::SIDE_BACK},
        {"opposite plane above", yIs2.intersects(Plane(0, -1, 0, 5)), Plane::SIDE_FRONT},
        {"same normal", yIs2.intersects(yIsMinus3), Plane::SIDE_BOTH},
        {"crossing plane", yIs2.intersects(Plane(1, 0, 0, 0)), Plane::SIDE_BOTH},
        {"ray from below pointing up", yIs2.intersects(Ray(Vector3(), Vector3(0, 1, 0))), Plane::SIDE_BOTH},
        {"ray from below pointing down", yIs2.intersects(Ray(Vector3(), Vector3(0, -1, 0))), Plane::SIDE_BACK},
        {"ray from above pointing up", yIs2.intersects(Ray(Vector3(0, 5, 0), Vector3(0, 1, 0))), Plane::SIDE_FRONT},
        {"ray from above pointing down", yIs2.intersects(Ray(Vector3(0, 5, 0), Vector3(0, -1, 0))), Plane::SIDE_BOTH},
        {"ray starting on the plane", yIs2.intersects(Ray(Vector3(0, 2, 0), Vector3(1, 0, 0))), Plane::SIDE_BOTH},
    };
    for (const Case& c : cases) EXPECT_EQ(c.side, c.expected) << c.what;
}

TEST(BoundingVolumesTest, IdentityFrustumHasInwardPlanesAndCorners) {
    const Frustum frustum;
    expectVector(frustum.getNear().getNormal(), 0, 0, 1, 0);
    EXPECT_EQ(frustum.getNear().getDistance(), 1.0f);
    expectVector(frustum.getFar().getNormal(), 0, 0, -1, 0);
    expectVector(frustum.getLeft().getNormal(), 1, 0, 0, 0);
    expectVector(frustum.getRight().getNormal(), -1, 0, 0, 0);
    expectVector(frustum.getBottom().getNormal(), 0, 1, 0, 0);
    expectVector(frustum.getTop().getNormal(), 0, -1, 0, 0);

    EXPECT_TRUE(frustum.intersects(Vector3()));
    EXPECT_FALSE(frustum.intersects(1, 0, 0));  // on a plane is outside
    EXPECT_TRUE(frustum.intersects(0.99f, -0.99f, 0.5f));

    Vector3 corners[8];
    frustum.getCorners(corners);
    const float expected[8][3] = {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1},
                                  {1, 1, 1},   {1, -1, 1},   {-1, -1, 1}, {-1, 1, 1}};
    for (int i = 0; i < 8; ++i) expectVector(corners[i], expected[i][0], expected[i][1], expected[i][2]);

    // A perspective frustum's far corners lie on the far plane, at the field of view's width.
    Matrix projection;
    Matrix::createPerspective(90, 1, 1, 10, &projection);
    const Frustum view(projection);
    Vector3 farCorners[4];
    view.getFarCorners(farCorners);
    expectVector(farCorners[0], 10, 10, -10, 1e-3f);
    Matrix stored;
    view.getMatrix(&stored);
    EXPECT_EQ(stored.m[11], -1.0f);
    EXPECT_TRUE(view.intersects(BoundingSphere(Vector3(0, 0, -5), 0.5f)));
    EXPECT_FALSE(view.intersects(BoundingSphere(Vector3(0, 0, 5), 0.5f)));
    EXPECT_TRUE(view.intersects(BoundingBox(-1, -1, -11, 1, 1, -9)));
    EXPECT_FALSE(view.intersects(BoundingBox(20, -1, -6, 22, 1, -4)));
    EXPECT_FALSE(view.intersects(BoundingBox(-1, -1, -12, 1, 1, -10.5f)));
}

TEST(BoundingVolumesTest, RayDistances) {
    const Ray alongZ(Vector3(0, 0, -5), Vector3(0, 0, 1));
    const Ray backward(Vector3(0, 0, -5), Vector3(0, 0, -1));
    const Ray inside(Vector3(), Vector3(0, 0, 1));
    struct Case {
        const char* what;
        float distance;
        float expected;
    };
    const Case cases[] = {
        {"box ahead", alongZ.intersects(kUnitBox), 4},
        {"box from inside", inside.intersects(kUnitBox), -1},
        {"box behind", backward.intersects(kUnitBox), Ray::NO_INTERSECTION},
        {"box beside", Ray(Vector3(3, 0, -5), Vector3(0, 0, 1)).intersects(kUnitBox), Ray::NO_INTERSECTION},
        {"sphere ahead", alongZ.intersects(kUnitSphere), 4},
        {"sphere behind", kUnitSphere.intersects(backward), -4},
        {"sphere missed", Ray(Vector3(2, 0, -5), Vector3(0, 0, 1)).intersects(kUnitSphere), Ray::NO_INTERSECTION},
        {"plane ahead", alongZ.intersects(Plane(0, 0, 1, -2)), 7},
        {"plane behind", backward.intersects(Plane(0, 0, 1, -2)), Ray::NO_INTERSECTION},
        {"plane parallel", Ray(Vector3(), Vector3(1, 0, 0)).intersects(Plane(0, 0, 1, -2)), Ray::NO_INTERSECTION},
        {"origin on plane", alongZ.intersects(Plane(0, 0, 1, 5)), 0},
        {"frustum from outside", alongZ.intersects(Frustum()), 4},
        {"frustum from inside", inside.intersects(Frustum()), 1},
        {"frustum pointing away", backward.intersects(Frustum()), Ray::NO_INTERSECTION},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(c.distance, c.expected) << c.what;

    Ray ray(1, 2, 3, 0, 0, 2);
    expectVector(ray.getDirection(), 0, 0, 1, 0);
    ray.setDirection(3, 0, 4);
    expectVector(ray.getDirection(), 0.6f, 0, 0.8f);
    Matrix scale;
    Matrix::createScale(2, 2, 2, &scale);
    ray.transform(scale);
    expectVector(ray.getOrigin(), 2, 4, 6);
    expectVector(ray.getDirection(), 0.6f, 0, 0.8f);
    const Ray defaults;
    expectVector(defaults.getDirection(), 0, 0, 1, 0);
}

TEST(BoundingVolumesTest, BoxesAndSpheres) {
    // Touching counts.
    EXPECT_TRUE(kUnitBox.intersects(BoundingBox(1, -1, -1, 3, 1, 1)));
    EXPECT_FALSE(kUnitBox.intersects(BoundingBox(1.01f, -1, -1, 3, 1, 1)));
    EXPECT_TRUE(kUnitBox.intersects(BoundingBox(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f)));
    EXPECT_TRUE(kUnitBox.intersects(BoundingSphere(Vector3(2, 0, 0), 1)));
    EXPECT_FALSE(kUnitBox.intersects(BoundingSphere(Vector3(2, 2, 0), 1.4f)));
    EXPECT_TRUE(kUnitSphere.intersects(BoundingSphere(Vector3(0, 3, 0), 2)));
    EXPECT_FALSE(kUnitSphere.intersects(BoundingSphere(Vector3(0, 3.01f, 0), 2)));

    // Merges keep what is merged into, also the default's origin.
    BoundingBox merged;
    merged.merge(BoundingBox(1, 1, 1, 2, 2, 2));
    expectVector(merged.min, 0, 0, 0, 0);
    expectVector(merged.max, 2, 2, 2, 0);
    merged.merge(BoundingSphere(Vector3(0, 5, 0), 1));
    expectVector(merged.min, -1, 0, -1, 0);
    expectVector(merged.max, 2, 6, 2, 0);
    BoundingSphere sphere;
    sphere.merge(BoundingSphere(Vector3(4, 0, 0), 1));
    expectVector(sphere.center, 2.5f, 0, 0);
    EXPECT_FLOAT_EQ(sphere.radius, 2.5f);
    sphere.merge(BoundingSphere(Vector3(2, 0, 0), 0.5f));  // inside: nothing changes
    EXPECT_FLOAT_EQ(sphere.radius, 2.5f);
    sphere.merge(BoundingSphere(Vector3(0, 0, 0), 10));  // around it: becomes it
    EXPECT_FLOAT_EQ(sphere.radius, 10);
    BoundingSphere aroundBox(Vector3(), 1);
    aroundBox.merge(BoundingBox(2, 0, 0, 3, 0, 0));
    EXPECT_FLOAT_EQ(aroundBox.radius, 2);
    expectVector(aroundBox.center, 1, 0, 0);
    aroundBox.merge(BoundingBox(5, 5, 5, 5, 5, 5));  // empty: skipped
    EXPECT_FLOAT_EQ(aroundBox.radius, 2);

    BoundingBox box;
    box.set(BoundingSphere(Vector3(1, 2, 3), 2));
    expectVector(box.min, -1, 0, 1, 0);
    BoundingSphere fromBox;
    fromBox.set(BoundingBox(0, 0, 0, 2, 2, 2));
    expectVector(fromBox.center, 1, 1, 1, 0);
    EXPECT_FLOAT_EQ(fromBox.radius, std::sqrt(3.0f));
    expectVector(BoundingBox(0, 0, 0, 2, 4, 6).getCenter(), 1, 2, 3, 0);
    EXPECT_TRUE(BoundingBox::empty().isEmpty());
    EXPECT_TRUE(BoundingSphere::empty().isEmpty());

    Vector3 corners[8];
    BoundingBox(1, 2, 3, 4, 5, 6).getCorners(corners);
    expectVector(corners[0], 1, 5, 6, 0);
    expectVector(corners[4], 4, 5, 3, 0);
    expectVector(corners[6], 1, 2, 3, 0);

    // Transforms: a turned box grows to hold its corners; a sphere scales by the largest
    // signed factor, which a mirrored axis does not win.
    BoundingBox turned(kUnitBox);
    Matrix rotation;
    Matrix::createRotationZ(static_cast<float>(M_PI / 4), &rotation);
    turned.transform(rotation);
    EXPECT_NEAR(turned.max.x, std::sqrt(2.0f), 1e-5f);
    BoundingSphere doubled(Vector3(1, 0, 0), 1);
    Matrix scale;
    Matrix::createScale(2, 2, 2, &scale);
    doubled.transform(scale);
    expectVector(doubled.center, 2, 0, 0, 0);
    EXPECT_FLOAT_EQ(doubled.radius, 2);
    BoundingSphere mirrored(Vector3(), 1);
    Matrix::createScale(1, 1, -3, &scale);
    mirrored.transform(scale);
    EXPECT_FLOAT_EQ(mirrored.radius, 1);

    const Vector3 points[] = {Vector3(1, 2, 4), Vector3(1, 2, 3)};
    const BoundingSphere atPoint(Vector3(1, 2, 3), 1);
    EXPECT_TRUE(BoundingSphere::contains(atPoint, points, 0));
    EXPECT_TRUE(BoundingSphere::contains(atPoint, points, 2));
    const Vector3 far[] = {Vector3(1, 2, 4.5f)};
    EXPECT_FALSE(BoundingSphere::contains(atPoint, far, 1));
    EXPECT_FLOAT_EQ(BoundingSphere::distance(atPoint, Vector3(1, 2, 4)), 1);
}

TEST(BoundingVolumesTest, Rectangles) {
    const Rectangle a(0, 0, 10, 10), touching(10, 0, 5, 5), overlapping(5, 5, 10, 10);
    Rectangle dst(1, 2, 3, 4);
    EXPECT_FALSE(Rectangle::intersect(a, touching, &dst));
    EXPECT_TRUE(dst.isEmpty());
    EXPECT_TRUE(a.intersects(touching));
    EXPECT_FALSE(a.intersects(10.5f, 0, 5, 5));
    EXPECT_TRUE(Rectangle::intersect(a, overlapping, &dst));
    EXPECT_EQ(dst, Rectangle(5, 5, 5, 5));
    Rectangle::combine(a, Rectangle(-5, 20, 1, 1), &dst);
    EXPECT_EQ(dst, Rectangle(-5, 0, 15, 21));

    EXPECT_TRUE(a.contains(10, 10));
    EXPECT_FALSE(a.contains(10.01f, 10));
    EXPECT_TRUE(a.contains(Rectangle(2, 2, 8, 8)));
    EXPECT_FALSE(a.contains(2, 2, 9, 8));
    EXPECT_EQ(a.right(), 10);
    EXPECT_EQ(Rectangle(1, 2, 3, 4).bottom(), 6);  // y-down
    Rectangle inflated(1, 1, 2, 2);
    inflated.inflate(1, 2);
    EXPECT_EQ(inflated, Rectangle(0, -1, 4, 6));
    EXPECT_NE(inflated, a);
    Rectangle sized(3, 4);
    sized.setPosition(1, 2);
    EXPECT_EQ(sized, Rectangle(1, 2, 3, 4));
    EXPECT_TRUE(Rectangle::empty().isEmpty());
}

}  // namespace
}  // namespace gameplay
