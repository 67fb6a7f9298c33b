#include "platform/shims/pvrt/pvrt_math.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <random>

namespace {

using Mat = Eigen::Matrix4f;

PVRTMat4 fromEigen(const Mat& m) {
    return PVRTMat4(m.data());
}

void expectNear(const PVRTMATRIXf& actual, const Mat& expected, float tolerance = 1e-4f) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual.f[i], expected.data()[i], tolerance * (1.0f + std::abs(expected.data()[i])))
            << "element " << i;
    }
}

Mat eigenRotation(const Eigen::Vector3f& axis, float angle) {
    Eigen::Affine3f a(Eigen::AngleAxisf(angle, axis));
    return a.matrix();
}

struct RandomTable : ::testing::Test {
    std::mt19937 random{20261216};
    std::uniform_real_distribution<float> value{-3.0f, 3.0f};
    std::uniform_real_distribution<float> angle{-6.3f, 6.3f};

    Mat randomAffine() {
        Eigen::Affine3f a = Eigen::Affine3f::Identity();
        a.translate(Eigen::Vector3f(value(random), value(random), value(random)));
        a.rotate(Eigen::AngleAxisf(angle(random), Eigen::Vector3f(value(random), value(random), 1.0f).normalized()));
        a.scale(Eigen::Vector3f(0.5f + std::abs(value(random)), 0.5f + std::abs(value(random)), 0.5f + std::abs(value(random))));
        return a.matrix();
    }
    Mat randomGeneral() {
        Mat m;
        for (int i = 0; i < 16; ++i) {
            m.data()[i] = value(random);
        }
        m += Mat::Identity() * 4.0f;  // well conditioned
        return m;
    }
};

TEST_F(RandomTable, ProductsFollowTheirStatedOrder) {
    for (int i = 0; i < 50; ++i) {
        const Mat a = randomGeneral(), b = randomGeneral();
        // operator*: the plain product.
        expectNear(fromEigen(a) * fromEigen(b), a * b);
        PVRTMat4 inPlace = fromEigen(a);
        inPlace *= fromEigen(b);
        expectNear(inPlace, a * b);
        // The free product: factors in the order they apply.
        PVRTMATRIXf out;
        PVRTMatrixMultiplyF(out, fromEigen(a), fromEigen(b));
        expectNear(out, b * a);
        // Aliased output.
        PVRTMATRIXf aliased = fromEigen(a);
        PVRTMatrixMultiplyF(aliased, aliased, fromEigen(b));
        expectNear(aliased, b * a);
        const Eigen::Vector4f v(value(random), value(random), value(random), 1.0f);
        const PVRTVec4 pv = fromEigen(a) * PVRTVec4(v.x(), v.y(), v.z(), v.w());
        const Eigen::Vector4f ev = a * v;
        EXPECT_NEAR(pv.x, ev.x(), 1e-3f);
        EXPECT_NEAR(pv.y, ev.y(), 1e-3f);
        EXPECT_NEAR(pv.z, ev.z(), 1e-3f);
        EXPECT_NEAR(pv.w, ev.w(), 1e-3f);
    }
}

TEST_F(RandomTable, InversesMatchEigen) {
    for (int i = 0; i < 50; ++i) {
        const Mat affine = randomAffine();
        PVRTMATRIXf out;
        PVRTMatrixInverseF(out, fromEigen(affine));
        expectNear(out, affine.inverse(), 1e-3f);
        expectNear(fromEigen(affine).inverse(), affine.inverse(), 1e-3f);

        const Mat general = randomGeneral();
        PVRTMATRIXf inPlace = fromEigen(general);
        PVRTMatrixInverseExF(inPlace, inPlace);
        expectNear(inPlace, general.inverse(), 1e-3f);
    }
    // A perspective projection (bottom row not 0 0 0 1) needs the general form.
    Mat projection = Mat::Zero();
    projection(0, 0) = 1.2f;
    projection(1, 1) = 2.4f;
    projection(2, 2) = -1.02f;
    projection(2, 3) = -0.2f;
    projection(3, 2) = -1.0f;
    expectNear(fromEigen(projection).inverseEx(), projection.inverse(), 1e-3f);
}

TEST(PvrtMath, SingularMatricesInvertToTheIdentity) {
    const PVRTMat4 zero(std::array<float, 16>{}.data());
    expectNear(zero.inverse(), Mat::Identity());
    expectNear(zero.inverseEx(), Mat::Identity());
}

