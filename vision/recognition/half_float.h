#pragma once

#include <cstdint>

namespace ostrel {

// IEEE 754 binary16 as target collection files store it.

// Exact: subnormals, infinities and NaN (its payload in the top mantissa bits) included.
float halfToFloat(std::uint16_t half);

// Rounds toward zero: the mantissa is truncated to ten bits, magnitudes below 2^-14 become the
// subnormal floor(|x| * 2^24). Magnitudes above 65504 and infinity give infinity; NaN keeps its
// top ten mantissa bits (0x7C01 when those are zero). The sign is kept, also for zero.
std::uint16_t floatToHalf(float value);

}  // namespace ostrel
