#pragma once

#include <vector>

#include "engine3d/base/ref.h"

namespace gameplay {

// The keyframes of one animated property: points sorted by normalised time (0..1), each with a
// value of n float components, incoming and outgoing tangents (Hermite) or control points
// (Bezier), and the interpolation from that point to the next. Four consecutive components may
// be marked as a quaternion (x, y, z, w), which is then interpolated spherically.
//
// Shared by reference between the channels of an animation and its clones. Evaluation
// allocates nothing and writes only to its destination.
//
// Threads: the render thread only.
class Curve : public Ref {
  public:
    // Stored as read from files: any number is a valid value (47 and above interpolate
    // linearly, as an unknown name's -1 does).
    enum InterpolationType : unsigned int {
        BEZIER,
        BSPLINE,
        FLAT,
        HERMITE,
        LINEAR,
        SMOOTH,
        STEP,
        QUADRATIC_IN, QUADRATIC_OUT, QUADRATIC_IN_OUT, QUADRATIC_OUT_IN,
        CUBIC_IN, CUBIC_OUT, CUBIC_IN_OUT, CUBIC_OUT_IN,
        QUARTIC_IN, QUARTIC_OUT, QUARTIC_IN_OUT, QUARTIC_OUT_IN,
        QUINTIC_IN, QUINTIC_OUT, QUINTIC_IN_OUT, QUINTIC_OUT_IN,
        SINE_IN, SINE_OUT, SINE_IN_OUT, SINE_OUT_IN,
        EXPONENTIAL_IN, EXPONENTIAL_OUT, EXPONENTIAL_IN_OUT, EXPONENTIAL_OUT_IN,
        CIRCULAR_IN, CIRCULAR_OUT, CIRCULAR_IN_OUT, CIRCULAR_OUT_IN,
        ELASTIC_IN, ELASTIC_OUT, ELASTIC_IN_OUT, ELASTIC_OUT_IN,
        OVERSHOOT_IN, OVERSHOOT_OUT, OVERSHOOT_IN_OUT, OVERSHOOT_OUT_IN,
        BOUNCE_IN, BOUNCE_OUT, BOUNCE_IN_OUT, BOUNCE_OUT_IN
    };

    // Every point at time 0 with LINEAR interpolation except the last, at time 1; values zero.
    // A point count of 0 is taken as 1 (a curve always has a point).
    static Curve* create(unsigned int pointCount, unsigned int componentCount);

    unsigned int getPointCount() const { return _pointCount; }
    unsigned int getComponentCount() const { return _componentCount; }
    float getStartTime() const { return _times.front(); }
    float getEndTime() const { return _times.back(); }

    // index must be below the point count; value arrays hold the component count.
    float getPointTime(unsigned int index) const { return _times[index]; }
    InterpolationType getPointInterpolation(unsigned int index) const { return _types[index]; }
    // Null arrays are left as they are.
    void setPoint(unsigned int index, float time, const float* value, InterpolationType type);
    void setPoint(unsigned int index, float time, const float* value, InterpolationType type,
                  const float* inValue, const float* outValue);
    void setTangent(unsigned int index, InterpolationType type, const float* inValue,
                    const float* outValue);
    // Null destinations are skipped.
    void getPointValues(unsigned int index, float* value, float* inValue, float* outValue) const;

    // Marks components offset..offset+3 as a quaternion (they must lie inside the value).
    void setQuaternionOffset(unsigned int offset);
    bool hasQuaternionOffset() const { return _hasQuaternionOffset; }

    // Writes the component count floats of the curve at time (0..1) into dst.
    void evaluate(float time, float* dst) const;
    // The same over the part of the curve between startTime and endTime, time running 0..1
    // across it; with a loop blend time, times past the end blend back towards the start.
    void evaluate(float time, float startTime, float endTime, float loopBlendTime,
                  float* dst) const;

    // The interpolation of the given name ("LINEAR", "BOUNCE_OUT", ...); -1 when unknown.
    static int getInterpolationType(const char* name);
    static float lerp(float s, float from, float to) { return from + (to - from) * s; }

    // The eased fraction of the easing kinds QUADRATIC_IN..BOUNCE_OUT_IN; s for other kinds.
    static float ease(unsigned int type, float s);

  private:
    Curve(unsigned int pointCount, unsigned int componentCount);
    ~Curve() override = default;

    const float* value(unsigned int i) const { return &_values[i * _componentCount]; }
    const float* inValue(unsigned int i) const { return &_inValues[i * _componentCount]; }
    const float* outValue(unsigned int i) const { return &_outValues[i * _componentCount]; }
    void copyValue(unsigned int i, float* dst) const;
    // The whole curve at a time strictly inside it when nothing is irregular; false otherwise.
    bool evaluatePlain(float time, float* dst) const;
    // evaluate past its plain path: ranges, ends, loop blends, curved kinds and disorder.
    void evaluateRange(float time, float startTime, float endTime, float loopBlendTime,
                       float* dst) const;
    // What at index keeps the plain path from being taken: neighbouring times that do not
    // ascend (NaN included) and, before the last point, an interpolation other than a straight
    // line.
    unsigned int irregularitiesAround(unsigned int index) const;
    int determineIndex(float time, int min, int max) const;
    void interpolate(unsigned int from, unsigned int to, float s, float* dst) const;
    void interpolateLinear(float s, const float* from, const float* to, float* dst) const;
    void interpolateBezier(float s, unsigned int from, unsigned int to, float* dst) const;
    void interpolateBSpline(float s, unsigned int from, unsigned int to, float* dst) const;
    void interpolateHermite(float s, unsigned int from, unsigned int to, float* dst) const;
    void interpolateHermiteFlat(float s, unsigned int from, unsigned int to, float* dst) const;
    void interpolateHermiteSmooth(float s, unsigned int from, unsigned int to,
                                  float* dst) const;
    void interpolateQuaternion(float p, const float* from, const float* to, float* dst) const;
    // Whether component c lies inside the quaternion block.
    bool inQuaternion(unsigned int c) const {
        return _hasQuaternionOffset && c >= _quaternionOffset && c < _quaternionOffset + 4;
    }

    unsigned int _pointCount;
    unsigned int _componentCount;
    bool _hasQuaternionOffset = false;
    unsigned int _quaternionOffset = 0;
    // Per point, apart so that the time search reads only times.
    std::vector<float> _times;
    std::vector<InterpolationType> _types;
    std::vector<float> _values;
    std::vector<float> _inValues;
    std::vector<float> _outValues;
    // How many of those the whole curve has (each pair and each point counted once): while
    // there are none, a time inside the span finds its segment by one bisection and
    // interpolates straight.
    unsigned int _irregularities = 0;
};

}  // namespace gameplay
