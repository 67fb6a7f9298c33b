#pragma once

#include <vector>

namespace gameplay {

// The values of one animated property: a short float array that a clip evaluates a curve into
// and hands to the animated target, which reads and blends it component by component. Sized
// once, from the property's component count, so a running clip allocates nothing.
//
// Threads: the render thread only.
class AnimationValue {
  public:
    explicit AnimationValue(unsigned int componentCount);
    AnimationValue(const AnimationValue& copy) = default;
    AnimationValue& operator=(const AnimationValue& v) = default;

    unsigned int getComponentCount() const { return static_cast<unsigned int>(_value.size()); }

    // index must be below the component count.
    float getFloat(unsigned int index) const { return _value[index]; }
    void setFloat(unsigned int index, float value) { _value[index] = value; }
    // Copy count floats starting at index; index + count must not pass the component count.
    void getFloats(unsigned int index, float* values, unsigned int count) const;
    void setFloats(unsigned int index, const float* values, unsigned int count);

    float* data() { return _value.data(); }
    const float* data() const { return _value.data(); }

  private:
    std::vector<float> _value;
};

}  // namespace gameplay
