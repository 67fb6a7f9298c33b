#include "sdk/foundation/matrix4.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <random>
#include <sstream>

#include "sdk/foundation/vector3.h"

namespace norvaso::sdk {
namespace {

// GLM stores column-major like Matrix4, so both are compared element by element.
glm::mat4 toGlm(const Matrix4& m) { return glm::make_mat4(m.get()); }

void expectNear(const Matrix4& actual, const glm::mat4& expected, float tolerance = 1e-5f) {
    const float* e = glm::value_ptr(expected);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual[i], e[i], tolerance * std::max(1.0f, std::fabs(e[i]))) << "element " << i;
    }
}

Matrix4 randomMatrix(std::mt19937& rng) {
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    float m[16];
    for (float& v : m) v = value(rng);
    return Matrix4(m);
}

TEST(Matrix4Test, ConstructionAndAccessors) {
    const Matrix4 identity;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(identity[i], (i % 5 == 0) ? 1.0f : 0.0f);

    Matrix4 m;
    m.setRow(1, 10, 11, 12, 13);
    EXPECT_EQ(m[1], 10);
    EXPECT_EQ(m[5], 11);
    EXPECT_EQ(m[9], 12);
    EXPECT_EQ(m[13], 13);
    EXPECT_EQ(m(1, 3), 13);
    m.setColumn(2, 20, 21, 22, 23);
    EXPECT_EQ(m[8], 20);
    EXPECT_EQ(m[11], 23);

    const Matrix4 ordered(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(ordered[i], static_cast<float>(i));
    EXPECT_EQ(ordered(2, 1), 6);
}

TEST(Matrix4Test, TranslateThenRotateZTurnsTheTranslation) {
    Matrix4 m;
    m.translate(1, 2, 3);
    EXPECT_EQ(m[12], 1);
    EXPECT_EQ(m[13], 2);
    EXPECT_EQ(m[14], 3);
    m.rotateZ(90);
    EXPECT_NEAR(m[12], -2, 1e-6);
    EXPECT_NEAR(m[13], 1, 1e-6);
    EXPECT_NEAR(m[14], 3, 1e-6);
}

TEST(Matrix4Test, RotateUsesTheAxisUnnormalised) {
    Matrix4 doubled;
    doubled.rotate(90, 0, 0, 2);
    Matrix4 unit;
    unit.rotateZ(90);
    EXPECT_FALSE(doubled == unit);
    // c + z^2 t with c = 0, t = 1 and z = 2 gives 4 on the diagonal.
    EXPECT_NEAR(doubled(2, 2), 4.0f, 1e-5);
}

TEST(Matrix4Test, TransformsAgreeWithGlm) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 20; ++trial) {
        const Matrix4 base = randomMatrix(rng);
        const float angle = static_cast<float>(trial) * 17.0f - 150.0f;
        glm::vec3 axis(0.3f, -0.5f, 0.8f);
        axis = glm::normalize(axis);
        const float radians = angle * kDegreesToRadians;

        Matrix4 rotated = base;
        rotated.rotate(angle, axis.x, axis.y, axis.z);
        expectNear(rotated, glm::rotate(glm::mat4(1.0f), radians, axis) * toGlm(base), 1e-4f);

        Matrix4 rx = base, ry = base, rz = base;
        rx.rotateX(angle);
        ry.rotateY(angle);
        rz.rotateZ(angle);
        expectNear(rx, glm::rotate(glm::mat4(1.0f), radians, glm::vec3(1, 0, 0)) * toGlm(base), 1e-4f);
        expectNear(ry, glm::rotate(glm::mat4(1.0f), radians, glm::vec3(0, 1, 0)) * toGlm(base), 1e-4f);
        expectNear(rz, glm::rotate(glm::mat4(1.0f), radians, glm::vec3(0, 0, 1)) * toGlm(base), 1e-4f);

        Matrix4 translated = base;
        translated.translate(1.5f, -2.0f, 0.25f);
        expectNear(translated,
                   glm::translate(glm::mat4(1.0f), glm::vec3(1.5f, -2.0f, 0.25f)) * toGlm(base));

        const Matrix4 other = randomMatrix(rng);
        expectNear(base * other, toGlm(base) * toGlm(other), 1e-4f);

        EXPECT_NEAR(base.getDeterminant(), glm::determinant(toGlm(base)),
                    1e-3f * std::max(1.0f, std::fabs(glm::determinant(toGlm(base)))));
        Matrix4 inverse = base;
        inverse.invert();
        expectNear(inverse, glm::inverse(toGlm(base)), 1e-3f);
    }
}

TEST(Matrix4Test, ProjectionsAgreeWithGlm) {
    const struct {
        float fov, aspect, near, far;
    } cases[] = {{60, 16.0f / 9.0f, 0.1f, 100}, {45, 0.75f, 1, 1000}, {90, 1, 0.01f, 10}};
    for (const auto& c : cases) {
        Matrix4 p;
        p.perspective(c.fov, c.aspect, c.near, c.far);
        expectNear(p, glm::perspective(c.fov * kDegreesToRadians, c.aspect, c.near, c.far));
        EXPECT_EQ(p.setFrustum(c.fov, c.aspect, c.near, c.far), p);
    }
    const Matrix4 unchanged;
    const Matrix4 frustum = unchanged.setFrustum(-1.0f, 2.0f, -0.5f, 1.5f, 0.5f, 50.0f);
    expectNear(frustum, glm::frustum(-1.0f, 2.0f, -0.5f, 1.5f, 0.5f, 50.0f));
    EXPECT_EQ(unchanged, Matrix4());
}

