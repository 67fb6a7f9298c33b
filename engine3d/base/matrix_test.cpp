#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <random>
#include <type_traits>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/matrix_decompose.hpp>

#include "engine3d/base/math_util.h"
#include "engine3d/base/matrix.h"
#include "engine3d/base/matrix_product.h"
#include "engine3d/base/plane.h"
#include "engine3d/testing/same_bits.h"
#include "sdk/foundation/matrix4.h"

namespace gameplay {
namespace {

static_assert(std::is_trivially_copyable_v<Matrix>);
static_assert(sizeof(Matrix) == 16 * sizeof(float));

glm::mat4 toGlm(const Matrix& m) { return glm::make_mat4(m.m); }

Eigen::Matrix4d toEigen(const Matrix& m) {
    Eigen::Matrix4d e;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) e(r, c) = m.m[4 * c + r];
    return e;
}

void expectNear(const Matrix& actual, const float* expected, float tolerance) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual.m[i], expected[i], tolerance) << "element " << i;
}

Matrix randomMatrix(std::mt19937& rng) {
    std::uniform_real_distribution<float> value(-3, 3);
    Matrix m;
    for (float& e : m.m) e = value(rng);
    return m;
}

Quaternion randomRotation(std::mt19937& rng) {
    std::normal_distribution<float> normal;
    Quaternion q(normal(rng), normal(rng), normal(rng), normal(rng));
    q.normalize();
    return q;
}

TEST(MatrixTest, ConstructionAndIdentity) {
    EXPECT_TRUE(Matrix().isIdentity());
    EXPECT_TRUE(Matrix::identity().isIdentity());
    const Matrix rows(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const float expected[16] = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16};
    EXPECT_EQ(std::memcmp(rows.m, expected, sizeof expected), 0);
    EXPECT_TRUE(testkit::sameBits(Matrix(expected), Matrix(expected)));
    EXPECT_EQ(std::memcmp(Matrix(expected).m, expected, sizeof expected), 0);

    Matrix negativeZero;
    negativeZero.m[4] = -0.0f;
    EXPECT_FALSE(negativeZero.isIdentity());
    for (float e : Matrix::zero().m) EXPECT_EQ(e, 0.0f);

    // The public API's matrix has the same storage: the translation sits in 12..14 in both.
    norvaso::sdk::Matrix4 sdk;
    sdk.translate(1, 2, 3);
    Matrix engine;
    Matrix::createTranslation(1, 2, 3, &engine);
    EXPECT_EQ(std::memcmp(sdk.get(), engine.m, sizeof engine.m), 0);
}

TEST(MatrixTest, ProductIsGlmsBitForBitOnEveryPath) {
    std::mt19937 rng(1);
    for (int i = 0; i < 500; ++i) {
        const Matrix a = randomMatrix(rng), b = randomMatrix(rng);
        Matrix product;
        Matrix::multiply(a, b, &product);
        const glm::mat4 expected = toGlm(a) * toGlm(b);
        EXPECT_EQ(std::memcmp(product.m, glm::value_ptr(expected), sizeof product.m), 0) << i;

        Matrix portable;
        detail::multiplyMatrixPortable(a.m, b.m, portable.m);
        EXPECT_TRUE(testkit::sameBits(portable, product));
#if defined(__SSE2__)
        Matrix sse2;
        detail::multiplyMatrixSse2(a.m, b.m, sse2.m);
        EXPECT_TRUE(testkit::sameBits(sse2, product));
#endif
    }
}

