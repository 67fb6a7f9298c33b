#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <type_traits>

#include <glm/gtc/quaternion.hpp>

#include "engine3d/base/matrix.h"
#include "engine3d/base/quaternion.h"

namespace gameplay {
namespace {

static_assert(std::is_trivially_copyable_v<Quaternion>);

bool sameBits(const Quaternion& a, const Quaternion& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Q {
    double x, y, z, w;
};

Q toDouble(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }

// The exact spherical interpolation along the shorter arc, in double.
Q exactSlerp(Q a, Q b, double t) {
    double c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (c < 0) {
        a = {-a.x, -a.y, -a.z, -a.w};
        c = -c;
    }
    if (c > 1) c = 1;
    const double omega = std::acos(c);
    const double s = std::sin(omega);
    if (s < 1e-12) return a;
    const double wa = std::sin((1 - t) * omega) / s;
    const double wb = std::sin(t * omega) / s;
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

// Without sign folding, as squad uses it.
Q plainSlerp(Q a, Q b, double t) {
    const double c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (std::fabs(c) >= 1) return a;
    const double omega = std::acos(c);
    const double s = std::sqrt(1 - c * c);
    const double wa = std::sin((1 - t) * omega) / s;
    const double wb = std::sin(t * omega) / s;
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

double distance(const Q& a, const Q& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z) +
                     (a.w - b.w) * (a.w - b.w));
}

Quaternion randomUnit(std::mt19937& rng) {
    std::normal_distribution<float> normal;
    Quaternion q(normal(rng), normal(rng), normal(rng), normal(rng));
    q.normalize();
    return q;
}

TEST(QuaternionTest, DefaultInverseAndLerpEdges) {
    EXPECT_TRUE(sameBits(Quaternion(), Quaternion(0, 0, 0, 1)));
    EXPECT_TRUE(Quaternion::identity().isIdentity());
    EXPECT_TRUE(Quaternion::zero().isZero());

    Quaternion dst(5, 6, 7, 8);
    EXPECT_FALSE(Quaternion(0, 0, 0, 0).inverse(&dst));
    EXPECT_TRUE(sameBits(dst, Quaternion(5, 6, 7, 8)));
    EXPECT_TRUE(Quaternion(0, 0, 0, 2).inverse(&dst));
    EXPECT_TRUE(sameBits(dst, Quaternion(-0.0f, -0.0f, -0.0f, 0.5f)));
    Quaternion unit(0, 0.6f, 0, 0.8f);
    EXPECT_TRUE(unit.inverse());  // of (about) unit length: (about) the conjugate
    EXPECT_NEAR(unit.y, -0.6f, 1e-6f);
    EXPECT_NEAR(unit.w, 0.8f, 1e-6f);

    Quaternion half;
    Quaternion::lerp(Quaternion(0, 0, 0, 1), Quaternion(0, 0, 1, 0), 0.5f, &half);
    EXPECT_TRUE(sameBits(half, Quaternion(0, 0, 0.5f, 0.5f)));
    Quaternion end;
    Quaternion::lerp(Quaternion(1, 2, 3, 4), Quaternion(5, 6, 7, 8), 1.0f, &end);
    EXPECT_TRUE(sameBits(end, Quaternion(5, 6, 7, 8)));

    Vector3 axis(9, 9, 9);
    EXPECT_EQ(Quaternion().toAxisAngle(&axis), 0.0f);
    EXPECT_TRUE(axis.isZero());
    EXPECT_EQ(Quaternion().toAxisAngle(nullptr), 0.0f);
}

TEST(QuaternionTest, ProductAndAxisAngleMatchGlm) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-2, 2);
    for (int i = 0; i < 200; ++i) {
        const Quaternion a(value(rng), value(rng), value(rng), value(rng));
        const Quaternion b(value(rng), value(rng), value(rng), value(rng));
        Quaternion product;
        Quaternion::multiply(a, b, &product);
        const glm::quat expected = glm::quat(a.w, a.x, a.y, a.z) * glm::quat(b.w, b.x, b.y, b.z);
        EXPECT_NEAR(product.x, expected.x, 1e-5f);
        EXPECT_NEAR(product.y, expected.y, 1e-5f);
        EXPECT_NEAR(product.z, expected.z, 1e-5f);
        EXPECT_NEAR(product.w, expected.w, 1e-5f);

        const Vector3 axis(value(rng), value(rng), value(rng));
        const float angle = value(rng) * 3;
        const Quaternion q(axis, angle);
        const glm::quat g = glm::angleAxis(angle, glm::normalize(glm::vec3(axis.x, axis.y, axis.z)));
        EXPECT_NEAR(q.x, g.x, 1e-5f);
        EXPECT_NEAR(q.y, g.y, 1e-5f);
        EXPECT_NEAR(q.z, g.z, 1e-5f);
        EXPECT_NEAR(q.w, g.w, 1e-5f);

        // toAxisAngle gives an axis and angle that make the same quaternion again.
        Vector3 back;
        const float recovered = q.toAxisAngle(&back);
        const Quaternion again(back, recovered);
        EXPECT_NEAR(again.x, q.x, 1e-3f);
        EXPECT_NEAR(again.y, q.y, 1e-3f);
        EXPECT_NEAR(again.z, q.z, 1e-3f);
        EXPECT_NEAR(again.w, q.w, 1e-3f);
    }
    Quaternion zeroAxis;
    Quaternion::createFromAxisAngle(Vector3(), 1.0f, &zeroAxis);
    EXPECT_TRUE(sameBits(zeroAxis, Quaternion(0, 0, 0, std::cos(0.5f))));
}

TEST(QuaternionTest, FastSlerpEndsAreExactAndOppositesFoldOnto) {
    std::mt19937 rng(11);
    for (int i = 0; i < 50; ++i) {
        const Quaternion a = randomUnit(rng);
        const Quaternion b = randomUnit(rng);
        Quaternion out;
        Quaternion::slerp(a, b, 0.0f, &out);
        EXPECT_TRUE(sameBits(out, a));
        Quaternion::slerp(a, b, 1.0f, &out);
        EXPECT_TRUE(sameBits(out, b));
        Quaternion::slerp(a, a, 0.37f, &out);
        EXPECT_TRUE(sameBits(out, a));

        // q and -q are one rotation: every step is (about) -q, the weight of q1 negated.
        const Quaternion negated(-a.x, -a.y, -a.z, -a.w);
        for (float t : {0.1f, 0.5f, 0.9f}) {
            Quaternion::slerp(a, negated, t, &out);
            EXPECT_LT(distance(toDouble(out), toDouble(negated)), 1e-3) << t;
        }
    }
    float x = 1, y = 2, z = 3, w = 4;
    Quaternion::slerp(x, y, z, w, 5, 6, 7, 8, 0.0f, &x, &y, &z, &w);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(w, 4.0f);
}

TEST(QuaternionTest, FastSlerpStaysNearTheExactOne) {
    // A sweep of random unit pairs (both arcs) and t; the measured worst case is recorded so
    // that a change of the approximation shows.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0, 1);
    double worst = 0;
    for (int i = 0; i < 4000; ++i) {
        const Quaternion a = randomUnit(rng);
        const Quaternion b = randomUnit(rng);
        const float t = unit(rng);
        Quaternion fast;
        Quaternion::slerp(a, b, t, &fast);
        worst = std::max(worst, distance(toDouble(fast), exactSlerp(toDouble(a), toDouble(b), t)));
    }
    EXPECT_LT(worst, 5e-5);  // measured: 7e-6
    RecordProperty("worst_distance", std::to_string(worst));
}

// Four floats equal bit for bit, any NaN matching any NaN: which NaN an operation on two NaNs
// passes on depends on the operand order the compiler picked.
bool sameFloats(const float* a, const float* b) {
    for (int c = 0; c < 4; ++c) {
        if (std::memcmp(&a[c], &b[c], sizeof(float)) != 0 && !(std::isnan(a[c]) && std::isnan(b[c]))) {
            return false;
        }
    }
    return true;
}

TEST(QuaternionTest, FastSlerpOnArraysEqualsTheLooseFormBitForBit) {
    // The array form has a vector path of its own: unit and raw pairs, equal, negated and
    // signed-zero pairs, NaN, t at and past the ends; and a destination that is an input. The
    // plain arithmetic that builds without SSE2 must give the same bits as the register form.
    std::mt19937 rng(5);
    std::normal_distribution<float> normal;
    std::uniform_real_distribution<float> time(-0.5f, 1.5f);
    for (int i = 0; i < 20000; ++i) {
        float a[4] = {normal(rng), normal(rng), normal(rng), normal(rng)};
        float b[4] = {normal(rng), normal(rng), normal(rng), normal(rng)};
        if (i % 2 == 0) {
            for (float* q : {a, b}) {
                const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
                for (int c = 0; c < 4; ++c) q[c] /= n;
            }
        }
        if (i % 7 == 0) std::memcpy(b, a, sizeof a);
        if (i % 11 == 0) for (int c = 0; c < 4; ++c) b[c] = -a[c];
        if (i % 13 == 0) {
            a[i % 4] = 0.0f;
            b[i % 4] = -0.0f;
        }
        if (i % 997 == 0) a[1] = std::nanf("");
        const float t = i % 17 == 0 ? static_cast<float>(i % 2) : time(rng);
        float loose[4];
        Quaternion::slerp(a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3], t, &loose[0], &loose[1],
                          &loose[2], &loose[3]);
        float array[4];
        Quaternion::slerp(a, b, t, array);
        ASSERT_TRUE(sameFloats(loose, array)) << i;
        const bool settled = t == 0.0f || t == 1.0f || (a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3]);
        if (!settled) {
            float plain[4];
            quaternion_detail::slerpBlendPlain(a, b, t, plain);
            ASSERT_TRUE(sameFloats(loose, plain)) << i;
        }
        Quaternion::slerp(a, b, t, b);
        ASSERT_TRUE(sameFloats(loose, b)) << i;
    }
}

TEST(QuaternionTest, SquadFollowsItsFormula) {
    const Quaternion q(0.3f, -0.1f, 0.5f, 0.8f);
    Quaternion out(9, 9, 9, 9);
    Quaternion::slerpForSquad(q, q, 0.4f, &out);  // |q·q| rounds to >= 1
    Quaternion unit = q;
    unit.normalize();
    Quaternion::slerpForSquad(unit, unit, 0.4f, &out);
    EXPECT_TRUE(sameBits(out, unit));

    std::mt19937 rng(5);
    for (int i = 0; i < 100; ++i) {
        const Quaternion q1 = randomUnit(rng), q2 = randomUnit(rng), s1 = randomUnit(rng), s2 = randomUnit(rng);
        const float t = 0.01f * static_cast<float>(i);
        Quaternion result;
        Quaternion::squad(q1, q2, s1, s2, t, &result);
        const Q a = plainSlerp(toDouble(q1), toDouble(q2), t);
        const Q b = plainSlerp(toDouble(s1), toDouble(s2), t);
        const Q expected = plainSlerp(a, b, 2.0 * t * (1.0 - t));
        EXPECT_LT(distance(toDouble(result), expected), 2e-4) << i;
    }
}

}  // namespace
}  // namespace gameplay
