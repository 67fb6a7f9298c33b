#pragma once

// The row loops shared by every instruction set's Hamming paths: `Kernel` holds the query in
// whatever form its instruction set keeps in registers (`Kernel(query)`) and measures one row
// against it (`kernel(row)`). Internal to the kernel files of this folder.
#include <cstddef>
#include <cstdint>

#include "vision/compute/hamming/hamming_kernels.h"

namespace cmp::kernels::rows {

template <typename Kernel>
std::uint32_t pair(const unsigned char* a, const unsigned char* b) {
    return Kernel(a)(b);
}

template <typename Kernel>
void strided(const unsigned char* query, const unsigned char* first, std::ptrdiff_t stride, int count,
             std::uint32_t* out) {
    const Kernel kernel(query);
    for (int i = 0; i < count; ++i) out[i] = kernel(first + stride * i);
}

template <typename Kernel>
void gathered(const unsigned char* query, const unsigned char* const* rows, int count, std::uint32_t* out) {
    const Kernel kernel(query);
    for (int i = 0; i < count; ++i) out[i] = kernel(rows[i]);
}

template <typename Kernel>
constexpr HammingPath path() {
    return {pair<Kernel>, strided<Kernel>, gathered<Kernel>};
}

}  // namespace cmp::kernels::rows
