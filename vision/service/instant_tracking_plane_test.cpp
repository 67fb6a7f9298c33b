// The instant-tracking plane from the motion sensors: column-major in, row-major out.
#include "vision/service/instant_tracking_plane.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace ostrel {
namespace {

constexpr double kDegree = 3.141592653589793 / 180.0;

// A 4 x 4 column-major matrix with the upper block `rotation` (row-major) and height h at (2, 3).
std::array<float, 16> deviceMatrix(const std::array<std::array<double, 3>, 3>& rotation, float height) {
    std::array<float, 16> m{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[c * 4 + r] = static_cast<float>(rotation[r][c]);
    }
    m[3 * 4 + 2] = height;
    m[15] = 1.0f;
    return m;
}

// Element (r, c) of the row-major result.
float at(const std::array<float, 16>& m, int r, int c) { return m[r * 4 + c]; }

void expectRotation(const std::array<float, 16>& m, const std::array<std::array<double, 3>, 3>& rotation) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(m, r, c), rotation[r][c], 1e-6) << r << "," << c;
    }
}

TEST(InstantTrackingPlaneTest, Identity) {
    std::array<float, 16> m = deviceMatrix({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, 1.5f);
    calculateInstantTrackingPlaneFromSensors(m.data(), 0.0);
    expectRotation(m, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    EXPECT_FLOAT_EQ(at(m, 2, 3), 1.5f);
    EXPECT_FLOAT_EQ(at(m, 3, 3), 1.0f);
}

TEST(InstantTrackingPlaneTest, ThirtyDegreesAboutXDividesTheHeightByItsCosine) {
    const double c = std::cos(30 * kDegree), s = std::sin(30 * kDegree);
    const std::array<std::array<double, 3>, 3> tilt = {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
    std::array<float, 16> m = deviceMatrix(tilt, 2.0f);
    calculateInstantTrackingPlaneFromSensors(m.data(), 0.0);
    expectRotation(m, tilt);
    EXPECT_NEAR(at(m, 2, 3), 2.0 / c, 1e-5);
    EXPECT_NEAR(at(m, 2, 3), 2.0 * 1.1547, 1e-4);
}

TEST(InstantTrackingPlaneTest, APureZRotationIsTurnedBack) {
    const double c = std::cos(40 * kDegree), s = std::sin(40 * kDegree);
    std::array<float, 16> m = deviceMatrix({{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}}, 1.0f);
    calculateInstantTrackingPlaneFromSensors(m.data(), 0.0);
    expectRotation(m, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    EXPECT_FLOAT_EQ(at(m, 2, 3), 1.0f);
}

TEST(InstantTrackingPlaneTest, AnAngleTiltsThePlaneAboutX) {
    std::array<float, 16> m = deviceMatrix({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, 1.0f);
    calculateInstantTrackingPlaneFromSensors(m.data(), 60.0);
    const double c = std::cos(60 * kDegree), s = std::sin(60 * kDegree);
    expectRotation(m, {{{1, 0, 0}, {0, c, -s}, {0, s, c}}});
    EXPECT_NEAR(at(m, 2, 3), 1.0 / c, 1e-5);
}

TEST(InstantTrackingPlaneTest, ARollAtRightAnglesGivesAnInfiniteHeightWithoutError) {
    // alpha = -90 degrees: cos(0 - alpha) is cos(pi/2 + 4.4e-8) in float terms, so the quotient
    // leaves the float range for any height above about 1.5e31.
    std::array<float, 16> m = deviceMatrix({{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}}, 1e32f);
    calculateInstantTrackingPlaneFromSensors(m.data(), 0.0);
    EXPECT_TRUE(std::isinf(at(m, 2, 3)));
    EXPECT_GT(at(m, 2, 3), 0.0f);
}

TEST(InstantTrackingPlaneTest, OnlyTheRotationAndHeightReachTheResultRowByRow) {
    std::array<float, 16> m = deviceMatrix({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, 1.0f);
    m[2 * 4 + 3] = 5.0f;  // A(3, 2)
    m[3 * 4 + 0] = 0.25f;  // A(0, 3), an x translation
    calculateInstantTrackingPlaneFromSensors(m.data(), 0.0);
    EXPECT_EQ(at(m, 3, 2), 0.0f) << "A(3, 2) is cleared";
    EXPECT_EQ(at(m, 0, 3), 0.25f) << "the translation lands in row 0, column 3: element 3";
    EXPECT_EQ(m[3], 0.25f);
    EXPECT_EQ(m[12], 0.0f);
}

}  // namespace
}  // namespace ostrel