TEST(MatrixTest, InverseAndDeterminantMatchEigenAndGlm) {
    std::mt19937 rng(2);
    int inverted = 0;
    for (int i = 0; i < 500; ++i) {
        const Matrix m = randomMatrix(rng);
        const Eigen::Matrix4d e = toEigen(m);
        const double det = e.determinant();
        EXPECT_NEAR(m.determinant(), det, 1e-4 * std::max(1.0, std::fabs(det)));
        // Well-conditioned ones only: the float result is then accurate to a few ulp of its size.
        Eigen::JacobiSVD<Eigen::Matrix4d> svd(e);
        const double condition = svd.singularValues()(0) / svd.singularValues()(3);
        if (condition > 100) continue;
        ++inverted;
        Matrix inverse;
        ASSERT_TRUE(m.invert(&inverse));
        const Eigen::Matrix4d expected = e.inverse();
        const glm::mat4 fromGlm = glm::inverse(toGlm(m));
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                EXPECT_NEAR(inverse.m[4 * c + r], expected(r, c), 2e-4 * std::max(1.0, std::fabs(expected(r, c))));
                EXPECT_NEAR(inverse.m[4 * c + r], fromGlm[c][r], 2e-4 * std::max(1.0f, std::fabs(fromGlm[c][r])));
            }
        }
    }
    EXPECT_GT(inverted, 100);

    Matrix translation;
    Matrix::createTranslation(1, 2, 3, &translation);
    ASSERT_TRUE(translation.invert());
    Matrix back;
    Matrix::createTranslation(-1, -2, -3, &back);
    expectNear(translation, back.m, 0);

    const Matrix singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 5, 5, 5);
    EXPECT_EQ(singular.determinant(), 0.0f);
    Matrix untouched = randomMatrix(rng);
    const Matrix before = untouched;
    EXPECT_FALSE(singular.invert(&untouched));
    EXPECT_TRUE(testkit::sameBits(untouched, before));
    Matrix self = Matrix::zero();
    EXPECT_FALSE(self.invert());
    EXPECT_TRUE(testkit::sameBits(self, Matrix::zero()));
}

// Which branch of the decomposition a rotation matrix takes.
int decomposeBranch(const Matrix& r) {
    if (r.m[0] + r.m[5] + r.m[10] + 1.0f > NEAR_ZERO) return 0;
    if (r.m[0] > r.m[5] && r.m[0] > r.m[10]) return 1;
    if (r.m[5] > r.m[10]) return 2;
    return 3;
}

TEST(MatrixTest, DecomposeGivesBackTranslationRotationAndScale) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> value(-5, 5);
    std::uniform_real_distribution<float> scaleValue(0.2f, 3);
    std::normal_distribution<float> jitter(0, 0.05f);
    int branches[4] = {};
    for (int i = 0; i < 400; ++i) {
        Quaternion rotation;
        if (i % 4 == 0) {
            // Away from half-turns: the trace branch.
            do {
                rotation = randomRotation(rng);
            } while (std::fabs(rotation.w) < 0.3f);
        } else {
            // Half-turns about axes near x, y or z make the trace zero and send the
            // decomposition into the branch of that axis.
            Vector3 axis(jitter(rng), jitter(rng), jitter(rng));
            (i % 4 == 1 ? axis.x : i % 4 == 2 ? axis.y : axis.z) = 1.0f;
            Quaternion::createFromAxisAngle(axis, static_cast<float>(M_PI), &rotation);
        }
        const Vector3 scale(scaleValue(rng), scaleValue(rng), scaleValue(rng));
        const Vector3 translation(value(rng), value(rng), value(rng));
        Matrix r;
        Matrix::createRotation(rotation, &r);
        ++branches[decomposeBranch(r)];

        Matrix m;
        Matrix::createTranslation(translation, &m);
        m.multiply(r);
        m.scale(scale);

        Vector3 s, t;
        Quaternion q;
        ASSERT_TRUE(m.decompose(&s, &q, &t));
        EXPECT_EQ(t.x, translation.x);
        EXPECT_EQ(t.z, translation.z);
        EXPECT_NEAR(s.x, scale.x, 1e-4f);
        EXPECT_NEAR(s.y, scale.y, 1e-4f);
        EXPECT_NEAR(s.z, scale.z, 1e-4f);
        Matrix back;
        Matrix::createRotation(q, &back);
        expectNear(back, r.m, 2e-4f);

        // GLM's decomposition agrees on scale and rotation.
        glm::vec3 gs, gt, skew;
        glm::vec4 perspective;
        glm::quat gq;
        ASSERT_TRUE(glm::decompose(toGlm(m), gs, gq, gt, skew, perspective));
        const float sign = gq.w * q.w + gq.x * q.x + gq.y * q.y + gq.z * q.z >= 0 ? 1.0f : -1.0f;
        EXPECT_NEAR(q.x, sign * gq.x, 2e-4f);
        EXPECT_NEAR(q.w, sign * gq.w, 2e-4f);
    }
    for (int branch = 0; branch < 4; ++branch) EXPECT_GT(branches[branch], 20) << "branch " << branch;
}

