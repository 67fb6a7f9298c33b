#include "scene/animation_geo/easing/easing_curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>
#include <map>
#include <string>

namespace norvaso::sdk_core {
namespace {

// The curves written out again in double precision, from their closed forms, as the oracle.
// The parameters are those the curve is made with (amplitude a, period p, overshoot s).
struct Params {
    double a = 1.0, p = 0.3, s = 1.70158;
};
using Closed = std::function<double(double, const Params&)>;

const double pi = 3.14159265358979323846;

double quadIn(double t) { return t * t; }
double quadOut(double t) { return -t * (t - 2); }
double cubicIn(double t) { return t * t * t; }
double cubicOut(double t) { return std::pow(t - 1, 3) + 1; }
double quartIn(double t) { return std::pow(t, 4); }
double quartOut(double t) { return -(std::pow(t - 1, 4) - 1); }
double quintIn(double t) { return std::pow(t, 5); }
double quintOut(double t) { return std::pow(t - 1, 5) + 1; }
double sineIn(double t) { return t == 1 ? 1 : 1 - std::cos(t * pi / 2); }
double sineOut(double t) { return std::sin(t * pi / 2); }
double expoIn(double t) { return t == 0 || t == 1 ? t : std::pow(2, 10 * (t - 1)) - 0.001; }
double expoOut(double t) { return t == 1 ? 1 : 1.001 * (1 - std::pow(2, -10 * t)); }
double circIn(double t) { return 1 - std::sqrt(1 - t * t); }
double circOut(double t) { return std::sqrt(1 - (t - 1) * (t - 1)); }

void elastic(double limit, double& a, double p, double& s) {
    if (a < limit) {
        a = limit;
        s = p / 4;
    } else {
        s = p / (2 * pi) * std::asin(limit / a);
    }
}
double elasticIn(double t, Params q) {
    if (t == 0 || t == 1) return t;
    double s;
    elastic(1, q.a, q.p, s);
    return -q.a * std::pow(2, 10 * (t - 1)) * std::sin((t - 1 - s) * 2 * pi / q.p);
}
double elasticOut(double t, Params q) {
    if (t == 0 || t == 1) return t;
    double s;
    elastic(1, q.a, q.p, s);
    return q.a * std::pow(2, -10 * t) * std::sin((t - s) * 2 * pi / q.p) + 1;
}
double backIn(double t, double s) { return t * t * ((s + 1) * t - s); }
double backOut(double t, double s) {
    const double u = t - 1;
    return u * u * ((s + 1) * u + s) + 1;
}
double bounce(double t, double c, double a) {
    if (t == 1) return c;
    if (t < 4.0 / 11) return c * 7.5625 * t * t;
    if (t < 8.0 / 11) return a * (7.5625 * std::pow(t - 6.0 / 11, 2) - 0.25) + c;
    if (t < 10.0 / 11) return a * (7.5625 * std::pow(t - 9.0 / 11, 2) - 0.0625) + c;
    return a * (7.5625 * std::pow(t - 21.0 / 22, 2) - 0.015625) + c;
}
template <class Out, class In>
double outIn(double t, Out out, In in) {
    return t < 0.5 ? out(2 * t) / 2 : in(2 * t - 1) / 2 + 0.5;
}

const std::map<std::string, Closed>& closedForms() {
    static const std::map<std::string, Closed> forms = {
        {"easeInQuad", [](double t, const Params&) { return quadIn(t); }},
        {"easeOutQuad", [](double t, const Params&) { return quadOut(t); }},
        {"easeInOutQuad", [](double t, const Params&) { return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t); }},
        {"easeOutInQuad", [](double t, const Params&) { return outIn(t, quadOut, quadIn); }},
        {"easeInCubic", [](double t, const Params&) { return cubicIn(t); }},
        {"easeOutCubic", [](double t, const Params&) { return cubicOut(t); }},
        {"easeInOutCubic", [](double t, const Params&) { return t < 0.5 ? 4 * t * t * t : 1 - 4 * std::pow(1 - t, 3); }},
        {"easeOutInCubic", [](double t, const Params&) { return outIn(t, cubicOut, cubicIn); }},
        {"easeInQuat", [](double t, const Params&) { return quartIn(t); }},
        {"easeOutQuat", [](double t, const Params&) { return quartOut(t); }},
        {"easeInOutQuat", [](double t, const Params&) { return t < 0.5 ? 8 * std::pow(t, 4) : 1 - 8 * std::pow(1 - t, 4); }},
        {"easeOutInQuat", [](double t, const Params&) { return outIn(t, quartOut, quartIn); }},
        {"easeInQuint", [](double t, const Params&) { return quintIn(t); }},
        {"easeOutQuint", [](double t, const Params&) { return quintOut(t); }},
        {"easeInOutQuint", [](double t, const Params&) { return t < 0.5 ? 16 * std::pow(t, 5) : 1 - 16 * std::pow(1 - t, 5); }},
        {"easeOutInQuint", [](double t, const Params&) { return outIn(t, quintOut, quintIn); }},
        {"easeInSine", [](double t, const Params&) { return sineIn(t); }},
        {"easeOutSine", [](double t, const Params&) { return sineOut(t); }},
        {"easeInOutSine", [](double t, const Params&) { return (1 - std::cos(pi * t)) / 2; }},
        {"easeOutInSine", [](double t, const Params&) { return outIn(t, sineOut, sineIn); }},
        {"easeInExpo", [](double t, const Params&) { return expoIn(t); }},
        {"easeOutExpo", [](double t, const Params&) { return expoOut(t); }},
        {"easeInOutExpo",
         [](double t, const Params&) {
             if (t == 0 || t == 1) return t;
             return t < 0.5 ? 0.5 * std::pow(2, 10 * (2 * t - 1)) - 0.0005
                            : 0.5 * 1.0005 * (2 - std::pow(2, -10 * (2 * t - 1)));
         }},
        {"easeOutInExpo", [](double t, const Params&) { return outIn(t, expoOut, expoIn); }},
        {"easeInCirc", [](double t, const Params&) { return circIn(t); }},
        {"easeOutCirc", [](double t, const Params&) { return circOut(t); }},
        {"easeInOutCirc",
         [](double t, const Params&) {
             return t < 0.5 ? (1 - std::sqrt(1 - 4 * t * t)) / 2 : (std::sqrt(1 - std::pow(2 * t - 2, 2)) + 1) / 2;
         }},
        {"easeOutInCirc", [](double t, const Params&) { return outIn(t, circOut, circIn); }},
        {"easeInElastic", [](double t, const Params& q) { return elasticIn(t, q); }},
        {"easeOutElastic", [](double t, const Params& q) { return elasticOut(t, q); }},
        {"easeInOutElastic",
         [](double t, const Params& q) {
             if (t == 0) return 0.0;
             if (t == 1) return 1.0;
             Params r = q;
             double s;
             elastic(1, r.a, r.p, s);
             const double v = 2 * t - 1;
             return v < 0 ? -0.5 * r.a * std::pow(2, 10 * v) * std::sin((v - s) * 2 * pi / r.p)
                          : 0.5 * r.a * std::pow(2, -10 * v) * std::sin((v - s) * 2 * pi / r.p) + 1;
         }},
        {"easeOutInElastic",
         [](double t, const Params& q) {
             Params r = q;
             double s;
             elastic(0.5, r.a, r.p, s);
             if (t < 0.5) {
                 const double u = 2 * t;
                 if (u == 0) return 0.0;
                 return r.a * std::pow(2, -10 * u) * std::sin((u - s) * 2 * pi / r.p) + 0.5;
             }
             const double u = 2 * t - 1;
             if (u == 0) return 0.5;
             if (u == 1) return 1.0;
             return -r.a * std::pow(2, 10 * (u - 1)) * std::sin((u - 1 - s) * 2 * pi / r.p) + 0.5;
         }},
        {"easeInBack", [](double t, const Params& q) { return backIn(t, q.s); }},
        {"easeOutBack", [](double t, const Params& q) { return backOut(t, q.s); }},
        {"easeInOutBack",
         [](double t, const Params& q) {
             const double s = 1.525 * q.s, u = 2 * t;
             return u < 1 ? 0.5 * u * u * ((s + 1) * u - s)
                          : 0.5 * ((u - 2) * (u - 2) * ((s + 1) * (u - 2) + s) + 2);
         }},
        {"easeOutInBack",
         [](double t, const Params& q) {
             return outIn(t, [&](double x) { return backOut(x, q.s); }, [&](double x) { return backIn(x, q.s); });
         }},
        {"easeInBounce", [](double t, const Params& q) { return 1 - bounce(1 - t, 1, q.a); }},
        {"easeOutBounce", [](double t, const Params& q) { return bounce(t, 1, q.a); }},
        {"easeInOutBounce",
         [](double t, const Params& q) {
             if (t == 1) return 1.0;
             return t < 0.5 ? (1 - bounce(1 - 2 * t, 1, q.a)) / 2 : bounce(2 * t - 1, 1, q.a) / 2 + 0.5;
         }},
        {"easeOutInBounce",
         [](double t, const Params& q) { return t < 0.5 ? bounce(2 * t, 0.5, q.a) : 1 - bounce(2 - 2 * t, 0.5, q.a); }},
        {"linear", [](double t, const Params&) { return t; }},
        {"easeInCurve",
         [](double t, const Params&) {
             const double w = std::min(std::max(1.3 - 2 * t, 0.0), 1.0);
             return w * (std::sin(t * pi - pi / 2) / 2 + 0.5) + (1 - w) * t;
         }},
        {"easeOutCurve",
         [](double t, const Params&) {
             const double w = std::min(std::max(1.3 - 2 * (1 - t), 0.0), 1.0);
             return w * (std::sin(t * pi - pi / 2) / 2 + 0.5) + (1 - w) * t;
         }},
        {"easeSinCurve", [](double t, const Params&) { return (std::sin(2 * pi * t - pi / 2) + 1) / 2; }},
        {"easeCosineCurve", [](double t, const Params&) { return (std::cos(2 * pi * t - pi / 2) + 1) / 2; }},
    };
    return forms;
}

// Float arithmetic against the double forms: the largest gaps are the elastic curves' steep
// sine near the ends.
constexpr double kTolerance = 2e-5;

std::unique_ptr<EasingCurve> curve(const std::string& text) { return makeEasingCurve(text); }

TEST(EasingCurveTest, EveryCurveFollowsItsClosedFormAndEndsAtZeroAndOne) {
    size_t count = 0;
    const std::string* names = easingCurveNames(count);
    ASSERT_EQ(count, 45u);
    ASSERT_EQ(closedForms().size(), 45u);
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = names[i];
        SCOPED_TRACE(name);
        ASSERT_EQ(closedForms().count(name), 1u);
        const Closed& form = closedForms().at(name);
        std::unique_ptr<EasingCurve> c = curve(R"({"type":")" + name + R"("})");
        ASSERT_NE(c, nullptr);
        for (int step = 0; step <= 10; ++step) {
            const float t = static_cast<float>(step) / 10.0f;
            EXPECT_NEAR(c->apply(t), form(t, Params()), kTolerance) << "t = " << t;
        }
        if (name != "easeSinCurve" && name != "easeCosineCurve") {
            EXPECT_NEAR(c->apply(0.0f), 0.0f, 1e-6f);
            EXPECT_NEAR(c->apply(1.0f), 1.0f, 1e-6f);
        }
    }
    // The two full-period curves end where they start.
    EXPECT_NEAR(curve(R"({"type":"easeSinCurve"})")->apply(1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(curve(R"({"type":"easeCosineCurve"})")->apply(0.0f), 0.5f, 1e-6f);
    EXPECT_NEAR(curve(R"({"type":"easeCosineCurve"})")->apply(1.0f), 0.5f, 1e-6f);
    EXPECT_NEAR(curve(R"({"type":"easeOutInQuat"})")->apply(0.6f), 0.5008f, 1e-6f);
    EXPECT_NEAR(curve(R"({"type":"easeInOutQuint"})")->apply(0.25f), 0.015625f, 1e-7f);
}

TEST(EasingCurveTest, ParametersActOnTheirFamilyOnly) {
    const std::string elastic[] = {"easeInElastic", "easeOutElastic", "easeInOutElastic"};
    for (const std::string& name : elastic) {
        SCOPED_TRACE(name);
        auto weak = curve(R"({"type":")" + name + R"(","amplitude":0.7})");
        auto plain = curve(R"({"type":")" + name + R"("})");
        for (float t = 0.05f; t < 1.0f; t += 0.1f) EXPECT_EQ(weak->apply(t), plain->apply(t)) << t;
    }
    // The out-in form swings with half the amplitude: 0.7 stays 0.7.
    auto outIn = curve(R"({"type":"easeOutInElastic","amplitude":0.7,"period":0.45})");
    Params q;
    q.a = 0.7;
    q.p = 0.45;
    for (float t = 0.05f; t < 1.0f; t += 0.1f) {
        EXPECT_NEAR(outIn->apply(t), closedForms().at("easeOutInElastic")(t, q), kTolerance) << t;
    }
    EXPECT_NE(outIn->apply(0.15f), curve(R"({"type":"easeOutInElastic","period":0.45})")->apply(0.15f));

    // Overshoot 0 makes the back In curve the cubic one.
    auto flat = curve(R"({"type":"easeInBack","overshoot":0})");
    auto cubic = curve(R"({"type":"easeInCubic"})");
    for (float t = 0.0f; t <= 1.0f; t += 0.1f) EXPECT_FLOAT_EQ(flat->apply(t), cubic->apply(t)) << t;

    // Bounce amplitude 0.5: the first arc as before, the dips below 1 half as deep.
    auto half = curve(R"({"type":"easeOutBounce","amplitude":0.5})");
    auto full = curve(R"({"type":"easeOutBounce"})");
    for (float t : {0.1f, 0.2f, 0.3f}) EXPECT_EQ(half->apply(t), full->apply(t)) << t;
    for (float t : {0.5f, 0.75f, 0.8f, 0.93f}) {
        EXPECT_NEAR(1.0f - half->apply(t), (1.0f - full->apply(t)) / 2.0f, 1e-6f) << t;
    }

    // A parameter of another family changes nothing; a boolean counts as a number; a string
    // or an object is ignored.
    const std::pair<const char*, const char*> unchanged[] = {
        {R"({"type":"easeOutBounce","overshoot":9,"period":2})", "easeOutBounce"},
        {R"({"type":"easeInBack","amplitude":5})", "easeInBack"},
        {R"({"type":"easeOutQuad","amplitude":5,"period":5,"overshoot":5})", "easeOutQuad"},
        {R"({"type":"easeInElastic","amplitude":"big","period":{"p":1}})", "easeInElastic"},
    };
    for (const auto& [text, name] : unchanged) {
        auto c = curve(text);
        auto reference = curve(std::string(R"({"type":")") + name + R"("})");
        ASSERT_NE(c, nullptr) << text;
        for (float t = 0.05f; t < 1.0f; t += 0.1f) EXPECT_EQ(c->apply(t), reference->apply(t)) << text << " " << t;
    }
    EXPECT_EQ(curve(R"({"type":"easeInBack","overshoot":true})")->overshoot, 1.0f);
    EXPECT_EQ(curve(R"({"type":"easeInBack","overshoot":1e300})")->overshoot, INFINITY);
}

// Only a period without a value takes the default (0 divides by zero; not a number and the
// infinities make every value not a number); a negative period runs the formula, its wave the
// other way round.
TEST(EasingCurveTest, OnlyAPeriodWithoutAValueTakesTheDefault) {
    for (const char* name : {"easeInElastic", "easeOutElastic", "easeInOutElastic", "easeOutInElastic"}) {
        SCOPED_TRACE(name);
        auto plain = curve(std::string(R"({"type":")") + name + R"("})");
        for (const float period : {0.0f, -0.0f, NAN, INFINITY, -INFINITY}) {
            auto c = curve(std::string(R"({"type":")") + name + R"("})");
            c->period = period;
            for (float t = 0.05f; t < 1.0f; t += 0.1f) EXPECT_EQ(c->apply(t), plain->apply(t)) << period << " " << t;
        }
        for (const double period : {-1.0, -0.3, -0.45}) {
            auto c = curve(std::string(R"({"type":")") + name + R"(","period":)" + std::to_string(period) + "}");
            Params q;
            q.p = period;
            for (float t = 0.05f; t < 1.0f; t += 0.1f) {
                EXPECT_NEAR(c->apply(t), closedForms().at(name)(t, q), kTolerance) << period << " " << t;
            }
        }
    }
    // What the default stood for: easeOutInElastic with period -0.3 is off by more than 1.
    auto negative = curve(R"({"type":"easeOutInElastic","period":-0.3})");
    auto plain = curve(R"({"type":"easeOutInElastic"})");
    float gap = 0.0f;
    for (int step = 0; step <= 1000; ++step) {
        const float t = static_cast<float>(step) / 1000.0f;
        gap = std::max(gap, std::fabs(negative->apply(t) - plain->apply(t)));
    }
    EXPECT_GT(gap, 1.0f);
}

// Progress values for bit-for-bit comparisons: a fine grid, the bounce segments' and the
// halves' boundaries with their float neighbours, and values outside [0, 1] and NaN (the
// elastic curves cache their shape; the step must give what apply gives in every branch).
std::vector<float> progressTable() {
    std::vector<float> t;
    for (int i = 0; i <= 4096; ++i) t.push_back(static_cast<float>(i) / 4096.0f);
    for (float edge : {4.0f / 11.0f, 8.0f / 11.0f, 10.0f / 11.0f, 0.5f, 1.0f, 0.0f, 2.0f / 11.0f,
                       4.0f / 11.0f / 2.0f, 1.0f - 4.0f / 11.0f / 2.0f, 1.0f - 1.0f / 11.0f}) {
        t.push_back(edge);
        t.push_back(std::nextafter(edge, -1.0f));
        t.push_back(std::nextafter(edge, 2.0f));
    }
    for (float outside : {-0.25f, 1.25f, -0.0f, NAN, INFINITY, -INFINITY}) t.push_back(outside);
    return t;
}

bool sameBits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

// The frame's step picks a curve's formula by its kind: the same bits as the object's apply,
// for every curve and parameters of each family.
TEST(EasingCurveTest, TheStepsSwitchGivesEachCurvesOwnValues) {
    size_t count = 0;
    const std::string* names = easingCurveNames(count);
    ASSERT_EQ(count, 45u);
    const char* parameters[] = {"", R"(,"amplitude":0.5)", R"(,"amplitude":2.5,"period":0.45)",
                                R"(,"period":0)", R"(,"overshoot":0)", R"(,"overshoot":3)"};
    for (size_t i = 0; i < count; ++i) {
        for (const char* extra : parameters) {
            auto c = curve(R"({"type":")" + names[i] + "\"" + extra + "}");
            ASSERT_NE(c, nullptr) << names[i] << extra;
            EXPECT_EQ(static_cast<size_t>(c->kind), i) << names[i];
            for (float t : progressTable()) {
                EXPECT_TRUE(sameBits(applyEasing(c->kind, *c, t), c->apply(t))) << names[i] << extra << " t=" << t;
            }
        }
    }
}

TEST(EasingCurveTest, TextsThatNameNoCurve) {
    const char* refused[] = {
        R"({"type":"Linear"})",          R"({"type":"easeInQuart"})", R"({"amplitude":1})",
        R"({"type":null})",              R"({"type":5})",             R"(["linear"])",
        R"("linear")",                   "linear",                    R"({"type":"linear",})",
        R"({"type":"linear"} // note)",  "",                          R"({"type":["linear"]})",
    };
    for (const char* text : refused) EXPECT_EQ(curve(text), nullptr) << text;
    auto linear = curve(R"({"type":"linear"})");
    ASSERT_NE(linear, nullptr);
    EXPECT_EQ(linear->apply(0.37f), 0.37f);
    // The names the page library never sends are accepted all the same.
    EXPECT_NE(curve(R"({"type":"easeSinCurve"})"), nullptr);
    EXPECT_NE(curve(R"({"type":"easeCosineCurve"})"), nullptr);
}

}  // namespace
}  // namespace norvaso::sdk_core
