#pragma once

#include <cstring>
#include <type_traits>

namespace gameplay::testkit {

// Bitwise equality: tells +0 from -0 and compares NaNs by payload, which == cannot.
template <typename T>
bool sameBits(const T& a, const T& b) {
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace gameplay::testkit