TEST(MatrixTest, DecomposeOfMirrorsAndDegenerateScales) {
    Matrix mirror;
    Matrix::createScale(2, 3, -4, &mirror);
    Vector3 scale;
    Quaternion rotation(1, 2, 3, 4);
    ASSERT_TRUE(mirror.decompose(&scale, &rotation, nullptr));
    EXPECT_EQ(scale.x, 2.0f);
    EXPECT_EQ(scale.y, 3.0f);
    EXPECT_EQ(scale.z, -4.0f);
    EXPECT_TRUE(rotation.isIdentity());

    Matrix flat;
    Matrix::createScale(0, 1, 1, &flat);
    Quaternion untouched(1, 2, 3, 4);
    EXPECT_FALSE(flat.decompose(&scale, &untouched, nullptr));
    EXPECT_EQ(untouched.x, 1.0f);
    EXPECT_EQ(scale.x, 0.0f);  // the scale is written before the check
    EXPECT_FALSE(flat.getRotation(&untouched));
    flat.getScale(&scale);
    EXPECT_EQ(scale.y, 1.0f);
    Vector3 translation;
    EXPECT_TRUE(flat.decompose(nullptr, nullptr, &translation));
    flat.getTranslation(nullptr);  // nothing happens
}

TEST(MatrixTest, ProjectionsAndViews) {
    Matrix unwritten = Matrix::zero();
    Matrix::createPerspective(0, 1.5f, 1, 10, &unwritten);
    Matrix::createPerspective(180, 1.5f, 1, 10, &unwritten);
    EXPECT_TRUE(testkit::sameBits(unwritten, Matrix::zero()));

    Matrix perspective;
    Matrix::createPerspective(60, 1.5f, 0.5f, 100, &perspective);
    const glm::mat4 glmPerspective = glm::perspective(glm::radians(60.0f), 1.5f, 0.5f, 100.0f);
    expectNear(perspective, glm::value_ptr(glmPerspective), 1e-5f);
    // Eye-space z = -near lands on clip depth -1, -far on +1.
    Vector4 nearPoint(0, 0, -0.5f, 1), farPoint(0, 0, -100, 1);
    perspective.transformVector(&nearPoint);
    perspective.transformVector(&farPoint);
    EXPECT_NEAR(nearPoint.z / nearPoint.w, -1.0f, 1e-5f);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, 1e-5f);

    Matrix ortho;
    Matrix::createOrthographic(2, 2, 0, 1, &ortho);
    Vector3 corner(1, 1, 0);
    ortho.transformPoint(&corner);
    EXPECT_EQ(corner.x, 1.0f);
    EXPECT_EQ(corner.y, 1.0f);
    EXPECT_EQ(corner.z, 0.0f);
    Vector3 back(0, 0, -1);
    ortho.transformPoint(&back);
    EXPECT_EQ(back.z, 1.0f);  // depth maps to [0, 1]
    Matrix offCenter;
    Matrix::createOrthographicOffCenter(-3, 5, -1, 7, 2, 20, &offCenter);
    Vector3 leftBottom(-3, -1, -2), rightTop(5, 7, -20);
    offCenter.transformPoint(&leftBottom);
    offCenter.transformPoint(&rightTop);
    EXPECT_FLOAT_EQ(leftBottom.x, -1);
    EXPECT_FLOAT_EQ(leftBottom.y, -1);
    EXPECT_FLOAT_EQ(leftBottom.z, 0);
    EXPECT_FLOAT_EQ(rightTop.x, 1);
    EXPECT_FLOAT_EQ(rightTop.y, 1);
    EXPECT_FLOAT_EQ(rightTop.z, 1);

    Matrix view;
    Matrix::createLookAt(Vector3(0, 0, 5), Vector3(), Vector3(0, 1, 0), &view);
    Matrix expectedView;
    Matrix::createTranslation(0, 0, -5, &expectedView);
    expectNear(view, expectedView.m, 0);  // equal values (-X·eye gives -0.0)

    std::mt19937 rng(6);
    std::uniform_real_distribution<float> value(-10, 10);
    for (int i = 0; i < 50; ++i) {
        const glm::vec3 eye(value(rng), value(rng), value(rng)), target(value(rng), value(rng), value(rng));
        Matrix lookAt;
        Matrix::createLookAt(eye.x, eye.y, eye.z, target.x, target.y, target.z, 0, 1, 0, &lookAt);
        expectNear(lookAt, glm::value_ptr(glm::lookAt(eye, target, glm::vec3(0, 1, 0))), 1e-4f);
    }
}

