#include "vision/recognition/half_float.h"

#include <bit>
#include <cmath>

namespace ostrel {

float halfToFloat(std::uint16_t half) {
    const std::uint32_t sign = std::uint32_t{half & 0x8000u} << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    const std::uint32_t mantissa = half & 0x3FFu;
    if (exponent == 0) {
        const float magnitude = std::ldexp(static_cast<float>(mantissa), -24);
        return sign != 0 ? -magnitude : magnitude;
    }
    if (exponent == 31) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

std::uint16_t floatToHalf(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t magnitudeBits = bits & 0x7FFFFFFFu;
    if (magnitudeBits > 0x7F800000u) {
        const auto payload = static_cast<std::uint16_t>((magnitudeBits >> 13) & 0x3FFu);
        return static_cast<std::uint16_t>(sign | 0x7C00u | (payload != 0 ? payload : 1u));
    }
    const float magnitude = std::bit_cast<float>(magnitudeBits);
    if (magnitude > 65504.0f) return static_cast<std::uint16_t>(sign | 0x7C00u);
    if (magnitude < 0x1p-14f) return static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(magnitude * 0x1p24f));
    const std::uint32_t exponent = (magnitudeBits >> 23) - 112;
    return static_cast<std::uint16_t>(sign | (exponent << 10) | ((magnitudeBits >> 13) & 0x3FFu));
}

}  // namespace ostrel
