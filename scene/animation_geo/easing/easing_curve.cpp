#include "scene/animation_geo/easing/easing_curve.h"

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "sdk/foundation/json_reading.h"

namespace norvaso::sdk_core {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;

// Joins an Out and an In form at the middle.
template <class Out, class In>
float outIn(float t, Out out, In in) {
    return t < 0.5f ? out(2.0f * t) / 2.0f : in(2.0f * t - 1.0f) / 2.0f + 0.5f;
}

float quadIn(float t) { return t * t; }
float quadOut(float t) { return -t * (t - 2.0f); }
float cubicIn(float t) { return t * t * t; }
float cubicOut(float t) {
    const float u = t - 1.0f;
    return u * u * u + 1.0f;
}
float quartIn(float t) { return t * t * t * t; }
float quartOut(float t) {
    const float u = t - 1.0f;
    return -(u * u * u * u - 1.0f);
}
float quintIn(float t) { return t * t * t * t * t; }
float quintOut(float t) {
    const float u = t - 1.0f;
    return u * u * u * u * u + 1.0f;
}
float sineIn(float t) { return t == 1.0f ? 1.0f : 1.0f - std::cos(t * kHalfPi); }
float sineOut(float t) { return std::sin(t * kHalfPi); }
float expoIn(float t) {
    return t == 0.0f || t == 1.0f ? t : std::exp2(10.0f * (t - 1.0f)) - 0.001f;
}
float expoOut(float t) { return t == 1.0f ? 1.0f : 1.001f * (1.0f - std::exp2(-10.0f * t)); }
float circIn(float t) { return 1.0f - std::sqrt(1.0f - t * t); }
float circOut(float t) {
    const float u = t - 1.0f;
    return std::sqrt(1.0f - u * u);
}

// fmin(fmax(v, 0), 1) without the two library calls: a NaN gives 0, as there; -0 never
// reaches it from the curves below.
inline float clampUnit(float v) {
    const float low = v > 0.0f ? v : 0.0f;
    return low < 1.0f ? low : 1.0f;
}

// A period that is not positive would divide by zero: the default period stands in.
float elasticPeriod(float period) { return period > 0.0f ? period : kElasticPeriod; }

// The amplitude, period and phase of an elastic curve whose amplitude is at least `limit`,
// from the cache while the parameters stay the same.
const EasingCurve::ElasticShape& elasticShape(EasingCurve& curve, float limit) {
    EasingCurve::ElasticShape& shape = curve.elasticShape;
    // Compared bit for bit, as integers: cheaper than float comparisons on every call, and the
    // cases where the two differ (a NaN parameter, -0 against 0) give the same shape.
    const auto bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
    if (bits(shape.amplitude) == bits(curve.amplitude) && bits(shape.period) == bits(curve.period) &&
        bits(shape.limit) == bits(limit)) {
        return shape;
    }
    shape.amplitude = curve.amplitude;
    shape.period = curve.period;
    shape.limit = limit;
    shape.p = elasticPeriod(curve.period);
    if (!(curve.amplitude >= limit)) {
        shape.a = limit;
        shape.s = shape.p / 4.0f;
    } else {
        shape.a = curve.amplitude;
        shape.s = shape.p / kTwoPi * std::asin(limit / curve.amplitude);
    }
    return shape;
}

float elasticIn(float t, EasingCurve& curve) {
    if (t == 0.0f || t == 1.0f) return t;
    const EasingCurve::ElasticShape& e = elasticShape(curve, 1.0f);
    const float u = t - 1.0f;
    return -(e.a * std::exp2(10.0f * u) * std::sin((u - e.s) * kTwoPi / e.p));
}

float elasticOut(float t, EasingCurve& curve) {
    if (t == 0.0f || t == 1.0f) return t;
    const EasingCurve::ElasticShape& e = elasticShape(curve, 1.0f);
    return e.a * std::exp2(-10.0f * t) * std::sin((t - e.s) * kTwoPi / e.p) + 1.0f;
}

float backIn(float t, float s) { return t * t * ((s + 1.0f) * t - s); }
float backOut(float t, float s) {
    const float u = t - 1.0f;
    return u * u * ((s + 1.0f) * u + s) + 1.0f;
}

// The bounce towards the value c with dips scaled by the amplitude a. One branch per segment:
// over a run's progress they are taken in turn and predicted, and measured against masks and
// selects this form was the quickest (those work out every segment on every call).
float bounce(float t, float c, float a) {
    if (t == 1.0f) return c;
    if (t < 4.0f / 11.0f) return c * 7.5625f * t * t;
    if (t < 8.0f / 11.0f) {
        const float u = t - 6.0f / 11.0f;
        return a * (7.5625f * u * u + 0.75f - 1.0f) + c;
    }
    if (t < 10.0f / 11.0f) {
        const float u = t - 9.0f / 11.0f;
        return a * (7.5625f * u * u + 0.9375f - 1.0f) + c;
    }
    const float u = t - 21.0f / 22.0f;
    return a * (7.5625f * u * u + 0.984375f - 1.0f) + c;
}
float bounceOut(float t, float a) { return bounce(t, 1.0f, a); }
float bounceIn(float t, float a) { return 1.0f - bounce(1.0f - t, 1.0f, a); }

// Reads a curve parameter: numbers and booleans count; anything else keeps the default. A
// number beyond float's range becomes an infinity rather than an undefined conversion.
void readParameter(const Json::Value& curve, const char* key, float& field) {
    const Json::Value& value = curve[key];
    if (value.isBool()) {
        field = value.asBool() ? 1.0f : 0.0f;
    } else if (value.isNumeric()) {
        const double number = value.asDouble();
        if (number > FLT_MAX) {
            field = INFINITY;
        } else if (number < -FLT_MAX) {
            field = -INFINITY;
        } else {
            field = static_cast<float>(number);
        }
    }
}

}  // namespace