TEST_F(RandomTable, RotationsTranslationsAndScalingsMatchEigen) {
    for (int i = 0; i < 50; ++i) {
        const float a = angle(random), x = value(random), y = value(random), z = value(random);
        expectNear(PVRTMat4::RotationX(a), eigenRotation(Eigen::Vector3f::UnitX(), a));
        expectNear(PVRTMat4::RotationY(a), eigenRotation(Eigen::Vector3f::UnitY(), a));
        expectNear(PVRTMat4::RotationZ(a), eigenRotation(Eigen::Vector3f::UnitZ(), a));
        Eigen::Affine3f t = Eigen::Affine3f::Identity();
        t.translate(Eigen::Vector3f(x, y, z));
        expectNear(PVRTMat4::Translation(x, y, z), t.matrix());
        Eigen::Affine3f s = Eigen::Affine3f::Identity();
        s.scale(Eigen::Vector3f(x, y, z));
        expectNear(PVRTMat4::Scale(x, y, z), s.matrix());
    }
    PVRTMATRIXf m;
    PVRTMatrixIdentityF(m);
    expectNear(m, Mat::Identity());
    EXPECT_TRUE(PVRTMat4() == PVRTMat4::Identity());
}

TEST(PvrtMath, OrthographicProjectionKeepsZeroDepthInsideTheClipVolume) {
    // Width 1, height 1 / aspect, near 0.9, far 5: the scene renderer's flat projection.
    const float aspect = 0.75f, n = 0.9f, f = 5.0f;
    PVRTMATRIXf m;
    PVRTMatrixOrthoRHF(m, 1.0f, 1.0f / aspect, n, f);
    Mat expected = Mat::Zero();
    expected(0, 0) = 2.0f;
    expected(1, 1) = 2.0f * aspect;
    expected(2, 2) = 1.0f / (n - f);
    expected(2, 3) = n / (n - f);
    expected(3, 3) = 1.0f;
    expectNear(m, expected);
    // A point at z = 0 (what radar and indicators draw at) lands inside -1..1.
    const PVRTVec4 atZero = PVRTMat4(m) * PVRTVec4(0.25f, 0.5f, 0.0f, 1.0f);
    EXPECT_GT(atZero.z, -1.0f);
    EXPECT_LT(atZero.z, 1.0f);
    EXPECT_NEAR(atZero.x, 0.5f, 1e-6f);
    EXPECT_NEAR(atZero.y, 0.75f, 1e-6f);
}

TEST_F(RandomTable, VectorsAndLinePlaneIntersectionMatchEigen) {
    for (int i = 0; i < 50; ++i) {
        const Eigen::Vector3f a(value(random), value(random), value(random));
        const Eigen::Vector3f b(value(random), value(random), value(random));
        const PVRTVec3 pa(a.x(), a.y(), a.z()), pb(b.x(), b.y(), b.z());
        PVRTVECTOR3f out;
        PVRTMatrixVec3CrossProductF(out, pa, pb);
        const Eigen::Vector3f c = a.cross(b);
        EXPECT_NEAR(out.x, c.x(), 1e-4f);
        EXPECT_NEAR(out.y, c.y(), 1e-4f);
        EXPECT_NEAR(out.z, c.z(), 1e-4f);
        EXPECT_NEAR(PVRTMatrixVec3DotProductF(pa, pb), a.dot(b), 1e-4f);
        PVRTMatrixVec3NormalizeF(out, pa);
        EXPECT_NEAR(out.x, a.normalized().x(), 1e-5f);
        EXPECT_NEAR(pa.normalized().z, a.normalized().z(), 1e-5f);

        const Eigen::Hyperplane<float, 3> plane(b.normalized(), value(random));
        const float coefficients[4] = {plane.coeffs()[0], plane.coeffs()[1], plane.coeffs()[2], plane.coeffs()[3]};
        const Eigen::Vector3f p1 = a + Eigen::Vector3f(value(random), value(random), value(random));
        ASSERT_TRUE(PVRTMatrixLinePlaneIntersectionF(out, coefficients, pa, PVRTVec3(p1.x(), p1.y(), p1.z())));
        const Eigen::ParametrizedLine<float, 3> line = Eigen::ParametrizedLine<float, 3>::Through(a, p1);
        const Eigen::Vector3f hit = line.intersectionPoint(plane);
        EXPECT_NEAR(out.x, hit.x(), 1e-2f * (1.0f + std::abs(hit.x())));
        EXPECT_NEAR(out.y, hit.y(), 1e-2f * (1.0f + std::abs(hit.y())));
        EXPECT_NEAR(out.z, hit.z(), 1e-2f * (1.0f + std::abs(hit.z())));
    }
    // Parallel line: no point, the output untouched.
    const float ground[4] = {0, 1, 0, 0};
    PVRTVECTOR3f out{7, 7, 7};
    EXPECT_FALSE(PVRTMatrixLinePlaneIntersectionF(out, ground, PVRTVECTOR3f{0, 1, 0}, PVRTVECTOR3f{1, 1, 0}));
    EXPECT_EQ(out.x, 7.0f);
    PVRTMatrixVec3NormalizeF(out, PVRTVECTOR3f{0, 0, 0});
    EXPECT_EQ(out.x, 0.0f);
}

}  // namespace