TEST(Matrix4Test, InverseEdgeCases) {
    Matrix4 nearlySingular;
    nearlySingular.scale(0.000005f, 1.0f, 1.0f);
    EXPECT_NEAR(nearlySingular.getDeterminant(), 0.000005f, 1e-9);
    nearlySingular.invert();
    EXPECT_EQ(nearlySingular, Matrix4());

    Matrix4 translation;
    translation.translate(1, 2, 3);
    translation.invert();
    EXPECT_EQ(translation[12], -1);
    EXPECT_EQ(translation[13], -2);
    EXPECT_EQ(translation[14], -3);

    EXPECT_FLOAT_EQ(Matrix4::getCofactor(1, 2, 3, 4, 5, 6, 7, 8, 10), -3.0f);
}

// Pose formulas elsewhere are checked against values rounded as the adjugate rounds, so the
// inverse must stay, float for float, each element's 3 x 3 minor expanded along its top row
// with getCofactor, over the determinant.
TEST(Matrix4Test, InverseIsTheAdjugateExpandedMinorByMinor) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 200; ++trial) {
        const Matrix4 m = randomMatrix(rng);
        float cof[4][4];
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                float minor[9];
                int k = 0;
                for (int rr = 0; rr < 4; ++rr)
                    for (int cc = 0; cc < 4; ++cc)
                        if (rr != r && cc != c) minor[k++] = m(rr, cc);
                const float det3 = Matrix4::getCofactor(minor[0], minor[1], minor[2], minor[3],
                                                        minor[4], minor[5], minor[6], minor[7],
                                                        minor[8]);
                cof[r][c] = (r + c) % 2 == 0 ? det3 : -det3;
            }
        }
        const float det = m[0] * cof[0][0] + m[4] * cof[0][1] + m[8] * cof[0][2] + m[12] * cof[0][3];
        if (std::fabs(det) <= 0.00001f) continue;
        Matrix4 expected;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) expected(r, c) = cof[c][r] * (1.0f / det);
        Matrix4 inverse = m;
        inverse.invert();
        ASSERT_EQ(expected, inverse) << "trial " << trial;
    }
}

TEST(Matrix4Test, ArithmeticOperators) {
    const Matrix4 a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const Matrix4 sum = a + a;
    const Matrix4 scaled = 2.0f * a;
    EXPECT_EQ(sum, scaled);
    EXPECT_EQ(sum - a, a);
    EXPECT_EQ(-a + a, Matrix4(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    Matrix4 product = a;
    product *= Matrix4();
    EXPECT_EQ(product, a);
    Matrix4 t = a;
    t.transpose();
    EXPECT_EQ(t(0, 1), a(1, 0));
    Matrix4 s;
    s.scale(2, 3, 4);
    EXPECT_EQ(s[0], 2);
    EXPECT_EQ(s[5], 3);
    EXPECT_EQ(s[10], 4);
    EXPECT_EQ(s[15], 1);
}

TEST(Matrix4Test, StreamOutputFormat) {
    Matrix4 m;
    m.translate(1, -2.5f, 1234.5f);
    std::ostringstream stream;
    stream << std::scientific << m;
    EXPECT_EQ(stream.str(),
              "[   1.00000    0.00000    0.00000    1.00000]\n"
              "[   0.00000    1.00000    0.00000   -2.50000]\n"
              "[   0.00000    0.00000    1.00000 1234.50000]\n"
              "[   0.00000    0.00000    0.00000    1.00000]");
    EXPECT_EQ(stream.flags() & std::ios_base::floatfield, 0);
    EXPECT_EQ(stream.precision(), 5);

    std::ostringstream vector;
    vector << Vector3(1, 2.25f, -3);
    EXPECT_EQ(vector.str(), "[   1.00000    2.25000   -3.00000]");
}

TEST(Vector3Test, Operations) {
    Vector3 tiny(0.000001f, 0, 0);
    tiny.normalize();
    EXPECT_EQ(tiny, Vector3(0, 0, 0));
    Vector3 v(3, 4, 0);
    v.normalize();
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.y, 0.8f);
    EXPECT_EQ(Vector3(1, 2, 3)[7], 3);
    EXPECT_EQ(Vector3(1, 2, 3)[1], 2);
    EXPECT_EQ(Vector3(1, 0, 0).cross(Vector3(0, 1, 0)), Vector3(0, 0, 1));
    EXPECT_EQ(Vector3(1, 2, 3).dot(Vector3(4, 5, 6)), 32);
    EXPECT_EQ(Vector3(1, 2, 3) * 2.0f, Vector3(2, 4, 6));
    EXPECT_FLOAT_EQ(Vector3(2, 3, 6).getMagnitude(), 7.0f);

    Vector3 same(1, 2, 3);
    same.apply(Matrix4());
    EXPECT_EQ(same, Vector3(1, 2, 3));

    Matrix4 projection;
    projection.perspective(90, 1, 1, 10);
    Vector3 point(1, 1, -2);
    point.apply(projection);
    const glm::vec4 clip = toGlm(projection) * glm::vec4(1, 1, -2, 1);
    EXPECT_NEAR(point.x, clip.x / clip.w, 1e-6);
    EXPECT_NEAR(point.y, clip.y / clip.w, 1e-6);
    EXPECT_NEAR(point.z, clip.z / clip.w, 1e-6);
}

}  // namespace
}  // namespace norvaso::sdk
