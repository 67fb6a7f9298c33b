#pragma once

#include <cmath>
#include <limits>

namespace gameplay {

// Milliseconds computed in floating point from file data (clip ranges over a frame count,
// repeat counts, loop blend times) converted to an unsigned count. A plain cast is undefined
// for a negative, NaN, infinite or too large value; this saturates instead: negative and NaN
// give 0, too large gives the largest value of Unsigned. The fraction is truncated.
template <typename Unsigned>
Unsigned saturatingMilliseconds(double value) {
    if (!(value > 0.0)) return 0;
    // The largest value as a double rounds up to 2^bits, which no longer fits.
    constexpr double kLimit = static_cast<double>(std::numeric_limits<Unsigned>::max());
    if (value >= kLimit) return std::numeric_limits<Unsigned>::max();
    return static_cast<Unsigned>(value);
}

}  // namespace gameplay
