#pragma once

#include <climits>
#include <cmath>

namespace ostrel {

// Truncation toward zero to int that saturates instead of overflowing: values beyond the int
// range give INT_MIN or INT_MAX, NaN gives `ifNaN`. Coordinates read from stored records may be
// anything, and converting such a value with a plain cast is undefined.
inline int saturatingTrunc(double value, int ifNaN = 0) {
    if (std::isnan(value)) return ifNaN;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace ostrel
