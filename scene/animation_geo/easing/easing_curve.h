#pragma once

#include <memory>
#include <string>

namespace norvaso::sdk_core {

// Maps the linear progress of a property animation (0 to 1) to the eased progress it
// interpolates with. Every curve works in single precision; the elastic and back curves leave
// [0, 1] on purpose (the property overshoots its start and end values).
class EasingCurve {
public:
    EasingCurve(float amplitude, float period, float overshoot)
        : amplitude(amplitude), period(period), overshoot(overshoot) {}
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
};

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
#define NORVASO_EASING_FAMILY(Stem)     \
    NORVASO_EASING_CURVE(EaseIn##Stem)    \
    NORVASO_EASING_CURVE(EaseOut##Stem)   \
    NORVASO_EASING_CURVE(EaseInOut##Stem) \
    NORVASO_EASING_CURVE(EaseOutIn##Stem)

NORVASO_EASING_FAMILY(Quadratic)
NORVASO_EASING_FAMILY(Cubic)
NORVASO_EASING_FAMILY(Quartic)
NORVASO_EASING_FAMILY(Quint)
NORVASO_EASING_FAMILY(Sine)
NORVASO_EASING_FAMILY(Expo)
NORVASO_EASING_FAMILY(Circ)
NORVASO_EASING_FAMILY(Elastic)
NORVASO_EASING_FAMILY(Back)
NORVASO_EASING_FAMILY(Bounce)
NORVASO_EASING_CURVE(EaseLinear)
NORVASO_EASING_CURVE(EaseInCurve)
NORVASO_EASING_CURVE(EaseOutCurve)
NORVASO_EASING_CURVE(EaseSinCurve)
NORVASO_EASING_CURVE(EaseCosineCurve)

#undef NORVASO_EASING_FAMILY
#undef NORVASO_EASING_CURVE

}  // namespace norvaso::sdk_core
