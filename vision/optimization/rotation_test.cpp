#include "vision/optimization/rotation.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace ostrel {
namespace {

TEST(Rotation, MatrixOfQuarterTurnAndOfTinyAngle) {
    const float quarter[3] = {0.0f, 0.0f, static_cast<float>(M_PI / 2)};
    std::array<float, 9> m{};
    AngleAxisToRotationMatrix(quarter, MatrixAdapter<float, 3, 1>{m.data()});
    EXPECT_NEAR(m[3 * 1 + 0], 1.0f, 1e-6f);
    EXPECT_NEAR(m[3 * 0 + 1], -1.0f, 1e-6f);
    EXPECT_NEAR(m[3 * 2 + 2], 1.0f, 1e-6f);
    EXPECT_NEAR(m[0], 0.0f, 1e-6f);

    // Column-major storage of the same matrix through strides (1, 3).
    std::array<float, 9> columnMajor{};
    AngleAxisToRotationMatrix(quarter, MatrixAdapter<float, 1, 3>{columnMajor.data()});
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(columnMajor[c * 3 + r], m[r * 3 + c]);

    const float tiny[3] = {0.0f, 0.0f, 1e-9f};
    AngleAxisToRotationMatrix(tiny, MatrixAdapter<float, 3, 1>{m.data()});
    EXPECT_EQ(m[3 * 1 + 0], 1e-9f);
    EXPECT_EQ(m[3 * 0 + 1], -1e-9f);
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[3 * 0 + 2], 0.0f);
}

TEST(Rotation, PointRotationAgreesWithMatrix) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-2.0f, 2.0f);
    for (int trial = 0; trial < 20; ++trial) {
        const float w[3] = {uniform(random), uniform(random), uniform(random)};
        const float p[3] = {uniform(random), uniform(random), uniform(random)};
        float rotated[3];
        AngleAxisRotatePoint(w, p, rotated);
        std::array<float, 9> m{};
        AngleAxisToRotationMatrix(w, MatrixAdapter<float, 3, 1>{m.data()});
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(rotated[r], m[3 * r] * p[0] + m[3 * r + 1] * p[1] + m[3 * r + 2] * p[2], 1e-5f);
        }
        // A rotation keeps lengths.
        EXPECT_NEAR(std::hypot(rotated[0], rotated[1], rotated[2]), std::hypot(p[0], p[1], p[2]), 1e-5f);
    }
}

// At the zero rotation the first-order branch is taken; d(result)/dw is then -[p]x.
TEST(Rotation, ZeroRotationKeepsPointAndGivesFirstOrderDerivative) {
    using J3 = Jet<float, 3>;
    const float p[3] = {1.5f, -2.0f, 0.25f};
    const J3 w[3] = {J3(0.0f, 0), J3(0.0f, 1), J3(0.0f, 2)};
    const J3 point[3] = {J3(p[0]), J3(p[1]), J3(p[2])};
    J3 result[3];
    AngleAxisRotatePoint(w, point, result);
    const float minusCross[3][3] = {{0, p[2], -p[1]}, {-p[2], 0, p[0]}, {p[1], -p[0], 0}};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(result[r].a, p[r]);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(result[r].v[k], minusCross[r][k]) << r << "," << k;
    }
}

// Away from zero the derivative follows the closed form, including through theta.
TEST(Rotation, JetDerivativesMatchFiniteDifferences) {
    using J3 = Jet<double, 3>;
    const double w0[3] = {0.3, -0.7, 1.1};
    const double p[3] = {0.4, 1.2, -0.8};
    const J3 w[3] = {J3(w0[0], 0), J3(w0[1], 1), J3(w0[2], 2)};
    const J3 point[3] = {J3(p[0]), J3(p[1]), J3(p[2])};
    J3 result[3];
    AngleAxisRotatePoint(w, point, result);
    for (int k = 0; k < 3; ++k) {
        double plus[3], minus[3], wp[3] = {w0[0], w0[1], w0[2]}, wm[3] = {w0[0], w0[1], w0[2]};
        wp[k] += 1e-6;
        wm[k] -= 1e-6;
        AngleAxisRotatePoint(wp, p, plus);
        AngleAxisRotatePoint(wm, p, minus);
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(result[r].v[k], (plus[r] - minus[r]) / 2e-6, 1e-7);
    }
}