TEST(MatrixTest, BillboardAndReflection) {
    Matrix onObject;
    Matrix::createBillboard(Vector3(1, 2, 3), Vector3(1, 2, 3), Vector3(0, 1, 0), &onObject);
    Matrix translation;
    Matrix::createTranslation(1, 2, 3, &translation);
    EXPECT_TRUE(testkit::sameBits(onObject, translation));

    // Turned toward the camera: its z axis runs along the line between object and camera.
    Matrix facing;
    Matrix::createBillboard(Vector3(1, 0, 0), Vector3(1, 0, 10), Vector3(0, 1, 0), &facing);
    Vector3 zAxis;
    facing.getBackVector(&zAxis);
    EXPECT_NEAR(std::fabs(zAxis.z), 1.0f, 1e-6f);
    EXPECT_EQ(facing.m[12], 1.0f);

    // With a forward vector, the camera on the object still turns it (against that vector).
    Matrix forward;
    Matrix::createBillboard(Vector3(), Vector3(), Vector3(0, 1, 0), Vector3(1, 0, 0), &forward);
    forward.getBackVector(&zAxis);
    EXPECT_NEAR(std::fabs(zAxis.x), 1.0f, 1e-6f);

    // The reflection about y = 1 maps p to p - 2(n·p + d)n.
    Matrix reflection;
    Matrix::createReflection(Plane(Vector3(0, 1, 0), -1), &reflection);
    Vector3 point(3, 5, 2);
    reflection.transformPoint(&point);
    EXPECT_FLOAT_EQ(point.x, 3);
    EXPECT_FLOAT_EQ(point.y, -3);
    EXPECT_FLOAT_EQ(point.z, 2);
    Matrix tilted;
    const Plane plane(Vector3(1, 2, 2), 3);  // normalised to (1, 2, 2)/3, distance 1
    Matrix::createReflection(plane, &tilted);
    Vector3 p(0.5f, -1, 4);
    const float d = plane.distance(p);
    tilted.transformPoint(&p);
    EXPECT_NEAR(plane.distance(p), -d, 1e-5f);
}

