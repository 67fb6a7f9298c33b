#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <type_traits>

#include "engine3d/base/math_util.h"
#include "engine3d/base/vector2.h"
#include "engine3d/base/vector3.h"
#include "engine3d/base/vector4.h"
#include "engine3d/testing/same_bits.h"

namespace gameplay {
namespace {

static_assert(std::is_trivially_copyable_v<Vector2>);
static_assert(std::is_trivially_copyable_v<Vector3>);
static_assert(std::is_trivially_copyable_v<Vector4>);
static_assert(sizeof(Vector3) == 3 * sizeof(float));

TEST(VectorsTest, NormalisingLeavesZeroTinyAndUnitVectorsAlone) {
    // A length below 2e-37 (its square underflows) and zero stay as they are; a squared length
    // of exactly 1 is not touched, so (1, 0, 0) keeps its bits.
    const Vector3 cases[] = {Vector3(0, 0, 0), Vector3(1e-38f, 0, 0), Vector3(0, -1e-37f, 1e-38f),
                             Vector3(1, 0, 0), Vector3(0, -1, 0)};
    for (const Vector3& v : cases) {
        Vector3 member = v;
        member.normalize();
        EXPECT_TRUE(testkit::sameBits(member, v)) << v.x << " " << v.y << " " << v.z;
        Vector3 into(7, 7, 7);
        v.normalize(&into);
        EXPECT_TRUE(testkit::sameBits(into, v));
    }
    Vector2 v2(1e-38f, 0);
    v2.normalize();
    EXPECT_EQ(v2.x, 1e-38f);
    Vector4 v4(0, 0, 0, 1);
    v4.normalize();
    EXPECT_TRUE(testkit::sameBits(v4, Vector4(0, 0, 0, 1)));

    // Above the tolerance a vector is scaled to unit length, even a denormal-squared one.
    Vector3 small(3e-20f, 4e-20f, 0);
    small.normalize();
    EXPECT_NEAR(small.x, 0.6f, 1e-6f);
    EXPECT_NEAR(small.y, 0.8f, 1e-6f);
    Vector4 four(1, 2, 2, 4);
    Vector4 normal;
    four.normalize(&normal);
    EXPECT_NEAR(normal.length(), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(normal.w, 0.8f);
}

TEST(VectorsTest, AngleIsHalfPiForZeroVectorsAndTinyButPositiveForEqualOnes) {
    const float halfPi = 1.57079637f;
    EXPECT_FLOAT_EQ(Vector2::angle(Vector2(), Vector2()), halfPi);
    EXPECT_FLOAT_EQ(Vector3::angle(Vector3(), Vector3()), halfPi);
    EXPECT_FLOAT_EQ(Vector4::angle(Vector4(), Vector4()), halfPi);

    const Vector3 v(0.3f, -2.0f, 5.0f);
    const float self = Vector3::angle(v, v);
    EXPECT_GT(self, 0.0f);
    EXPECT_LT(self, 1e-30f);
    EXPECT_GT(Vector2::angle(Vector2(1, 2), Vector2(1, 2)), 0.0f);
    EXPECT_GT(Vector4::angle(Vector4(1, 2, 3, 4), Vector4(1, 2, 3, 4)), 0.0f);

    // Against acos of the normalised dot product.
    EXPECT_NEAR(Vector3::angle(Vector3(1, 0, 0), Vector3(1, 1, 0)), std::acos(1 / std::sqrt(2.0)), 1e-6);
    EXPECT_NEAR(Vector2::angle(Vector2(1, 0), Vector2(-1, 0.0001f)), M_PI - 0.0001, 1e-6);
    EXPECT_NEAR(Vector3::angle(Vector3(0, 0, 2), Vector3(0, 0, -3)), M_PI, 1e-6);
}

TEST(VectorsTest, ClampRaisesToMinThenLowersToMax) {
    Vector3 v(5, -5, 0.5f);
    v.clamp(Vector3(0, 0, 1), Vector3(1, 1, 0));  // z: min 1 above max 0 gives max
    EXPECT_EQ(v.x, 1);
    EXPECT_EQ(v.y, 0);
    EXPECT_EQ(v.z, 0);
    Vector2 v2;
    Vector2::clamp(Vector2(-3, 3), Vector2(2, -1), Vector2(1, 2), &v2);
    EXPECT_EQ(v2.x, 1);
    EXPECT_EQ(v2.y, 2);
    Vector4 v4(0.5f, 0.5f, 0.5f, 0.5f);
    v4.clamp(Vector4(0, 0, 0, 0), Vector4(1, 1, 1, 1));
    EXPECT_TRUE(testkit::sameBits(v4, Vector4(0.5f, 0.5f, 0.5f, 0.5f)));
}

TEST(VectorsTest, FromColorReadsPackedBytes) {
    const Vector4 rgba = Vector4::fromColor(0xFF000080u);
    EXPECT_EQ(rgba.x, 1.0f);
    EXPECT_EQ(rgba.y, 0.0f);
    EXPECT_EQ(rgba.z, 0.0f);
    EXPECT_EQ(rgba.w, 128.0f / 255.0f);
    const Vector3 rgb = Vector3::fromColor(0x12FF0000u);  // the top byte is ignored
    EXPECT_TRUE(testkit::sameBits(rgb, Vector3(1, 0, 0)));
    const Vector3 mixed = Vector3::fromColor(0x00336699u);
    EXPECT_EQ(mixed.x, 0x33 / 255.0f);
    EXPECT_EQ(mixed.y, 0x66 / 255.0f);
    EXPECT_EQ(mixed.z, 0x99 / 255.0f);
}

TEST(VectorsTest, Vector3OrderIsLexicographic) {
    struct Case {
        Vector3 a, b;
        bool less;
    };
    const Case cases[] = {{Vector3(1, 5, 5), Vector3(2, 0, 0), true},
                          {Vector3(2, 0, 0), Vector3(1, 5, 5), false},
                          {Vector3(1, 2, 9), Vector3(1, 3, 0), true},
                          {Vector3(1, 3, 0), Vector3(1, 2, 9), false},
                          {Vector3(1, 2, 3), Vector3(1, 2, 4), true},
                          {Vector3(1, 2, 3), Vector3(1, 2, 3), false}};
    for (const Case& c : cases) EXPECT_EQ(c.a < c.b, c.less) << c.a.x << c.a.y << c.a.z;

    // Usable as a map key: equal vectors are one key.
    std::map<Vector3, int> colours;
    colours[Vector3(0.5f, 0, 1)] = 1;
    colours[Vector3(0.5f, 0, 1)] = 2;
    colours[Vector3(0.5f, 1, 0)] = 3;
    EXPECT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[Vector3(0.5f, 0, 1)], 2);
}

TEST(VectorsTest, ConstantsAndConstruction) {
    EXPECT_EQ(&Vector3::unitZ(), &Vector3::unitZ());
    EXPECT_TRUE(Vector2::zero().isZero());
    EXPECT_TRUE(Vector3::one().isOne());
    EXPECT_TRUE(testkit::sameBits(Vector4::unitW(), Vector4(0, 0, 0, 1)));
    EXPECT_TRUE(testkit::sameBits(Vector2::unitY(), Vector2(0, 1)));
    EXPECT_FALSE(Vector3(0, -0.0f, 1e-45f).isZero());

    const float array[] = {1, 2, 3, 4};
    EXPECT_TRUE(testkit::sameBits(Vector4(array), Vector4(1, 2, 3, 4)));
    EXPECT_TRUE(testkit::sameBits(Vector3(Vector3(1, 1, 1), Vector3(2, 3, 4)), Vector3(1, 2, 3)));  // p2 - p1
    EXPECT_TRUE(testkit::sameBits(Vector2(Vector2(5, 5), Vector2(1, 2)), Vector2(-4, -3)));

    Vector3 cross(1, 0, 0);
    cross.cross(Vector3(0, 1, 0));
    EXPECT_TRUE(testkit::sameBits(cross, Vector3(0, 0, 1)));
    EXPECT_FLOAT_EQ(Vector3(1, 2, 2).distance(Vector3(1, 2, 5)), 3.0f);
    EXPECT_FLOAT_EQ(Vector4(1, 1, 1, 1).dot(Vector4(1, 2, 3, 4)), 10.0f);
}

TEST(VectorsTest, Vector2RotateFollowsTheFormulaInDouble) {
    struct Case {
        Vector2 v, point;
        float angle;
    };
    const Case cases[] = {{Vector2(1, 0), Vector2(0, 0), 1.57079637f},
                          {Vector2(3, -2), Vector2(1, 1), 0.7f},
                          {Vector2(-4, 9), Vector2(-2.5f, 3), -2.1f}};
    for (const Case& c : cases) {
        Vector2 rotated = c.v;
        rotated.rotate(c.point, c.angle);
        const double s = std::sin(static_cast<double>(c.angle));
        const double co = std::cos(static_cast<double>(c.angle));
        const double dx = c.v.x - c.point.x;
        const double dy = c.v.y - c.point.y;
        EXPECT_NEAR(rotated.x, co * dx - s * dy + c.point.x, 2e-6);
        EXPECT_NEAR(rotated.y, s * dx + co * dy + c.point.y, 2e-6);
    }
}

TEST(VectorsTest, SmoothMovesByTheTimeFraction) {
    float x = 2.0f;
    MathUtil::smooth(&x, 10.0f, 0.0f, 1.0f);
    EXPECT_EQ(x, 2.0f);
    MathUtil::smooth(&x, 10.0f, -1.0f, 1.0f);
    EXPECT_EQ(x, 2.0f);
    MathUtil::smooth(&x, 10.0f, 0.5f, 0.0f);  // no response time: jumps
    EXPECT_EQ(x, 10.0f);
    MathUtil::smooth(&x, 6.0f, 1.0f, 3.0f);  // a quarter of the way
    EXPECT_FLOAT_EQ(x, 9.0f);

    // Rising and falling take their own times.
    float y = 0.0f;
    MathUtil::smooth(&y, 4.0f, 1.0f, 1.0f, 100.0f);
    EXPECT_FLOAT_EQ(y, 2.0f);
    MathUtil::smooth(&y, 0.0f, 1.0f, 100.0f, 3.0f);
    EXPECT_FLOAT_EQ(y, 1.5f);

    Vector3 v(0, 0, 0);
    v.smooth(Vector3(4, 8, -4), 1.0f, 3.0f);
    EXPECT_TRUE(testkit::sameBits(v, Vector3(1, 2, -1)));
    Vector2 w(1, 1);
    w.smooth(Vector2(5, 5), 0.0f, 1.0f);
    EXPECT_TRUE(testkit::sameBits(w, Vector2(1, 1)));
}

}  // namespace
}  // namespace gameplay
