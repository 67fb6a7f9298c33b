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

// Each curve's name and defaults (amplitude, period, overshoot); its formula is in the header.
#define NORVASO_CURVE(Class, name, a, p, s) \
    const std::string Class::Name = name;   \
    Class::Class() : EasingCurve(EasingKind::Class, a, p, s) {}

// Polynomial, sine, exponential and circular families: no parameters.
#define NORVASO_PLAIN(Class, name) NORVASO_CURVE(Class, name, 0.0f, 0.0f, 0.0f)
#define NORVASO_ELASTIC(Class, name) NORVASO_CURVE(Class, name, kElasticAmplitude, kElasticPeriod, 0.0f)
#define NORVASO_BACK(Class, name) NORVASO_CURVE(Class, name, 0.0f, 0.0f, kBackOvershoot)
#define NORVASO_BOUNCE(Class, name) NORVASO_CURVE(Class, name, kBounceAmplitude, 0.0f, 0.0f)

NORVASO_PLAIN(EaseInQuadratic, "easeInQuad")
NORVASO_PLAIN(EaseOutQuadratic, "easeOutQuad")
NORVASO_PLAIN(EaseInOutQuadratic, "easeInOutQuad")
NORVASO_PLAIN(EaseOutInQuadratic, "easeOutInQuad")
NORVASO_PLAIN(EaseInCubic, "easeInCubic")
NORVASO_PLAIN(EaseOutCubic, "easeOutCubic")
NORVASO_PLAIN(EaseInOutCubic, "easeInOutCubic")
NORVASO_PLAIN(EaseOutInCubic, "easeOutInCubic")
NORVASO_PLAIN(EaseInQuartic, "easeInQuat")
NORVASO_PLAIN(EaseOutQuartic, "easeOutQuat")
NORVASO_PLAIN(EaseInOutQuartic, "easeInOutQuat")
NORVASO_PLAIN(EaseOutInQuartic, "easeOutInQuat")
NORVASO_PLAIN(EaseInQuint, "easeInQuint")
NORVASO_PLAIN(EaseOutQuint, "easeOutQuint")
NORVASO_PLAIN(EaseInOutQuint, "easeInOutQuint")
NORVASO_PLAIN(EaseOutInQuint, "easeOutInQuint")
NORVASO_PLAIN(EaseInSine, "easeInSine")
NORVASO_PLAIN(EaseOutSine, "easeOutSine")
NORVASO_PLAIN(EaseInOutSine, "easeInOutSine")
NORVASO_PLAIN(EaseOutInSine, "easeOutInSine")
NORVASO_PLAIN(EaseInExpo, "easeInExpo")
NORVASO_PLAIN(EaseOutExpo, "easeOutExpo")
NORVASO_PLAIN(EaseInOutExpo, "easeInOutExpo")
NORVASO_PLAIN(EaseOutInExpo, "easeOutInExpo")
NORVASO_PLAIN(EaseInCirc, "easeInCirc")
NORVASO_PLAIN(EaseOutCirc, "easeOutCirc")
NORVASO_PLAIN(EaseInOutCirc, "easeInOutCirc")
NORVASO_PLAIN(EaseOutInCirc, "easeOutInCirc")
NORVASO_ELASTIC(EaseInElastic, "easeInElastic")
NORVASO_ELASTIC(EaseOutElastic, "easeOutElastic")
NORVASO_ELASTIC(EaseInOutElastic, "easeInOutElastic")
NORVASO_ELASTIC(EaseOutInElastic, "easeOutInElastic")
NORVASO_BACK(EaseInBack, "easeInBack")
NORVASO_BACK(EaseOutBack, "easeOutBack")
NORVASO_BACK(EaseInOutBack, "easeInOutBack")
NORVASO_BACK(EaseOutInBack, "easeOutInBack")
NORVASO_BOUNCE(EaseInBounce, "easeInBounce")
NORVASO_BOUNCE(EaseOutBounce, "easeOutBounce")
NORVASO_BOUNCE(EaseInOutBounce, "easeInOutBounce")
NORVASO_BOUNCE(EaseOutInBounce, "easeOutInBounce")
NORVASO_PLAIN(EaseLinear, "linear")
NORVASO_PLAIN(EaseInCurve, "easeInCurve")
NORVASO_PLAIN(EaseOutCurve, "easeOutCurve")
NORVASO_PLAIN(EaseSinCurve, "easeSinCurve")
NORVASO_PLAIN(EaseCosineCurve, "easeCosineCurve")

#undef NORVASO_BOUNCE
#undef NORVASO_BACK
#undef NORVASO_ELASTIC
#undef NORVASO_PLAIN
#undef NORVASO_CURVE

namespace easing_forms {

// A period of 0 would divide by zero, and one that is not a number or infinite makes every
// value not a number: the default period stands in for those alone. A negative period has a
// value (the curve's wave runs the other way round).
const EasingCurve::ElasticShape& refreshElasticShape(EasingCurve& curve, float limit) noexcept {
    EasingCurve::ElasticShape& shape = curve.elasticShape;
    shape.amplitude = curve.amplitude;
    shape.period = curve.period;
    shape.limit = limit;
    shape.p = curve.period != 0.0f && std::isfinite(curve.period) ? curve.period : kElasticPeriod;
    if (!(curve.amplitude >= limit)) {
        shape.a = limit;
        shape.s = shape.p / 4.0f;
    } else {
        shape.a = curve.amplitude;
        shape.s = shape.p / kTwoPi * std::asin(limit / curve.amplitude);
    }
    return shape;
}

}  // namespace easing_forms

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
