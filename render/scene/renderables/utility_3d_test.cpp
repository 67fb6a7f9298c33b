#include "render/scene/renderables/utility_3d.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace norvaso::sdk_render_core {
namespace {

// A perspective of the scene renderer's form, turned by a 90 degree interface orientation when
// asked.
PVRTMat4 perspective(float fovDegrees, float aspect, float n, float F, bool turned) {
    const float f = 1.0f / std::tan(fovDegrees / 180.0f * 3.1415927f * 0.5f);
    PVRTMat4 p(std::array<float, 16>{}.data());
    p.f[0] = f / aspect;
    p.f[5] = f;
    p.f[10] = (n + F) / (n - F);
    p.f[11] = -1;
    p.f[14] = 2 * n * F / (n - F);
    if (!turned) {
        return p;
    }
    PVRTMATRIXf rotated;
    PVRTMatrixMultiplyF(rotated, PVRTMat4::RotationZ(3.1415927f / 2), p);
    return rotated;
}

// The scene renderer's perspective: aspect other than 1, turned by a 90 degree interface
// orientation, so that a slip of order or axis changes the edge line.
PVRTMat4 perspective() { return perspective(60.0f, 0.75f, 0.1f, 100.0f, true); }

struct ScalingTest : ::testing::Test {
    void SetUp() override { Utility3d::getInstance().setViewport(perspective()); }
    static float scale(float d, float factor, float min, float max) {
        return Utility3d::getInstance().scalingFunction(d, factor, min, max);
    }
};

// A frustum's half height grows linearly from the eye, so r(d) = d / min for any perspective.
TEST_F(ScalingTest, FollowsTheOnScreenSizeAtTheMinimumDistance) {
    const float min = 2, max = 10, factor = 3;
    struct Case {
        float d, expected;
    };
    const float t = std::pow(0.5f, 0.2f);
    const Case table[] = {
        {1.0f, 0.5f},                     // below: r(d), the factor plays no part
        {2.0f, 1.0f},                     // at the minimum
        {6.0f, (t * 3 + (1 - t)) * 3.0f}, // between
        {10.0f, 15.0f},                   // at the maximum: factor x r
        {20.0f, 30.0f},                   // beyond
    };
    for (const auto& c : table) {
        EXPECT_NEAR(scale(c.d, factor, min, max), c.expected, 1e-3f * c.expected) << c.d;
    }
    // Continuous at both cut-offs.
    // (t rises as the fifth root, steeply, just above the minimum.)
    EXPECT_NEAR(scale(std::nextafter(2.0f, 0.0f), factor, min, max), 1.0f, 1e-6f);
    EXPECT_NEAR(scale(std::nextafter(2.0f, 3.0f), factor, min, max), 1.0f, 0.1f);
    EXPECT_NEAR(scale(10.0f - 1e-3f, factor, min, max), scale(10.0f + 1e-3f, factor, min, max), 1e-2f);
    // Factor 1: r(d) over the whole range.
    for (float d : {0.5f, 2.0f, 3.0f, 9.0f, 10.0f, 40.0f}) {
        EXPECT_NEAR(scale(d, 1.0f, min, max), d / min, 1e-4f * d) << d;
    }
}

TEST_F(ScalingTest, DegenerateDistancesGiveFiniteScales) {
    struct Case {
        float d, factor, min, max, expected;
    };
    const Case table[] = {
        {5.0f, 3.0f, 5.0f, 5.0f, 1.0f},   // equal cut-offs, at them
        {6.0f, 3.0f, 5.0f, 5.0f, 3.6f},   // equal cut-offs, beyond: factor x r
        {4.0f, 3.0f, 5.0f, 5.0f, 0.8f},   // equal cut-offs, below: r
        {6.0f, 3.0f, 8.0f, 4.0f, 0.75f},  // min above max, below min
        {9.0f, 3.0f, 8.0f, 4.0f, 3.375f}, // min above max, beyond: factor x r
        {3.0f, 3.0f, 0.0f, 4.0f, 1.0f},   // zero half height at the minimum: r infinite
        {NAN, 3.0f, 1.0f, 4.0f, 1.0f},    // non-finite distance
    };
    for (const auto& c : table) {
        const float s = scale(c.d, c.factor, c.min, c.max);
        EXPECT_TRUE(std::isfinite(s)) << c.d << " " << c.min << " " << c.max;
        EXPECT_NEAR(s, c.expected, 1e-4f) << c.d << " " << c.min << " " << c.max;
    }
}

// The half height at the eye is 0 for every perspective: a minimum distance of 0 gives scale 1
// whatever the frustum, not a ratio over the rounding left by the projection's inverse.
TEST(Utility3d, AMinimumDistanceOfZeroScalesByOneForEveryPerspective) {
    Utility3d& utility = Utility3d::getInstance();
    for (const float fovDegrees : {30.0f, 60.0f, 90.0f, 120.0f}) {
        for (const float aspect : {0.5f, 0.75f, 1.0f, 1.7777778f}) {
            for (const float n : {0.01f, 0.1f, 1.0f}) {
                for (const float F : {10.0f, 100.0f, 5000.0f}) {
                    for (const bool turned : {false, true}) {
                        utility.setViewport(perspective(fovDegrees, aspect, n, F, turned));
                        EXPECT_EQ(1.0f, utility.scalingFunction(3.0f, 3.0f, 0.0f, 4.0f))
                            << fovDegrees << " " << aspect << " " << n << " " << F << " " << turned;
                        EXPECT_NEAR(utility.scalingFunction(1.0f, 3.0f, 2.0f, 4.0f), 0.5f, 1e-4f);
                    }
                }
            }
        }
    }
}

TEST(Utility3d, IntersectTable) {
    const PVRTVec3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
    struct Case {
        PVRTVec3 origin, direction;
        bool cullNegative, cullPositive;
        float expected;  // NaN: no hit
    };
    const float nan = NAN;
    const Case table[] = {
        {{0.2f, 0.2f, 1}, {0, 0, -1}, false, false, 1.0f},
        {{0.2f, 0.2f, 1}, {0, 0, -1}, true, true, nan},     // both culls: never
        {{0.2f, 0.2f, 1}, {0, 0, -1}, false, true, nan},    // det > 0 culled
        {{0.2f, 0.2f, 1}, {0, 0, -1}, true, false, 1.0f},
        {{0.2f, 0.2f, -1}, {0, 0, 1}, true, false, nan},    // det < 0 culled
        {{0.2f, 0.2f, -1}, {0, 0, 1}, false, false, 1.0f},
        {{0.2f, 0.2f, 1}, {1, 0, 0}, false, false, nan},    // parallel: det 0
        {{1.5f, 0.2f, 1}, {0, 0, -1}, false, false, nan},   // u outside
        {{-0.1f, 0.2f, 1}, {0, 0, -1}, false, false, nan},  // u below 0
        {{0.2f, -0.1f, 1}, {0, 0, -1}, false, false, nan},  // v below 0
        {{0.6f, 0.6f, 1}, {0, 0, -1}, false, false, nan},   // u + v above 1
        {{0.2f, 0.2f, -1}, {0, 0, -1}, false, false, -1.0f},// behind the origin: t < 0 returned
    };
    for (const auto& c : table) {
        const float t = Utility3d::getInstance().intersect(c.origin, c.direction, p0, p1, p2, c.cullNegative, c.cullPositive);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(t)) << c.origin.x << "," << c.origin.y << "," << c.origin.z;
        } else {
            EXPECT_NEAR(t, c.expected, 1e-6f);
        }
    }
}

TEST(Utility3d, LinePlaneIntersectionForwardsToTheKit) {
    const float ground[4] = {0, 1, 0, -2};  // y = 2
    const PVRTVECTOR3f a{0, 0, 0}, b{1, 4, 0};
    PVRTVECTOR3f out{};
    Utility3d::getInstance().calculateIntersectionLinePlane(&out, ground, &a, &b);
    EXPECT_NEAR(out.x, 0.5f, 1e-6f);
    EXPECT_NEAR(out.y, 2.0f, 1e-6f);
    Utility3d::getInstance().calculateIntersectionLinePlane(nullptr, ground, &a, &b);
}

}  // namespace
}  // namespace norvaso::sdk_render_core