// Jets take the rotation's derivatives by the chain rule; they must agree with the formula
// evaluated on Jets, for the rotation and for a point that is itself a parameter, and the
// value must be exactly the plain evaluation's.
TEST(Rotation, JetChainRuleAgreesWithTheFormulaOnJets) {
    using J6 = Jet<float, 6>;
    const float angles[][3] = {{0.3f, -0.7f, 1.1f}, {2.5f, 0.1f, -0.4f}, {1e-9f, 0.0f, 0.0f}, {0, 0, 0}};
    const float p[3] = {0.4f, 1.2f, -0.8f};
    for (const auto& a : angles) {
        // The rotation seeds components 0-2, the point 3-5; a second point is held constant.
        const J6 w[3] = {J6(a[0], 0), J6(a[1], 1), J6(a[2], 2)};
        const J6 moving[3] = {J6(p[0], 3), J6(p[1], 4), J6(p[2], 5)};
        const J6 fixed[3] = {J6(p[0]), J6(p[1]), J6(p[2])};
        for (const J6* point : {moving, fixed}) {
            J6 fast[3], formula[3];
            float plain[3];
            AngleAxisRotatePoint(w, point, fast);
            detail::rotatePoint(w, point, formula);
            AngleAxisRotatePoint(a, p, plain);
            for (int r = 0; r < 3; ++r) {
                EXPECT_EQ(fast[r].a, plain[r]);
                for (int k = 0; k < 6; ++k) {
                    EXPECT_NEAR(fast[r].v[k], formula[r].v[k], 1e-5f) << a[0] << " row " << r << " d" << k;
                }
            }
        }
    }
}

// The quaternion of a row-major rotation, (w, x, y, z).
std::array<float, 4> quaternionOf(const Eigen::Matrix3f& R) {
    std::array<float, 9> rows{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rows[r * 3 + c] = R(r, c);
    std::array<float, 4> q{};
    RotationMatrixToQuaternion(MatrixAdapter<const float, 3, 1>{rows.data()}, q.data());
    return q;
}

// Eigen's quaternion of the same matrix is the oracle, up to the sign both may choose. The
// rotations cover every branch: positive traces, half turns about each axis (where the trace is
// -1 and the largest diagonal element picks the component), and angles just short of a half turn
// about axes that make each diagonal element the largest.
TEST(Rotation, QuaternionOfRotationMatrixAgreesWithEigen) {
    std::vector<Eigen::Matrix3f> rotations;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int trial = 0; trial < 200; ++trial) {
        const Eigen::Vector3f axis = Eigen::Vector3f(uniform(random), uniform(random), uniform(random)).normalized();
        rotations.push_back(Eigen::AngleAxisf(3.14159f * std::abs(uniform(random)), axis).toRotationMatrix());
    }
    for (const Eigen::Vector3f& axis : {Eigen::Vector3f(1, 0.1f, 0.2f), Eigen::Vector3f(0.1f, 1, 0.2f),
                                        Eigen::Vector3f(0.2f, 0.1f, 1), Eigen::Vector3f(1, 1, 1)}) {
        for (const float angle : {3.14159265f, 3.1f, 2.5f, 2.0944f}) {
            rotations.push_back(Eigen::AngleAxisf(angle, axis.normalized()).toRotationMatrix());
        }
    }
    for (const Eigen::Matrix3f& R : rotations) {
        const std::array<float, 4> q = quaternionOf(R);
        const Eigen::Quaternionf expected(R);
        const float sign = (q[0] * expected.w() + q[1] * expected.x() + q[2] * expected.y() + q[3] * expected.z()) < 0
                               ? -1.0f
                               : 1.0f;
        EXPECT_NEAR(sign * q[0], expected.w(), 2e-6f) << R;
        EXPECT_NEAR(sign * q[1], expected.x(), 2e-6f) << R;
        EXPECT_NEAR(sign * q[2], expected.y(), 2e-6f) << R;
        EXPECT_NEAR(sign * q[3], expected.z(), 2e-6f) << R;
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-5f);
    }
}

TEST(Rotation, QuaternionOfSpecialMatrices) {
    const struct {
        const char* name;
        Eigen::Matrix3f R;
        std::array<float, 4> q;
    } cases[] = {
        {"identity", Eigen::Matrix3f::Identity(), {1, 0, 0, 0}},
        {"half turn about x", Eigen::Vector3f(1, -1, -1).asDiagonal(), {0, 1, 0, 0}},
        {"half turn about y", Eigen::Vector3f(-1, 1, -1).asDiagonal(), {0, 0, 1, 0}},
        {"half turn about z", Eigen::Vector3f(-1, -1, 1).asDiagonal(), {0, 0, 0, 1}},
        // A trace that is not a number takes the diagonal branch; with no element above another
        // the first index is used.
        {"not a number", Eigen::Matrix3f::Constant(std::numeric_limits<float>::quiet_NaN()), {}},
    };
    for (const auto& c : cases) {
        const std::array<float, 4> q = quaternionOf(c.R);
        if (std::isnan(c.R(0, 0))) {
            for (const float v : q) EXPECT_TRUE(std::isnan(v)) << c.name;
            continue;
        }
        for (int i = 0; i < 4; ++i) EXPECT_EQ(q[i], c.q[i]) << c.name << " " << i;
    }
}

}  // namespace
}  // namespace ostrel
