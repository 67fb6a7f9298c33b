#include "engine3d/core/animation/curve.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine3d/base/quaternion.h"

namespace gameplay {

namespace {

constexpr float kPi = 3.14159265358979323846f;

const char* const kInterpolationNames[] = {
    "BEZIER", "BSPLINE", "FLAT", "HERMITE", "LINEAR", "SMOOTH", "STEP",
    "QUADRATIC_IN", "QUADRATIC_OUT", "QUADRATIC_IN_OUT", "QUADRATIC_OUT_IN",
    "CUBIC_IN", "CUBIC_OUT", "CUBIC_IN_OUT", "CUBIC_OUT_IN",
    "QUARTIC_IN", "QUARTIC_OUT", "QUARTIC_IN_OUT", "QUARTIC_OUT_IN",
    "QUINTIC_IN", "QUINTIC_OUT", "QUINTIC_IN_OUT", "QUINTIC_OUT_IN",
    "SINE_IN", "SINE_OUT", "SINE_IN_OUT", "SINE_OUT_IN",
    "EXPONENTIAL_IN", "EXPONENTIAL_OUT", "EXPONENTIAL_IN_OUT", "EXPONENTIAL_OUT_IN",
    "CIRCULAR_IN", "CIRCULAR_OUT", "CIRCULAR_IN_OUT", "CIRCULAR_OUT_IN",
    "ELASTIC_IN", "ELASTIC_OUT", "ELASTIC_IN_OUT", "ELASTIC_OUT_IN",
    "OVERSHOOT_IN", "OVERSHOOT_OUT", "OVERSHOOT_IN_OUT", "OVERSHOOT_OUT_IN",
    "BOUNCE_IN", "BOUNCE_OUT", "BOUNCE_IN_OUT", "BOUNCE_OUT_IN"};
constexpr unsigned int kTypeCount = sizeof(kInterpolationNames) / sizeof(kInterpolationNames[0]);

float power(float s, int k) {
    float r = s;
    for (int i = 1; i < k; ++i) r *= s;
    return r;
}

float bounce(float x) {
    if (x < 0.36363637f) return 7.5625f * x * x;
    if (x < 0.72727275f) {
        x -= 0.54545456f;
        return 7.5625f * x * x + 0.75f;
    }
    if (x < 0.90909094f) {
        x -= 0.8181818f;
        return 7.5625f * x * x + 0.9375f;
    }
    x -= 0.95454544f;
    return 7.5625f * x * x + 0.984375f;
}

// The IN (out == false) or OUT form of a family, family 0 being QUADRATIC.
float easeInOrOut(unsigned int family, bool out, float s) {
    switch (family) {
        case 0: case 1: case 2: case 3: {
            const int k = static_cast<int>(family) + 2;
            return out ? 1.0f - power(1.0f - s, k) : power(s, k);
        }
        case 4:
            return out ? std::sin(s * kPi / 2.0f) : 1.0f - std::cos(s * kPi / 2.0f);
        case 5:
            if (out) return s == 1.0f ? 1.0f : 1.0f - std::exp(-10.0f * s);
            return s == 0.0f ? 0.0f : std::exp(10.0f * (s - 1.0f));
        case 6:
            return out ? std::sqrt(1.0f - (s - 1.0f) * (s - 1.0f)) : 1.0f - std::sqrt(1.0f - s * s);
        case 7:
            if (s == 0.0f || s == 1.0f) return s;
            if (out) return std::exp(-10.0f * s) * std::sin((s - 0.075f) * 2.0f * kPi / 0.3f) + 1.0f;
            return -std::exp(10.0f * (s - 1.0f)) * std::sin((s - 1.0f - 0.075f) * 2.0f * kPi / 0.3f);
        case 8:
            if (out) {
                const float g = s - 1.0f;
                return g * g * (2.70158f * g + 1.70158f) + 1.0f;
            }
            return s * s * (2.70158f * s - 1.70158f);
        default:
            return out ? bounce(s) : 1.0f - bounce(1.0f - s);
    }
}

// The OUT_IN rule applied to BOUNCE, expanded into one quadratic per interval.
float bounceOutIn(float s) {
    auto quadratic = [](float d, float c) { return 15.125f * d * d + c; };
    if (s < 0.18181819f) return quadratic(s, 0.0f);
    if (s < 0.36363637f) return quadratic(s - 0.27272728f, 0.375f);
    if (s < 0.45454547f) return quadratic(s - 0.40909090f, 0.46875f);
    if (s < 0.5f) return quadratic(s - 0.47727272f, 0.4921875f);
    if (s < 0.54545456f) return 0.5078125f - 15.125f * (s - 0.52272728f) * (s - 0.52272728f);
    if (s < 0.6363636f) return 0.53125f - 15.125f * (s - 0.5909091f) * (s - 0.5909091f);
    if (s < 0.8181818f) return 0.625f - 15.125f * (s - 0.72727275f) * (s - 0.72727275f);
    return 1.0f - 15.125f * (1.0f - s) * (1.0f - s);
}

}  // namespace

float Curve::ease(unsigned int type, float s) {
    if (type < QUADRATIC_IN || type > BOUNCE_OUT_IN) return s;
    const unsigned int family = (type - QUADRATIC_IN) / 4;
    const unsigned int variant = (type - QUADRATIC_IN) % 4;
    if (variant < 2) return easeInOrOut(family, variant == 1, s);

    switch (type) {
        case EXPONENTIAL_IN_OUT:
        case EXPONENTIAL_OUT_IN: {
            if (s == 0.0f || s == 1.0f) return s;
            const bool inFirst = type == EXPONENTIAL_IN_OUT;
            if (s < 0.5f) {
                const float g = 2.0f * s;
                return (inFirst ? std::exp(10.0f * (g - 1.0f)) : 1.0f - std::exp(-10.0f * g)) / 2.0f;
            }
            const float g = 2.0f * s - 1.0f;
            return (1.0f + (inFirst ? 1.0f - std::exp(-10.0f * g) : std::exp(10.0f * (g - 1.0f)))) /
                   2.0f;
        }
        case ELASTIC_IN_OUT: {
            if (s == 0.0f || s == 1.0f) return s;
            const float g = 2.0f * s - 1.0f;
            const float wave = std::sin((g - 0.1125f) * 2.0f * kPi / 0.45f);
            if (g < 0.0f) return -0.5f * std::exp(10.0f * g) * wave;
            return 0.5f * std::exp(-10.0f * g) * wave + 1.0f;
        }
        case ELASTIC_OUT_IN: {
            if (s == 0.0f || s == 1.0f) return s;
            const float g = 2.0f * s;
            const float e = g < 1.0f ? -10.0f * g : 10.0f * (g - 2.0f);
            return 0.5f * std::exp(e) * std::sin((g - 0.1125f) * 2.0f * kPi / 0.45f) + 0.5f;
        }
        case OVERSHOOT_IN_OUT: {
            const float g = 2.0f * s;
            if (g < 1.0f) return 0.5f * g * g * (3.5949094f * g - 2.5949094f);
            const float h = g - 2.0f;
            return 0.5f * (h * h * (3.5949094f * h + 2.5949094f) + 2.0f);
        }
        case OVERSHOOT_OUT_IN: {
            const float g = 2.0f * s - 1.0f;
            const float c = g < 0.0f ? 2.5949094f : -2.5949094f;
            return 0.5f * (g * g * (3.5949094f * g + c) + 1.0f);
        }
        case BOUNCE_OUT_IN:
            return bounceOutIn(s);
        default:
            break;
    }
    const bool inFirst = variant == 2;
    if (s < 0.5f) return easeInOrOut(family, !inFirst, 2.0f * s) / 2.0f;
    return (1.0f + easeInOrOut(family, inFirst, 2.0f * s - 1.0f)) / 2.0f;
}

Curve* Curve::create(unsigned int pointCount, unsigned int componentCount) {
    return new Curve(std::max(pointCount, 1u), componentCount);
}

Curve::Curve(unsigned int pointCount, unsigned int componentCount)
    : _pointCount(pointCount),
      _componentCount(componentCount),
      _times(pointCount, 0.0f),
      _types(pointCount, LINEAR),
      _values(static_cast<std::size_t>(pointCount) * componentCount, 0.0f),
      _inValues(_values.size(), 0.0f),
      _outValues(_values.size(), 0.0f) {
    _times.back() = 1.0f;
}

void Curve::setPoint(unsigned int index, float time, const float* value, InterpolationType type) {
    setPoint(index, time, value, type, nullptr, nullptr);
}

void Curve::setPoint(unsigned int index, float time, const float* value, InterpolationType type,
                     const float* inValue, const float* outValue) {
    _irregularities -= irregularitiesAround(index);
    _times[index] = time;
    _irregularities += irregularitiesAround(index);
    if (value != nullptr) {
        std::memcpy(&_values[index * _componentCount], value, 4u * _componentCount);
    }
    setTangent(index, type, inValue, outValue);
}

unsigned int Curve::irregularitiesAround(unsigned int index) const {
    auto descends = [this](unsigned int i) { return !(_times[i] <= _times[i + 1]) ? 1u : 0u; };
    unsigned int count = 0;
    if (index > 0) count += descends(index - 1);
    if (index + 1 < _pointCount) {
        count += descends(index);
        // Unknown kinds (past the last easing) interpolate straight, as LINEAR does.
        const unsigned int type = _types[index];
        count += type == LINEAR || type > BOUNCE_OUT_IN ? 0u : 1u;
    }
    return count;
}

void Curve::setTangent(unsigned int index, InterpolationType type, const float* inValue,
                       const float* outValue) {
    _irregularities -= irregularitiesAround(index);
    _types[index] = type;
    _irregularities += irregularitiesAround(index);
    if (inValue != nullptr) {
        std::memcpy(&_inValues[index * _componentCount], inValue, 4u * _componentCount);
    }
    if (outValue != nullptr) {
        std::memcpy(&_outValues[index * _componentCount], outValue, 4u * _componentCount);
    }
}

void Curve::getPointValues(unsigned int index, float* value, float* inValue,
                           float* outValue) const {
    if (value != nullptr) std::memcpy(value, this->value(index), 4u * _componentCount);
    if (inValue != nullptr) std::memcpy(inValue, this->inValue(index), 4u * _componentCount);
    if (outValue != nullptr) std::memcpy(outValue, this->outValue(index), 4u * _componentCount);
}

void Curve::setQuaternionOffset(unsigned int offset) {
    // A block that would reach past the value is not a quaternion of this curve.
    if (_componentCount < 4 || offset > _componentCount - 4) return;
    _hasQuaternionOffset = true;
    _quaternionOffset = offset;
}

int Curve::getInterpolationType(const char* name) {
    if (name == nullptr) return -1;
    for (unsigned int i = 0; i < kTypeCount; ++i) {
        if (std::strcmp(name, kInterpolationNames[i]) == 0) return static_cast<int>(i);
    }
    return -1;
}

void Curve::copyValue(unsigned int i, float* dst) const {
    std::memcpy(dst, value(i), 4u * _componentCount);
}

// Inlined into evaluate: it runs for every animated property every frame.
[[gnu::always_inline]] inline int Curve::determineIndex(float time, int min, int max) const {
    // Bisection for the last index in min..max whose time is at most time (min - 1 when there
    // is none).
    if (max < min) return max;
    const float* begin = _times.data() + min;
    const float* first = std::upper_bound(begin, _times.data() + max + 1, time);
    return min + static_cast<int>(first - begin) - 1;
}

// The common case, with the same arithmetic as the general path (evaluateRange): the whole
// curve, straight segments, times ascending and `time` strictly inside them (so no clamp, no
// loop blend, and a segment of positive span). False, with nothing written, otherwise.
[[gnu::always_inline]] inline bool Curve::evaluatePlain(float time, float* dst) const {
    if (_irregularities != 0) return false;
    const float* times = _times.data();
    const unsigned int last = _pointCount - 1;
    if (!(time > times[0] && time < times[last])) return false;
    const auto to = static_cast<unsigned int>(std::upper_bound(times + 1, times + last, time) - times);
    const unsigned int from = to - 1;
    const float span = times[to] - times[from];
    interpolateLinear((time - times[from]) / span, value(from), value(to), dst);
    return true;
}

void Curve::evaluate(float time, float* dst) const {
    if (!evaluatePlain(time, dst)) evaluateRange(time, 0.0f, 1.0f, 0.0f, dst);
}

void Curve::evaluate(float time, float startTime, float endTime, float loopBlendTime,
                     float* dst) const {
    if (!(startTime > 0.0f) && !(endTime < 1.0f) && evaluatePlain(time, dst)) return;
    evaluateRange(time, startTime, endTime, loopBlendTime, dst);
}

// Apart from evaluate so that the plain path saves no registers for it.
[[gnu::noinline]] void Curve::evaluateRange(float time, float startTime, float endTime,
                                            float loopBlendTime, float* dst) const {
    if (_pointCount == 1) {
        copyValue(0, dst);
        return;
    }

    // Step 1: the range of points and the local time within it.
    const int last = static_cast<int>(_pointCount) - 1;
    int min = 0;
    int max = last;
    float local = time;
    if (startTime > 0.0f || endTime < 1.0f) {
        min = std::clamp(determineIndex(startTime, 0, max), 0, last);
        max = std::clamp(determineIndex(endTime, min, max), min, last);
        local = _times[min] + (_times[max] - _times[min]) * time;
    }
    const float minTime = _times[min];
    const float maxTime = _times[max];
    if (loopBlendTime == 0.0f) local = std::clamp(local, std::min(minTime, maxTime), std::max(minTime, maxTime));

    // Step 2: exactly on an end of the range, no interpolation.
    if (local == minTime) {
        copyValue(static_cast<unsigned int>(min), dst);
        return;
    }
    if (local == maxTime) {
        copyValue(static_cast<unsigned int>(max), dst);
        return;
    }

    // Step 3: the two points and the fraction between them.
    unsigned int from;
    unsigned int to;
    float s;
    if (local > maxTime) {
        from = static_cast<unsigned int>(max);
        to = static_cast<unsigned int>(min);
        s = (local - maxTime) / loopBlendTime;
    } else if (local < minTime) {
        from = static_cast<unsigned int>(min);
        to = static_cast<unsigned int>(max);
        s = (minTime - local) / loopBlendTime;
    } else {
        // Keys out of order (a hostile file) could place the search outside the range.
        const int index = std::clamp(determineIndex(local, min, max), min, max);
        from = static_cast<unsigned int>(index);
        to = index == max ? from : from + 1;
        const float span = _times[to] - _times[from];
        s = span > 0.0f ? (local - _times[from]) / span : 0.0f;
    }
    interpolate(from, to, s, dst);
}

[[gnu::always_inline]] inline void Curve::interpolate(unsigned int from, unsigned int to, float s,
                                                     float* dst) const {
    switch (_types[from]) {
        case BEZIER:
            interpolateBezier(s, from, to, dst);
            return;
        case BSPLINE:
            interpolateBSpline(s, from, to, dst);
            return;
        case FLAT:
            interpolateHermiteFlat(s, from, to, dst);
            return;
        case HERMITE:
            interpolateHermite(s, from, to, dst);
            return;
        case SMOOTH:
            interpolateHermiteSmooth(s, from, to, dst);
            return;
        case STEP:
            copyValue(from, dst);
            return;
        default: {
            const unsigned int type = _types[from];
            const bool eased = type >= QUADRATIC_IN && type <= BOUNCE_OUT_IN;
            interpolateLinear(eased ? ease(type, s) : s, value(from), value(to), dst);
            return;
        }
    }
}

[[gnu::always_inline]] inline void Curve::interpolateLinear(float s, const float* from,
                                                           const float* to, float* dst) const {
    auto scalars = [&](unsigned int begin, unsigned int end) {
        for (unsigned int c = begin; c < end; ++c) {
            dst[c] = from[c] == to[c] ? from[c] : from[c] + (to[c] - from[c]) * s;
        }
    };
    if (!_hasQuaternionOffset) {
        scalars(0, _componentCount);
        return;
    }
    const unsigned int q = _quaternionOffset;
    scalars(0, q);
    scalars(q + 4, _componentCount);
    interpolateQuaternion(s, from + q, to + q, dst + q);
}

void Curve::interpolateBezier(float s, unsigned int from, unsigned int to, float* dst) const {
    const float oneMinusS = 1.0f - s;
    const float eq0 = oneMinusS * oneMinusS * oneMinusS;
    const float eq1 = 3.0f * s * oneMinusS * oneMinusS;
    const float eq2 = 3.0f * s * s * oneMinusS;
    const float eq3 = s * s * s;
    const float* y1 = value(from);
    const float* y2 = value(to);
    const float* out1 = outValue(from);
    const float* in2 = inValue(to);
    for (unsigned int c = 0; c < _componentCount; ++c) {
        if (inQuaternion(c)) continue;
        dst[c] = y1[c] == y2[c] ? y1[c] : eq0 * y1[c] + eq1 * out1[c] + eq2 * in2[c] + eq3 * y2[c];
    }
    if (_hasQuaternionOffset) {
        const unsigned int q = _quaternionOffset;
        const float p = eq0 * _times[from] + eq1 * out1[q] + eq2 * in2[q] +
                        eq3 * _times[to];
        interpolateQuaternion(p, y1 + q, y2 + q, dst + q);
    }
}

void Curve::interpolateBSpline(float s, unsigned int from, unsigned int to, float* dst) const {
    const float oneMinusS = 1.0f - s;
    const float s2 = s * s;
    const float s3 = s2 * s;
    const float eq0 = oneMinusS * oneMinusS * oneMinusS / 6.0f;
    const float eq1 = (3.0f * s3 - 6.0f * s2 + 4.0f) / 6.0f;
    const float eq2 = (-3.0f * s3 + 3.0f * s2 + 3.0f * s + 1.0f) / 6.0f;
    const float eq3 = s3 / 6.0f;
    const float* c0 = value(from == 0 ? from : from - 1);
    const float* c1 = value(from);
    const float* c2 = value(to);
    const float* c3 = value(to == _pointCount - 1 ? to : to + 1);
    for (unsigned int c = 0; c < _componentCount; ++c) {
        if (inQuaternion(c)) continue;
        dst[c] = c1[c] == c2[c] ? c1[c] : eq0 * c0[c] + eq1 * c1[c] + eq2 * c2[c] + eq3 * c3[c];
    }
    if (_hasQuaternionOffset) {
        const unsigned int q = _quaternionOffset;
        interpolateQuaternion(s, c1 + q, c2 + q, dst + q);
    }
}

namespace {

struct HermiteBasis {
    explicit HermiteBasis(float s) {
        const float s2 = s * s;
        const float s3 = s2 * s;
        h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
        h01 = -2.0f * s3 + 3.0f * s2;
        h10 = s3 - 2.0f * s2 + s;
        h11 = s3 - s2;
    }
    float h00, h01, h10, h11;
};

}  // namespace

void Curve::interpolateHermite(float s, unsigned int from, unsigned int to, float* dst) const {
    const HermiteBasis h(s);
    const float* y1 = value(from);
    const float* y2 = value(to);
    const float* out1 = outValue(from);
    const float* in2 = inValue(to);
    for (unsigned int c = 0; c < _componentCount; ++c) {
        if (inQuaternion(c)) continue;
        dst[c] = y1[c] == y2[c]
                     ? y1[c]
                     : h.h00 * y1[c] + h.h01 * y2[c] + h.h10 * out1[c] + h.h11 * in2[c];
    }
    if (_hasQuaternionOffset) {
        const unsigned int q = _quaternionOffset;
        const float p = h.h00 * _times[from] + h.h01 * _times[to] +
                        h.h10 * out1[q] + h.h11 * in2[q];
        interpolateQuaternion(p, y1 + q, y2 + q, dst + q);
    }
}

void Curve::interpolateHermiteFlat(float s, unsigned int from, unsigned int to, float* dst) const {
    const HermiteBasis h(s);
    const float* y1 = value(from);
    const float* y2 = value(to);
    for (unsigned int c = 0; c < _componentCount; ++c) {
        if (inQuaternion(c)) continue;
        dst[c] = y1[c] == y2[c] ? y1[c] : h.h00 * y1[c] + h.h01 * y2[c];
    }
    if (_hasQuaternionOffset) {
        const unsigned int q = _quaternionOffset;
        const float p = h.h00 * _times[from] + h.h01 * _times[to];
        interpolateQuaternion(p, y1 + q, y2 + q, dst + q);
    }
}

void Curve::interpolateHermiteSmooth(float s, unsigned int from, unsigned int to,
                                     float* dst) const {
    const HermiteBasis h(s);
    const float t1 = _times[from];
    const float t2 = _times[to];
    const bool hasBefore = from > 0;
    const bool hasAfter = to + 1 < _pointCount;
    const float t0 = hasBefore ? _times[from - 1] : 0.0f;
    const float t3 = hasAfter ? _times[to + 1] : 0.0f;
    const float* y0 = hasBefore ? value(from - 1) : nullptr;
    const float* y1 = value(from);
    const float* y2 = value(to);
    const float* y3 = hasAfter ? value(to + 1) : nullptr;
    for (unsigned int c = 0; c < _componentCount; ++c) {
        if (inQuaternion(c)) continue;
        if (y1[c] == y2[c]) {
            dst[c] = y1[c];
            continue;
        }
        const float a = hasBefore ? ((t1 - t0) / (t2 - t0)) * (y2[c] - y0[c]) : y2[c] - y1[c];
        const float b = hasAfter ? ((t2 - t1) / (t3 - t1)) * (y3[c] - y1[c]) : y2[c] - y1[c];
        dst[c] = h.h00 * y1[c] + h.h01 * y2[c] + h.h10 * a + h.h11 * b;
    }
    if (_hasQuaternionOffset) {
        const unsigned int q = _quaternionOffset;
        const float a = hasBefore ? (t2 - t0) * ((t1 - t0) / (t2 - t0)) : t2 - t1;
        const float b = hasAfter ? (t3 - t1) * ((t2 - t1) / (t3 - t1)) : t2 - t1;
        const float p = h.h00 * t1 + h.h01 * t2 + h.h10 * a + h.h11 * b;
        interpolateQuaternion(p, y1 + q, y2 + q, dst + q);
    }
}

void Curve::interpolateQuaternion(float p, const float* from, const float* to, float* dst) const {
    if (p >= 0.0f) {
        Quaternion::slerp(from, to, p, dst);
    } else {
        Quaternion::slerp(to, from, p, dst);
    }
}

}  // namespace gameplay
