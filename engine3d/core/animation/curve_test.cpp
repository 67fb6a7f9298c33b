#include "engine3d/core/animation/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine3d/base/quaternion.h"

namespace gameplay {
namespace {

const char* const kFamilies[] = {"QUADRATIC", "CUBIC",    "QUARTIC", "QUINTIC",   "SINE",
                                 "EXPONENTIAL", "CIRCULAR", "ELASTIC", "OVERSHOOT", "BOUNCE"};

unsigned int easingType(unsigned int family, unsigned int variant) {
    return Curve::QUADRATIC_IN + 4 * family + variant;
}

// A curve owned by the test.
struct CurveHandle {
    CurveHandle(unsigned int points, unsigned int components)
        : curve(Curve::create(points, components)) {}
    ~CurveHandle() { curve->release(); }
    Curve* operator->() const { return curve; }
    Curve* curve;
};

// One scalar curve over keys at the given times and values, every point of one type.
CurveHandle makeScalarCurve(const std::vector<float>& times, const std::vector<float>& values,
                            unsigned int type) {
    CurveHandle c(static_cast<unsigned int>(times.size()), 1);
    for (unsigned int i = 0; i < times.size(); ++i) {
        c->setPoint(i, times[i], &values[i], static_cast<Curve::InterpolationType>(type));
    }
    return c;
}

float evaluateScalar(const Curve* curve, float time) {
    float v = -12345.0f;
    curve->evaluate(time, &v);
    return v;
}

TEST(CurveEasing, LandmarksOfEveryFamilyAndVariant) {
    for (unsigned int family = 0; family < 10; ++family) {
        for (unsigned int variant = 0; variant < 4; ++variant) {
            SCOPED_TRACE(std::string(kFamilies[family]) + " variant " + std::to_string(variant));
            const unsigned int type = easingType(family, variant);
            EXPECT_NEAR(Curve::ease(type, 0.0f), 0.0f, 1e-5f);
            EXPECT_NEAR(Curve::ease(type, 1.0f), 1.0f, 1e-5f);
            if (variant >= 2) {
                EXPECT_NEAR(Curve::ease(type, 0.5f), 0.5f, 3e-5f);
            }
        }
    }
    EXPECT_EQ(Curve::ease(Curve::QUADRATIC_IN_OUT, 0.5f), 0.5f);
    EXPECT_EQ(Curve::ease(Curve::BOUNCE_OUT, 1.0f), 1.0f);
    EXPECT_EQ(Curve::ease(Curve::ELASTIC_OUT, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(Curve::ease(Curve::QUADRATIC_IN, 0.25f), 0.0625f);
    EXPECT_FLOAT_EQ(Curve::ease(Curve::CUBIC_OUT, 0.5f), 0.875f);
}

TEST(CurveEasing, OutMirrorsInForEveryFamily) {
    for (unsigned int family = 0; family < 10; ++family) {
        SCOPED_TRACE(kFamilies[family]);
        for (int i = 0; i <= 40; ++i) {
            const float s = static_cast<float>(i) / 40.0f;
            EXPECT_NEAR(Curve::ease(easingType(family, 1), s),
                        1.0f - Curve::ease(easingType(family, 0), 1.0f - s), 2e-5f)
                << "s = " << s;
        }
    }
}

TEST(CurveEasing, InOutAndOutInComposeInAndOut) {
    // Elastic and overshoot have their own constants for the composed forms.
    for (unsigned int family : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 9u}) {
        SCOPED_TRACE(kFamilies[family]);
        const unsigned int in = easingType(family, 0);
        const unsigned int out = easingType(family, 1);
        for (int i = 1; i < 40; ++i) {
            const float s = static_cast<float>(i) / 40.0f;
            const float inOut = s < 0.5f ? Curve::ease(in, 2 * s) / 2
                                         : (1 + Curve::ease(out, 2 * s - 1)) / 2;
            const float outIn = s < 0.5f ? Curve::ease(out, 2 * s) / 2
                                         : (1 + Curve::ease(in, 2 * s - 1)) / 2;
            // The exponential forms apply the rule without IN's value at 0 and OUT's at 1.
            if (family == 5 && s == 0.5f) continue;
            EXPECT_NEAR(Curve::ease(easingType(family, 2), s), inOut, 2e-5f) << "s = " << s;
            EXPECT_NEAR(Curve::ease(easingType(family, 3), s), outIn, 2e-5f) << "s = " << s;
        }
    }
}

TEST(CurveEasing, ExpandedBounceOutInFollowsTheOutInRule) {
    for (int i = 0; i <= 1000; ++i) {
        const float s = static_cast<float>(i) / 1000.0f;
        const float rule = s < 0.5f ? Curve::ease(Curve::BOUNCE_OUT, 2 * s) / 2
                                    : (1 + Curve::ease(Curve::BOUNCE_IN, 2 * s - 1)) / 2;
        EXPECT_NEAR(Curve::ease(Curve::BOUNCE_OUT_IN, s), rule, 1e-5f) << "s = " << s;
    }
}

TEST(CurveEasing, ExponentialComposedFormsKeepTheirEnds) {
    EXPECT_EQ(Curve::ease(Curve::EXPONENTIAL_IN_OUT, 0.0f), 0.0f);
    EXPECT_EQ(Curve::ease(Curve::EXPONENTIAL_OUT_IN, 1.0f), 1.0f);
    // Without IN's rule at 0, the first half starts at exp(-10) / 2 and OUT_IN's second half
    // at 1/2 + exp(-10) / 2.
    EXPECT_NEAR(Curve::ease(Curve::EXPONENTIAL_IN_OUT, 1e-7f), std::exp(-10.0f) / 2, 1e-6f);
    EXPECT_FLOAT_EQ(Curve::ease(Curve::EXPONENTIAL_OUT_IN, 0.5f), 0.5f + std::exp(-10.0f) / 2);
}

TEST(CurveInterpolation, KindsThatMustReproduceALine) {
    // Keys on y = 2 + 3 t at equally spaced times.
    const std::vector<float> times = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    std::vector<float> values;
    for (float t : times) values.push_back(2.0f + 3.0f * t);
    auto line = [](float t) { return 2.0f + 3.0f * t; };

    CurveHandle smooth = makeScalarCurve(times, values, Curve::SMOOTH);
    CurveHandle bezier(5, 1);
    for (unsigned int i = 0; i < 5; ++i) {
        // Control points at the thirds of each segment.
        const float in = values[i] - 3.0f * 0.25f / 3.0f;
        const float out = values[i] + 3.0f * 0.25f / 3.0f;
        bezier->setPoint(i, times[i], &values[i], Curve::BEZIER, &in, &out);
    }
    CurveHandle bspline = makeScalarCurve(times, values, Curve::BSPLINE);
    for (int i = 0; i <= 100; ++i) {
        const float t = static_cast<float>(i) / 100.0f;
        EXPECT_NEAR(evaluateScalar(smooth.curve, t), line(t), 1e-5f) << "smooth t = " << t;
        EXPECT_NEAR(evaluateScalar(bezier.curve, t), line(t), 1e-5f) << "bezier t = " << t;
        // The B-spline reproduces the line where both neighbours exist (inner segments).
        if (t >= 0.25f && t <= 0.75f) {
            EXPECT_NEAR(evaluateScalar(bspline.curve, t), line(t), 1e-5f) << "bspline t = " << t;
        }
    }
}

TEST(CurveInterpolation, HermiteWithZeroTangentsIsFlat) {
    const float zero = 0.0f;
    const float values[] = {1.0f, 4.0f, -2.0f};
    const float times[] = {0.0f, 0.4f, 1.0f};
    CurveHandle hermite(3, 1);
    CurveHandle flat(3, 1);
    for (unsigned int i = 0; i < 3; ++i) {
        hermite->setPoint(i, times[i], &values[i], Curve::HERMITE, &zero, &zero);
        flat->setPoint(i, times[i], &values[i], Curve::FLAT);
    }
    for (int i = 0; i <= 50; ++i) {
        const float t = static_cast<float>(i) / 50.0f;
        EXPECT_FLOAT_EQ(evaluateScalar(hermite.curve, t), evaluateScalar(flat.curve, t));
    }
}

TEST(CurveInterpolation, EdgeCasesOfTheTimeline) {
    // One point: that value at any time.
    CurveHandle single = makeScalarCurve({0.3f}, {7.0f}, Curve::BEZIER);
    for (float t : {-1.0f, 0.0f, 0.5f, 2.0f}) EXPECT_EQ(evaluateScalar(single.curve, t), 7.0f);

    // Beyond the last point with no loop blend: the last value.
    CurveHandle line = makeScalarCurve({0.0f, 0.5f, 1.0f}, {0.0f, 10.0f, 30.0f}, Curve::LINEAR);
    EXPECT_EQ(evaluateScalar(line.curve, 1.5f), 30.0f);
    EXPECT_EQ(evaluateScalar(line.curve, -0.5f), 0.0f);
    EXPECT_FLOAT_EQ(evaluateScalar(line.curve, 0.75f), 20.0f);

    // Exactly on a point: its value, although the Bezier controls would pull it elsewhere.
    CurveHandle bezier(3, 1);
    const float v[] = {0.0f, 10.0f, 30.0f};
    const float wild = 1000.0f;
    for (unsigned int i = 0; i < 3; ++i) {
        bezier->setPoint(i, 0.5f * static_cast<float>(i), &v[i], Curve::BEZIER, &wild, &wild);
    }
    EXPECT_EQ(evaluateScalar(bezier.curve, 0.5f), 10.0f);

    // A step holds until the next point's time.
    CurveHandle step = makeScalarCurve({0.0f, 0.5f, 1.0f}, {1.0f, 2.0f, 3.0f}, Curve::STEP);
    EXPECT_EQ(evaluateScalar(step.curve, 0.49f), 1.0f);
    EXPECT_EQ(evaluateScalar(step.curve, 0.5f), 2.0f);
    EXPECT_EQ(evaluateScalar(step.curve, 0.99f), 2.0f);
}

TEST(CurveInterpolation, SegmentSearchAtKeyTimesAndRepeatedTimes) {
    // Two keys at 0.25: the later one starts the next segment.
    CurveHandle c = makeScalarCurve({0.0f, 0.25f, 0.25f, 1.0f}, {0.0f, 1.0f, 5.0f, 9.0f},
                                    Curve::LINEAR);
    EXPECT_FLOAT_EQ(evaluateScalar(c.curve, 0.125f), 0.5f);
    EXPECT_EQ(evaluateScalar(c.curve, 0.25f), 5.0f);
    EXPECT_FLOAT_EQ(evaluateScalar(c.curve, 0.625f), 7.0f);
    for (int i = 0; i <= 100; ++i) {
        const float v = evaluateScalar(c.curve, static_cast<float>(i) / 100.0f);
        EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(CurveInterpolation, EditsAfterEvaluationAreFollowed) {
    // Straight segments through (0, 0), (0.5, 10), (1, 30), evaluated between the edits.
    CurveHandle c = makeScalarCurve({0.0f, 0.5f, 1.0f}, {0.0f, 10.0f, 30.0f}, Curve::LINEAR);
    EXPECT_FLOAT_EQ(evaluateScalar(c.curve, 0.75f), 20.0f);

    // The middle key's kind becomes a step, then straight again.
    c->setTangent(1, Curve::STEP, nullptr, nullptr);
    EXPECT_EQ(evaluateScalar(c.curve, 0.75f), 10.0f);
    c->setTangent(1, Curve::LINEAR, nullptr, nullptr);
    EXPECT_FLOAT_EQ(evaluateScalar(c.curve, 0.75f), 20.0f);

    // The last key's kind never applies.
    c->setTangent(2, Curve::STEP, nullptr, nullptr);
    EXPECT_FLOAT_EQ(evaluateScalar(c.curve, 0.75f), 20.0f);

    // The middle key moved past the last and back: out of order the bisection lands on the
    // segment from (0, 0) to (1.5, 10); in order the segments are straight again.
    c->setPoint(1, 1.5f, nullptr, Curve::LINEAR);
    EXPECT_FLOAT_EQ(evaluateScalar(c.curve, 0.75f), 5.0f);
    c->setPoint(1, 0.25f, nullptr, Curve::LINEAR);
    EXPECT_FLOAT_EQ(evaluateScalar(c.curve, 0.75f), 10.0f + 20.0f * (0.5f / 0.75f));

    // Keys written last to first, as a reader may: the finished curve is straight.
    CurveHandle reversed(4, 1);
    for (unsigned int i = 4; i-- > 0;) {
        const float value = 2.0f * static_cast<float>(i);
        reversed->setPoint(i, static_cast<float>(i) / 3.0f, &value, Curve::LINEAR);
    }
    for (float t : {0.1f, 0.4f, 0.9f}) EXPECT_NEAR(evaluateScalar(reversed.curve, t), 6.0f * t, 1e-5f);
}

TEST(CurveInterpolation, NamesAndUnknownTypes) {
    EXPECT_EQ(Curve::getInterpolationType("BEZIER"), 0);
    EXPECT_EQ(Curve::getInterpolationType("LINEAR"), 4);
    EXPECT_EQ(Curve::getInterpolationType("BOUNCE_OUT_IN"), 46);
    EXPECT_EQ(Curve::getInterpolationType("linear"), -1);
    EXPECT_EQ(Curve::getInterpolationType("WOBBLE"), -1);
    EXPECT_EQ(Curve::getInterpolationType(nullptr), -1);

    // A stored type of 47 (or any larger, -1 included) interpolates linearly.
    for (unsigned int type : {47u, 1000u, 0xFFFFFFFFu}) {
        CurveHandle c = makeScalarCurve({0.0f, 1.0f}, {2.0f, 6.0f}, type);
        EXPECT_FLOAT_EQ(evaluateScalar(c.curve, 0.25f), 3.0f);
    }
}

TEST(CurveInterpolation, ComponentsEqualAtBothEndsAreCopied) {
    // Component 0 equal at both ends: a Bezier would move it through its controls.
    CurveHandle c(2, 2);
    const float a[] = {3.0f, 0.0f};
    const float b[] = {3.0f, 1.0f};
    const float wild[] = {100.0f, 0.0f};
    c->setPoint(0, 0.0f, a, Curve::BEZIER, wild, wild);
    c->setPoint(1, 1.0f, b, Curve::BEZIER, wild, wild);
    float out[2];
    c->evaluate(0.5f, out);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_NE(out[1], 0.0f);
}

glm::quat toGlm(const float* q) {
    return glm::quat(q[3], q[0], q[1], q[2]);
}

TEST(CurveQuaternion, LinearBlockFollowsGlmSlerp) {
    // A scalar before the block, a quaternion at offset 1.
    CurveHandle c(2, 5);
    const glm::quat qa = glm::angleAxis(0.3f, glm::normalize(glm::vec3(1, 2, 3)));
    const glm::quat qb = glm::angleAxis(2.1f, glm::normalize(glm::vec3(-1, 0.5f, 0.2f)));
    const float a[] = {0.0f, qa.x, qa.y, qa.z, qa.w};
    const float b[] = {10.0f, qb.x, qb.y, qb.z, qb.w};
    c->setQuaternionOffset(1);
    c->setPoint(0, 0.0f, a, Curve::LINEAR);
    c->setPoint(1, 1.0f, b, Curve::LINEAR);
    for (int i = 0; i <= 20; ++i) {
        const float t = static_cast<float>(i) / 20.0f;
        float out[5];
        c->evaluate(t, out);
        const glm::quat expected = glm::slerp(qa, qb, t);
        const glm::quat actual = toGlm(out + 1);
        EXPECT_NEAR(std::fabs(glm::dot(expected, actual)), 1.0f, 2e-5f) << "t = " << t;
        EXPECT_NEAR(out[0], 10.0f * t, 1e-5f);
    }
}

TEST(CurveQuaternion, NegativeParameterSwapsTheEnds) {
    // Bezier controls of the block's first component drive the parameter below zero.
    CurveHandle c(2, 4);
    const float a[] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float s = std::sqrt(0.5f);
    const float b[] = {0.0f, 0.0f, s, s};
    const float negative[] = {-3.0f, 0.0f, 0.0f, 0.0f};
    c->setQuaternionOffset(0);
    c->setPoint(0, 0.0f, a, Curve::BEZIER, negative, negative);
    c->setPoint(1, 1.0f, b, Curve::BEZIER, negative, negative);
    const float u = 0.5f;
    // p = (1-u)^3 * 0 + 3u(1-u)^2 * (-3) + 3u^2(1-u) * (-3) + u^3 * 1
    const float p = 3 * u * (1 - u) * (1 - u) * -3.0f + 3 * u * u * (1 - u) * -3.0f + u * u * u;
    ASSERT_LT(p, 0.0f);
    float out[4];
    c->evaluate(u, out);
    Quaternion expected;
    Quaternion::slerp(Quaternion(b), Quaternion(a), p, &expected);
    EXPECT_NEAR(out[0], expected.x, 1e-6f);
    EXPECT_NEAR(out[2], expected.z, 1e-6f);
    EXPECT_NEAR(out[3], expected.w, 1e-6f);
}

TEST(CurveInterpolation, HostileKeyOrderStaysFinite) {
    // Keys out of order, as a malformed file could give them: no read outside the points.
    CurveHandle c = makeScalarCurve({0.0f, 0.9f, 0.2f, 0.2f, 1.0f}, {0, 1, 2, 3, 4},
                                    Curve::SMOOTH);
    for (int i = -10; i <= 110; ++i) {
        float v;
        c->evaluate(static_cast<float>(i) / 100.0f, 0.1f, 0.95f, 0.0f, &v);
        c->evaluate(static_cast<float>(i) / 100.0f, 0.0f, 1.0f, 0.3f, &v);
    }
    float v = 0.0f;
    c->evaluate(std::nanf(""), &v);
}

}  // namespace
}  // namespace gameplay
