#pragma once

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
class EasingCurve {
public:
    EasingCurve(EasingKind kind, float amplitude, float period, float overshoot)
        : amplitude(amplitude), period(period), overshoot(overshoot), kind(kind) {}
    virtual ~EasingCurve() = default;
    EasingCurve(const EasingCurve&) = delete;
    EasingCurve& operator=(const EasingCurve&) = delete;

    virtual float apply(float progress) = 0;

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

// curve.apply(progress) without the call through the vtable: a switch on the kind, which the
// caller passes (it must be curve.kind) so that only the curves with parameters read the object.
// The same formulas as apply, bit for bit.
float applyEasing(EasingKind kind, EasingCurve& curve, float progress);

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
        float apply(float t) override;                                        \
    };
NORVASO_EASING_CURVE_LIST(NORVASO_EASING_CURVE)
#undef NORVASO_EASING_CURVE

}  // namespace norvaso::sdk_core