// Each curve's formula is a function of the curve object `c` (for its parameters) and t, inlined
// both into the class's apply and into applyEasing's switch, so the two agree bit for bit.
#define NORVASO_CURVE(Class, name, a, p, s, ...)                                        \
    namespace {                                                                         \
    inline float form##Class([[maybe_unused]] EasingCurve& c, float t) { __VA_ARGS__ } \
    }                                                                                   \
    const std::string Class::Name = name;                                               \
    Class::Class() : EasingCurve(EasingKind::Class, a, p, s) {}                         \
    float Class::apply(float t) { return form##Class(*this, t); }

// Polynomial, sine, exponential and circular families: no parameters.
#define NORVASO_PLAIN(Class, name, ...) NORVASO_CURVE(Class, name, 0.0f, 0.0f, 0.0f, __VA_ARGS__)

NORVASO_PLAIN(EaseInQuadratic, "easeInQuad", return quadIn(t);)
NORVASO_PLAIN(EaseOutQuadratic, "easeOutQuad", return quadOut(t);)
NORVASO_PLAIN(EaseInOutQuadratic, "easeInOutQuad", {
    const float u = 2.0f * t;
    if (u < 1.0f) return u * u / 2.0f;
    const float v = u - 1.0f;
    return -(v * (v - 2.0f) - 1.0f) / 2.0f;
})
NORVASO_PLAIN(EaseOutInQuadratic, "easeOutInQuad", return outIn(t, quadOut, quadIn);)

NORVASO_PLAIN(EaseInCubic, "easeInCubic", return cubicIn(t);)
NORVASO_PLAIN(EaseOutCubic, "easeOutCubic", return cubicOut(t);)
NORVASO_PLAIN(EaseInOutCubic, "easeInOutCubic", {
    const float u = 2.0f * t;
    if (u < 1.0f) return u * u * u / 2.0f;
    const float v = u - 2.0f;
    return (v * v * v + 2.0f) / 2.0f;
})
NORVASO_PLAIN(EaseOutInCubic, "easeOutInCubic", return outIn(t, cubicOut, cubicIn);)

NORVASO_PLAIN(EaseInQuartic, "easeInQuat", return quartIn(t);)
NORVASO_PLAIN(EaseOutQuartic, "easeOutQuat", return quartOut(t);)
NORVASO_PLAIN(EaseInOutQuartic, "easeInOutQuat", {
    const float u = 2.0f * t;
    if (u < 1.0f) return u * u * u * u / 2.0f;
    const float v = u - 2.0f;
    return -(v * v * v * v - 2.0f) / 2.0f;
})
NORVASO_PLAIN(EaseOutInQuartic, "easeOutInQuat", return outIn(t, quartOut, quartIn);)

NORVASO_PLAIN(EaseInQuint, "easeInQuint", return quintIn(t);)
NORVASO_PLAIN(EaseOutQuint, "easeOutQuint", return quintOut(t);)
NORVASO_PLAIN(EaseInOutQuint, "easeInOutQuint", {
    const float u = 2.0f * t;
    if (u < 1.0f) return u * u * u * u * u / 2.0f;
    const float v = u - 2.0f;
    return (v * v * v * v * v + 2.0f) / 2.0f;
})
NORVASO_PLAIN(EaseOutInQuint, "easeOutInQuint", return outIn(t, quintOut, quintIn);)

NORVASO_PLAIN(EaseInSine, "easeInSine", return sineIn(t);)
NORVASO_PLAIN(EaseOutSine, "easeOutSine", return sineOut(t);)
NORVASO_PLAIN(EaseInOutSine, "easeInOutSine", return (1.0f - std::cos(kPi * t)) / 2.0f;)
NORVASO_PLAIN(EaseOutInSine, "easeOutInSine", return outIn(t, sineOut, sineIn);)

NORVASO_PLAIN(EaseInExpo, "easeInExpo", return expoIn(t);)
NORVASO_PLAIN(EaseOutExpo, "easeOutExpo", return expoOut(t);)
NORVASO_PLAIN(EaseInOutExpo, "easeInOutExpo", {
    if (t == 0.0f || t == 1.0f) return t;
    const float u = 2.0f * t;
    if (u < 1.0f) return 0.5f * std::exp2(10.0f * (u - 1.0f)) - 0.0005f;
    return 0.5f * 1.0005f * (2.0f - std::exp2(-10.0f * (u - 1.0f)));
})
NORVASO_PLAIN(EaseOutInExpo, "easeOutInExpo", return outIn(t, expoOut, expoIn);)

NORVASO_PLAIN(EaseInCirc, "easeInCirc", return circIn(t);)
NORVASO_PLAIN(EaseOutCirc, "easeOutCirc", return circOut(t);)
NORVASO_PLAIN(EaseInOutCirc, "easeInOutCirc", {
    const float u = 2.0f * t;
    if (u < 1.0f) return (1.0f - std::sqrt(1.0f - u * u)) / 2.0f;
    const float v = u - 2.0f;
    return (std::sqrt(1.0f - v * v) + 1.0f) / 2.0f;
})
NORVASO_PLAIN(EaseOutInCirc, "easeOutInCirc", return outIn(t, circOut, circIn);)

#define NORVASO_ELASTIC(Class, name, ...) \
    NORVASO_CURVE(Class, name, kElasticAmplitude, kElasticPeriod, 0.0f, __VA_ARGS__)

NORVASO_ELASTIC(EaseInElastic, "easeInElastic", return elasticIn(t, c);)
NORVASO_ELASTIC(EaseOutElastic, "easeOutElastic", return elasticOut(t, c);)
NORVASO_ELASTIC(EaseInOutElastic, "easeInOutElastic", {
    if (t == 0.0f) return 0.0f;
    const float u = 2.0f * t;
    if (u == 2.0f) return 1.0f;
    const EasingCurve::ElasticShape& e = norvaso::sdk_core::elasticShape(c, 1.0f);
    const float v = u - 1.0f;
    if (u < 1.0f) return -0.5f * e.a * std::exp2(10.0f * v) * std::sin((v - e.s) * kTwoPi / e.p);
    return 0.5f * e.a * std::exp2(-10.0f * v) * std::sin((v - e.s) * kTwoPi / e.p) + 1.0f;
})
// Both halves swing with half the amplitude around the middle.
NORVASO_ELASTIC(EaseOutInElastic, "easeOutInElastic", {
    const EasingCurve::ElasticShape& e = norvaso::sdk_core::elasticShape(c, 0.5f);
    const float a = e.a, p = e.p, s = e.s;
    if (t < 0.5f) {
        const float u = 2.0f * t;
        if (u == 0.0f) return 0.0f;
        if (u == 1.0f) return 0.5f;
        return a * std::exp2(-10.0f * u) * std::sin((u - s) * kTwoPi / p) + 0.5f;
    }
    const float u = 2.0f * t - 1.0f;
    if (u == 0.0f) return 0.5f;
    if (u == 1.0f) return 1.0f;
    return -a * std::exp2(10.0f * (u - 1.0f)) * std::sin((u - 1.0f - s) * kTwoPi / p) + 0.5f;
})

#define NORVASO_BACK(Class, name, ...) NORVASO_CURVE(Class, name, 0.0f, 0.0f, kBackOvershoot, __VA_ARGS__)

NORVASO_BACK(EaseInBack, "easeInBack", return backIn(t, c.overshoot);)
NORVASO_BACK(EaseOutBack, "easeOutBack", return backOut(t, c.overshoot);)
NORVASO_BACK(EaseInOutBack, "easeInOutBack", {
    const float u = 2.0f * t;
    const float s = 1.525f * c.overshoot;
    if (u < 1.0f) return 0.5f * u * u * ((s + 1.0f) * u - s);
    const float v = u - 2.0f;
    return 0.5f * (v * v * ((s + 1.0f) * v + s) + 2.0f);
})
NORVASO_BACK(EaseOutInBack, "easeOutInBack", {
    const float s = c.overshoot;
    return outIn(t, [s](float x) { return backOut(x, s); }, [s](float x) { return backIn(x, s); });
})

#define NORVASO_BOUNCE(Class, name, ...) \
    NORVASO_CURVE(Class, name, kBounceAmplitude, 0.0f, 0.0f, __VA_ARGS__)

NORVASO_BOUNCE(EaseInBounce, "easeInBounce", return bounceIn(t, c.amplitude);)
NORVASO_BOUNCE(EaseOutBounce, "easeOutBounce", return bounceOut(t, c.amplitude);)
NORVASO_BOUNCE(EaseInOutBounce, "easeInOutBounce", {
    if (t < 0.5f) return bounceIn(2.0f * t, c.amplitude) / 2.0f;
    if (t == 1.0f) return 1.0f;
    return bounceOut(2.0f * t - 1.0f, c.amplitude) / 2.0f + 0.5f;
})
NORVASO_BOUNCE(EaseOutInBounce, "easeOutInBounce", {
    if (t < 0.5f) return bounce(2.0f * t, 0.5f, c.amplitude);
    return 1.0f - bounce(2.0f - 2.0f * t, 0.5f, c.amplitude);
})

NORVASO_PLAIN(EaseLinear, "linear", return t;)
NORVASO_PLAIN(EaseInCurve, "easeInCurve", {
    const float s = std::sin(t * kPi - kHalfPi) / 2.0f + 0.5f;
    const float w = clampUnit(1.0f - 2.0f * t + 0.3f);
    return w * s + (1.0f - w) * t;
})
NORVASO_PLAIN(EaseOutCurve, "easeOutCurve", {
    const float s = std::sin(t * kPi - kHalfPi) / 2.0f + 0.5f;
    const float w = clampUnit(1.0f - 2.0f * (1.0f - t) + 0.3f);
    return w * s + (1.0f - w) * t;
})
NORVASO_PLAIN(EaseSinCurve, "easeSinCurve", return (std::sin(kTwoPi * t - kHalfPi) + 1.0f) / 2.0f;)
NORVASO_PLAIN(EaseCosineCurve, "easeCosineCurve",
              return (std::cos(kTwoPi * t - kHalfPi) + 1.0f) / 2.0f;)

#define NORVASO_CASE(Class) \
    case EasingKind::Class:  \
        return form##Class(curve, progress);

float applyEasing(EasingKind kind, EasingCurve& curve, float progress) {
    switch (kind) { NORVASO_EASING_CURVE_LIST(NORVASO_CASE) }
    // Not reached: every kind is a case. The object's own formula all the same.
    return curve.apply(progress);
}

#undef NORVASO_CASE
#undef NORVASO_BOUNCE
#undef NORVASO_BACK
#undef NORVASO_ELASTIC
#undef NORVASO_PLAIN
#undef NORVASO_CURVE

namespace {

using Factory = std::unique_ptr<EasingCurve> (*)();

template <class Curve>
std::unique_ptr<EasingCurve> make() {
    return std::make_unique<Curve>();
}

struct NamedFactory {
    const std::string* name;
    Factory factory;
};

#define NORVASO_ROW(Class) NamedFactory{&Class::Name, &make<Class>},

const std::vector<NamedFactory>& factories() {
    static const std::vector<NamedFactory> rows = {NORVASO_EASING_CURVE_LIST(NORVASO_ROW)};
    return rows;
}

#undef NORVASO_ROW

const std::unordered_map<std::string, Factory>& factoryByName() {
    static const std::unordered_map<std::string, Factory> map = [] {
        std::unordered_map<std::string, Factory> m;
        for (const NamedFactory& row : factories()) m.emplace(*row.name, row.factory);
        return m;
    }();
    return map;
}

}  // namespace

const std::string* easingCurveNames(size_t& count) {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const NamedFactory& row : factories()) all.push_back(*row.name);
        return all;
    }();
    count = names.size();
    return names.data();
}

std::unique_ptr<EasingCurve> makeEasingCurveNamed(const std::string& name) {
    const auto& map = factoryByName();
    const auto found = map.find(name);
    return found == map.end() ? nullptr : found->second();
}

std::unique_ptr<EasingCurve> makeEasingCurve(const std::string& text) {
    Json::CharReaderBuilder settings;
    Json::CharReaderBuilder::strictMode(&settings.settings_);
    Json::Value curve;
    if (!common_code::parseJsonIgnoringLocale(settings, text, curve) || !curve.isObject()) {
        return nullptr;
    }
    const Json::Value& type = curve["type"];
    if (!type.isString()) {
        return nullptr;
    }
    std::unique_ptr<EasingCurve> made = makeEasingCurveNamed(type.asString());
    if (made) {
        readParameter(curve, "amplitude", made->amplitude);
        readParameter(curve, "overshoot", made->overshoot);
        readParameter(curve, "period", made->period);
    }
    return made;
}

}  // namespace norvaso::sdk_core
