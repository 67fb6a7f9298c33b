#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace norvaso::sdk_core {

// The 45 curves, in the order of easingCurveNames: the families' In, Out, InOut and OutIn, then
// the five others. X(Class) for each.
#define NORVASO_EASING_FAMILY_LIST(X, Stem) X(EaseIn##Stem) X(EaseOut##Stem) X(EaseInOut##Stem) X(EaseOutIn##Stem)
#define NORVASO_EASING_CURVE_LIST(X)                                                        \
    NORVASO_EASING_FAMILY_LIST(X, Quadratic) NORVASO_EASING_FAMILY_LIST(X, Cubic)           \
    NORVASO_EASING_FAMILY_LIST(X, Quartic) NORVASO_EASING_FAMILY_LIST(X, Quint)             \
    NORVASO_EASING_FAMILY_LIST(X, Sine) NORVASO_EASING_FAMILY_LIST(X, Expo)                 \
    NORVASO_EASING_FAMILY_LIST(X, Circ) NORVASO_EASING_FAMILY_LIST(X, Elastic)              \
    NORVASO_EASING_FAMILY_LIST(X, Back) NORVASO_EASING_FAMILY_LIST(X, Bounce)               \
    X(EaseLinear) X(EaseInCurve) X(EaseOutCurve) X(EaseSinCurve) X(EaseCosineCurve)

// Which of the 45 a curve object is: fixed when it is made, so a holder may keep it beside the
// pointer and pick the curve's formula without touching the object (see applyEasing).
#define NORVASO_EASING_KIND(Class) Class,
enum class EasingKind : uint8_t { NORVASO_EASING_CURVE_LIST(NORVASO_EASING_KIND) };
#undef NORVASO_EASING_KIND

// Maps the linear progress of a property animation (0 to 1) to the eased progress it
// interpolates with. Every curve works in single precision; the elastic and back curves leave
// [0, 1] on purpose (the property overshoots its start and end values).
//
// The set of curves is closed and a curve's kind is fixed when it is made, so apply is not
// virtual: it picks the kind's formula inline (below). A caller that applies one curve in a loop
// gets the formula in its loop instead of a call per value through the vtable.
class EasingCurve {
public:
    EasingCurve(EasingKind kind, float amplitude, float period, float overshoot)
        : amplitude(amplitude), period(period), overshoot(overshoot), kind(kind) {}
    virtual ~EasingCurve() = default;
    EasingCurve(const EasingCurve&) = delete;
    EasingCurve& operator=(const EasingCurve&) = delete;

    inline float apply(float progress);

    // Read by the elastic and bounce curves, the elastic ones and the back ones; the other
    // curves keep and ignore them.
    float amplitude;
    float period;
    float overshoot;

    // The shape an elastic curve swings with (amplitude, period and phase), worked out once for
    // the parameters it was last applied with: the phase takes an arcsine.
    struct ElasticShape {
        float amplitude = -1.0f, period = -1.0f, limit = -1.0f;
        float a = 0.0f, p = 0.0f, s = 0.0f;
    };
    ElasticShape elasticShape;

    const EasingKind kind;
};

// curve.apply(progress) with the kind passed by the caller (it must be curve.kind), who may keep
// it beside the pointer: only the curves with parameters then read the object. The same
// formulas as apply, bit for bit.
inline float applyEasing(EasingKind kind, EasingCurve& curve, float progress);

// The curve named by the JSON text of a curve object ({"type": name, "amplitude", "period",
// "overshoot"}), with the family's defaults for the parameters not given; null for text that is
// not a strict JSON object, without a string "type" or naming no curve. A parameter that is a
// number or a boolean replaces the default; anything else is ignored.
std::unique_ptr<EasingCurve> makeEasingCurve(const std::string& text);

// The curve of that exact name with its defaults, or null.
std::unique_ptr<EasingCurve> makeEasingCurveNamed(const std::string& name);

// The 45 names, in a fixed order (the families' In, Out, InOut, OutIn, then the five others).
const std::string* easingCurveNames(size_t& count);

// Defaults of the parameterised families.
constexpr float kElasticAmplitude = 1.0f;
constexpr float kElasticPeriod = 0.3f;
constexpr float kBackOvershoot = 1.70158f;
constexpr float kBounceAmplitude = 1.0f;

// One class per curve: Ease + form + family stem, each with its name.
#define NORVASO_EASING_CURVE(Class)                                           \
    class Class : public EasingCurve {                                        \
    public:                                                                   \
        static const std::string Name;                                        \
        Class();                                                              \
    };