TEST(MatrixTest, TransformsAndRotations) {
    Matrix m;
    Matrix::createTranslation(10, 20, 30, &m);
    m.m[3] = 0.5f;  // a bottom row that is not (0, 0, 0, 1): there is no division by w
    Vector3 point(1, 2, 3), vector(1, 2, 3);
    m.transformPoint(&point);
    m.transformVector(&vector);
    EXPECT_EQ(point.x, 11);
    EXPECT_EQ(point.z, 33);
    EXPECT_EQ(vector.x, 1);
    EXPECT_EQ(vector.z, 3);
    Vector4 homogeneous(1, 2, 3, 1);
    m.transformVector(&homogeneous);
    EXPECT_EQ(homogeneous.w, 1.5f);
    Vector3 weighted;
    m.transformVector(1, 2, 3, 2, &weighted);
    EXPECT_EQ(weighted.y, 42);

    // Right-handed: +90° about z takes x to y; about x takes y to z; about y takes z to x.
    Matrix rz, rx, ry;
    Matrix::createRotationZ(static_cast<float>(M_PI / 2), &rz);
    Matrix::createRotationX(static_cast<float>(M_PI / 2), &rx);
    Matrix::createRotationY(static_cast<float>(M_PI / 2), &ry);
    Vector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    rz.transformVector(&x);
    rx.transformVector(&y);
    ry.transformVector(&z);
    EXPECT_NEAR(x.y, 1, 1e-6f);
    EXPECT_NEAR(y.z, 1, 1e-6f);
    EXPECT_NEAR(z.x, 1, 1e-6f);

    std::mt19937 rng(8);
    std::uniform_real_distribution<float> value(-2, 2);
    for (int i = 0; i < 100; ++i) {
        const Matrix base = randomMatrix(rng);
        const Vector3 axis(value(rng), value(rng), value(rng));
        const float angle = value(rng);
        Matrix rotated;
        base.rotate(axis, angle, &rotated);
        const glm::mat4 expected = glm::rotate(toGlm(base), angle, glm::vec3(axis.x, axis.y, axis.z));
        expectNear(rotated, glm::value_ptr(expected), 1e-4f);

        const Quaternion q(axis, angle);
        Matrix fromQuaternion;
        Matrix::createRotation(q, &fromQuaternion);
        expectNear(fromQuaternion, glm::value_ptr(glm::mat4_cast(glm::quat(q.w, q.x, q.y, q.z))), 1e-5f);
        Quaternion back(fromQuaternion);
        const float sign = back.w * q.w >= 0 ? 1.0f : -1.0f;
        EXPECT_NEAR(back.x, sign * q.x, 1e-4f);

        // The inline point transform is the four-row sum with w = 1, bit for bit.
        Vector3 point, weighted;
        base.transformPoint(axis, &point);
        base.transformVector(axis.x, axis.y, axis.z, 1.0f, &weighted);
        EXPECT_EQ(std::memcmp(&point, &weighted, sizeof point), 0);

        Matrix scaled, translated;
        base.scale(axis, &scaled);
        base.translate(axis, &translated);
        expectNear(scaled, glm::value_ptr(glm::scale(toGlm(base), glm::vec3(axis.x, axis.y, axis.z))), 1e-5f);
        expectNear(translated,
                   glm::value_ptr(glm::translate(toGlm(base), glm::vec3(axis.x, axis.y, axis.z))), 1e-4f);
    }

    Matrix t = Matrix(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    t.transpose();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.m[i], static_cast<float>(i + 1));
    Vector3 up, down, right, left, forward, backward;
    t.getUpVector(&up);
    t.getDownVector(&down);
    t.getRightVector(&right);
    t.getLeftVector(&left);
    t.getForwardVector(&forward);
    t.getBackVector(&backward);
    EXPECT_EQ(up.x, 5);
    EXPECT_EQ(down.x, -5);
    EXPECT_EQ(right.z, 3);
    EXPECT_EQ(left.z, -3);
    EXPECT_EQ(backward.y, 10);
    EXPECT_EQ(forward.y, -10);
}

}  // namespace
}  // namespace gameplay
