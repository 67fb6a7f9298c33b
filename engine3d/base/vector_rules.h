#pragma once

#include <cmath>

// Rules the vector types share, written once (not part of the engine's interface).
namespace gameplay::detail {

// Copies source into dst (when they differ) and scales dst to unit length with source's
// length: nothing changes when the squared length is exactly 1 or the length is below
// tolerance. V has lengthSquared() and scale(float).
template <typename V>
void normalizeInto(const V& source, V* dst, float tolerance) {
    const float n = source.lengthSquared();
    if (dst != &source) *dst = source;
    if (n == 1.0f) return;
    const float length = std::sqrt(n);
    if (length < tolerance) return;
    dst->scale(1.0f / length);
}

// Raised to low, then lowered to high: high wins when low > high.
inline float clampComponent(float value, float low, float high) {
    if (value < low) value = low;
    if (value > high) value = high;
    return value;
}

}  // namespace gameplay::detail
