#pragma once

#include <cstring>

namespace norvaso::sdk_core::tracking_detail {

// out = a x b for column-major 4 x 4 matrices, each element summed in the order
// Matrix4::operator* sums it (a[r] b0 + a[4 + r] b1 + a[8 + r] b2 + a[12 + r] b3, from the left),
// so the results are the same; a whole column of four rows at a time, as the trackers compute
// their poses for every target of every frame. `out` overlaps neither input.
inline void multiply4x4(const float* a, const float* b, float* out) {
    using Column = float __attribute__((vector_size(16)));
    Column a0, a1, a2, a3;
    std::memcpy(&a0, a, sizeof a0);
    std::memcpy(&a1, a + 4, sizeof a1);
    std::memcpy(&a2, a + 8, sizeof a2);
    std::memcpy(&a3, a + 12, sizeof a3);
    Column columns[4];
    for (int c = 0; c < 4; ++c) {
        const float* bc = b + 4 * c;
        columns[c] = a0 * bc[0] + a1 * bc[1] + a2 * bc[2] + a3 * bc[3];
    }
    std::memcpy(out, columns, sizeof columns);
}

}  // namespace norvaso::sdk_core::tracking_detail
