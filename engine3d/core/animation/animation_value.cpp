#include "engine3d/core/animation/animation_value.h"

#include <algorithm>

namespace gameplay {

AnimationValue::AnimationValue(unsigned int componentCount) : _value(componentCount, 0.0f) {}

void AnimationValue::getFloats(unsigned int index, float* values, unsigned int count) const {
    std::copy_n(_value.data() + index, count, values);
}

void AnimationValue::setFloats(unsigned int index, const float* values, unsigned int count) {
    std::copy_n(values, count, _value.data() + index);
}

}  // namespace gameplay