NORVASO_EASING_CURVE_LIST(NORVASO_EASING_CURVE)
#undef NORVASO_EASING_CURVE

// The formulas, inline in every caller. Each is a function of the curve object (for its
// parameters) and t.
namespace easing_forms {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;

// Joins an Out and an In form at the middle.
template <class Out, class In>
inline float outIn(float t, Out out, In in) {
    return t < 0.5f ? out(2.0f * t) / 2.0f : in(2.0f * t - 1.0f) / 2.0f + 0.5f;
}

inline float quadIn(float t) { return t * t; }
inline float quadOut(float t) { return -t * (t - 2.0f); }
inline float cubicIn(float t) { return t * t * t; }
inline float cubicOut(float t) {
    const float u = t - 1.0f;
    return u * u * u + 1.0f;
}
inline float quartIn(float t) { return t * t * t * t; }
inline float quartOut(float t) {
    const float u = t - 1.0f;
    return -(u * u * u * u - 1.0f);
}
inline float quintIn(float t) { return t * t * t * t * t; }
inline float quintOut(float t) {
    const float u = t - 1.0f;
    return u * u * u * u * u + 1.0f;
}
inline float sineIn(float t) { return t == 1.0f ? 1.0f : 1.0f - std::cos(t * kHalfPi); }
inline float sineOut(float t) { return std::sin(t * kHalfPi); }
inline float expoIn(float t) {
    return t == 0.0f || t == 1.0f ? t : std::exp2(10.0f * (t - 1.0f)) - 0.001f;
}
inline float expoOut(float t) { return t == 1.0f ? 1.0f : 1.001f * (1.0f - std::exp2(-10.0f * t)); }
inline float circIn(float t) { return 1.0f - std::sqrt(1.0f - t * t); }
inline float circOut(float t) {
    const float u = t - 1.0f;
    return std::sqrt(1.0f - u * u);
}

// fmin(fmax(v, 0), 1) without the two library calls: a NaN gives 0, as there; -0 never
// reaches it from the curves below.
inline float clampUnit(float v) {
    const float low = v > 0.0f ? v : 0.0f;
    return low < 1.0f ? low : 1.0f;
}

// Works out the curve's elastic shape for its present parameters and stores it (the phase takes
// an arcsine, so it is kept while the parameters stay). noexcept: a call that may throw inside a
// caller's loop gives the loop an edge to the caller's cleanups, and GCC then keeps the loop's
// running values in memory rather than in registers.
const EasingCurve::ElasticShape& refreshElasticShape(EasingCurve& curve, float limit) noexcept;

// The amplitude, period and phase of an elastic curve whose amplitude is at least `limit`,
// from the cache while the parameters stay the same.
inline const EasingCurve::ElasticShape& elasticShape(EasingCurve& curve, float limit) {
    const EasingCurve::ElasticShape& shape = curve.elasticShape;
    // Compared bit for bit, as integers: cheaper than float comparisons on every call, and the
    // cases where the two differ (a NaN parameter, -0 against 0) give the same shape.
    const auto bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
    if (bits(shape.amplitude) == bits(curve.amplitude) && bits(shape.period) == bits(curve.period) &&
        bits(shape.limit) == bits(limit)) {
        return shape;
    }
    return refreshElasticShape(curve, limit);
}

inline float elasticIn(float t, EasingCurve& curve) {
    if (t == 0.0f || t == 1.0f) return t;
    const EasingCurve::ElasticShape& e = elasticShape(curve, 1.0f);
    const float u = t - 1.0f;
    return -(e.a * std::exp2(10.0f * u) * std::sin((u - e.s) * kTwoPi / e.p));
}

inline float elasticOut(float t, EasingCurve& curve) {
    if (t == 0.0f || t == 1.0f) return t;
    const EasingCurve::ElasticShape& e = elasticShape(curve, 1.0f);
    return e.a * std::exp2(-10.0f * t) * std::sin((t - e.s) * kTwoPi / e.p) + 1.0f;
}

inline float backIn(float t, float s) { return t * t * ((s + 1.0f) * t - s); }
inline float backOut(float t, float s) {
    const float u = t - 1.0f;
    return u * u * ((s + 1.0f) * u + s) + 1.0f;
}

// The bounce towards the value c with dips scaled by the amplitude a. One branch per segment:
// over a run's progress they are taken in turn and predicted, and measured against masks and
// selects this form was the quickest (those work out every segment on every call).
inline float bounce(float t, float c, float a) {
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
inline float bounceOut(float t, float a) { return bounce(t, 1.0f, a); }
inline float bounceIn(float t, float a) { return 1.0f - bounce(1.0f - t, 1.0f, a); }

#define NORVASO_EASING_FORM(Class, ...) \
    inline float form##Class([[maybe_unused]] EasingCurve& c, float t) { __VA_ARGS__ }

// Polynomial, sine, exponential and circular families: no parameters.
NORVASO_EASING_FORM(EaseInQuadratic, return quadIn(t);)
NORVASO_EASING_FORM(EaseOutQuadratic, return quadOut(t);)
NORVASO_EASING_FORM(EaseInOutQuadratic, {
    const float u = 2.0f * t;
    if (u < 1.0f) return u * u / 2.0f;
    const float v = u - 1.0f;
    return -(v * (v - 2.0f) - 1.0f) / 2.0f;
})
NORVASO_EASING_FORM(EaseOutInQuadratic, return outIn(t, quadOut, quadIn);)

NORVASO_EASING_FORM(EaseInCubic, return cubicIn(t);)
NORVASO_EASING_FORM(EaseOutCubic, return cubicOut(t);)
NORVASO_EASING_FORM(EaseInOutCubic, {
    const float u = 2.0f * t;
    if (u < 1.0f) return u * u * u / 2.0f;
    const float v = u - 2.0f;
    return (v * v * v + 2.0f) / 2.0f;
})
NORVASO_EASING_FORM(EaseOutInCubic, return outIn(t, cubicOut, cubicIn);)

NORVASO_EASING_FORM(EaseInQuartic, return quartIn(t);)
NORVASO_EASING_FORM(EaseOutQuartic, return quartOut(t);)
NORVASO_EASING_FORM(EaseInOutQuartic, {
    const float u = 2.0f * t;
    if (u < 1.0f) return u * u * u * u / 2.0f;
    const float v = u - 2.0f;
    return -(v * v * v * v - 2.0f) / 2.0f;
})
NORVASO_EASING_FORM(EaseOutInQuartic, return outIn(t, quartOut, quartIn);)

NORVASO_EASING_FORM(EaseInQuint, return quintIn(t);)
NORVASO_EASING_FORM(EaseOutQuint, return quintOut(t);)
NORVASO_EASING_FORM(EaseInOutQuint, {
    const float u = 2.0f * t;
    if (u < 1.0f) return u * u * u * u * u / 2.0f;
    const float v = u - 2.0f;
    return (v * v * v * v * v + 2.0f) / 2.0f;
})
NORVASO_EASING_FORM(EaseOutInQuint, return outIn(t, quintOut, quintIn);)

NORVASO_EASING_FORM(EaseInSine, return sineIn(t);)
NORVASO_EASING_FORM(EaseOutSine, return sineOut(t);)
NORVASO_EASING_FORM(EaseInOutSine, return (1.0f - std::cos(kPi * t)) / 2.0f;)
NORVASO_EASING_FORM(EaseOutInSine, return outIn(t, sineOut, sineIn);)

NORVASO_EASING_FORM(EaseInExpo, return expoIn(t);)
NORVASO_EASING_FORM(EaseOutExpo, return expoOut(t);)
NORVASO_EASING_FORM(EaseInOutExpo, {
    if (t == 0.0f || t == 1.0f) return t;
    const float u = 2.0f * t;
    if (u < 1.0f) return 0.5f * std::exp2(10.0f * (u - 1.0f)) - 0.0005f;
    return 0.5f * 1.0005f * (2.0f - std::exp2(-10.0f * (u - 1.0f)));
})
NORVASO_EASING_FORM(EaseOutInExpo, return outIn(t, expoOut, expoIn);)

NORVASO_EASING_FORM(EaseInCirc, return circIn(t);)
NORVASO_EASING_FORM(EaseOutCirc, return circOut(t);)
NORVASO_EASING_FORM(EaseInOutCirc, {
    const float u = 2.0f * t;
    if (u < 1.0f) return (1.0f - std::sqrt(1.0f - u * u)) / 2.0f;
    const float v = u - 2.0f;
    return (std::sqrt(1.0f - v * v) + 1.0f) / 2.0f;
})
NORVASO_EASING_FORM(EaseOutInCirc, return outIn(t, circOut, circIn);)

NORVASO_EASING_FORM(EaseInElastic, return elasticIn(t, c);)
NORVASO_EASING_FORM(EaseOutElastic, return elasticOut(t, c);)
NORVASO_EASING_FORM(EaseInOutElastic, {
    if (t == 0.0f) return 0.0f;
    const float u = 2.0f * t;
    if (u == 2.0f) return 1.0f;
    const EasingCurve::ElasticShape& e = elasticShape(c, 1.0f);
    const float v = u - 1.0f;
    if (u < 1.0f) return -0.5f * e.a * std::exp2(10.0f * v) * std::sin((v - e.s) * kTwoPi / e.p);
    return 0.5f * e.a * std::exp2(-10.0f * v) * std::sin((v - e.s) * kTwoPi / e.p) + 1.0f;
})
// Both halves swing with half the amplitude around the middle.
NORVASO_EASING_FORM(EaseOutInElastic, {
    const EasingCurve::ElasticShape& e = elasticShape(c, 0.5f);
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

NORVASO_EASING_FORM(EaseInBack, return backIn(t, c.overshoot);)
NORVASO_EASING_FORM(EaseOutBack, return backOut(t, c.overshoot);)
NORVASO_EASING_FORM(EaseInOutBack, {
    const float u = 2.0f * t;
    const float s = 1.525f * c.overshoot;
    if (u < 1.0f) return 0.5f * u * u * ((s + 1.0f) * u - s);
    const float v = u - 2.0f;
    return 0.5f * (v * v * ((s + 1.0f) * v + s) + 2.0f);
})
NORVASO_EASING_FORM(EaseOutInBack, {
    const float s = c.overshoot;
    return outIn(t, [s](float x) { return backOut(x, s); }, [s](float x) { return backIn(x, s); });
})

NORVASO_EASING_FORM(EaseInBounce, return bounceIn(t, c.amplitude);)
NORVASO_EASING_FORM(EaseOutBounce, return bounceOut(t, c.amplitude);)
NORVASO_EASING_FORM(EaseInOutBounce, {
    if (t < 0.5f) return bounceIn(2.0f * t, c.amplitude) / 2.0f;
    if (t == 1.0f) return 1.0f;
    return bounceOut(2.0f * t - 1.0f, c.amplitude) / 2.0f + 0.5f;
})
NORVASO_EASING_FORM(EaseOutInBounce, {
    if (t < 0.5f) return bounce(2.0f * t, 0.5f, c.amplitude);
    return 1.0f - bounce(2.0f - 2.0f * t, 0.5f, c.amplitude);
})

NORVASO_EASING_FORM(EaseLinear, return t;)
NORVASO_EASING_FORM(EaseInCurve, {
    const float s = std::sin(t * kPi - kHalfPi) / 2.0f + 0.5f;
    const float w = clampUnit(1.0f - 2.0f * t + 0.3f);
    return w * s + (1.0f - w) * t;
})
NORVASO_EASING_FORM(EaseOutCurve, {
    const float s = std::sin(t * kPi - kHalfPi) / 2.0f + 0.5f;
    const float w = clampUnit(1.0f - 2.0f * (1.0f - t) + 0.3f);
    return w * s + (1.0f - w) * t;
})
NORVASO_EASING_FORM(EaseSinCurve, return (std::sin(kTwoPi * t - kHalfPi) + 1.0f) / 2.0f;)
NORVASO_EASING_FORM(EaseCosineCurve, return (std::cos(kTwoPi * t - kHalfPi) + 1.0f) / 2.0f;)

#undef NORVASO_EASING_FORM

}  // namespace easing_forms

#define NORVASO_EASING_CASE(Class) \
    case EasingKind::Class:         \
        return easing_forms::form##Class(curve, progress);

// applyEasing, always inline in the caller: for a loop that does more per value than apply the
// curve (the frame's walk over property animations), from which GCC otherwise keeps these 45
// formulas out of line, so that each value costs the loop a call and its registers.
// applyEasing and apply leave the choice to GCC.
[[gnu::always_inline]] inline float applyEasingInline(EasingKind kind, EasingCurve& curve, float progress) {
    switch (kind) { NORVASO_EASING_CURVE_LIST(NORVASO_EASING_CASE) }
    // Not reached: every kind is a case, and the kind is fixed at construction.
    __builtin_unreachable();
}

inline float applyEasing(EasingKind kind, EasingCurve& curve, float progress) {
    return applyEasingInline(kind, curve, progress);
}

#undef NORVASO_EASING_CASE

inline float EasingCurve::apply(float progress) { return applyEasing(kind, *this, progress); }

}  // namespace norvaso::sdk_core
