#pragma once

#include "engine3d/base/matrix_product.h"

namespace norvaso::sdk_core::tracking_detail {

// out = a x b for column-major 4 x 4 matrices, through the 3D engine's own kernels: each element
// is summed in the order Matrix4::operator* sums it (a[r] b0 + a[4 + r] b1 + a[8 + r] b2 +
// a[12 + r] b3, from the left), so the results are the same, a whole column at a time, as the
// trackers compute their poses for every target of every frame. Both inputs are read before
// `out` is written.
inline void multiply4x4(const float* a, const float* b, float* out) {
#if defined(__SSE2__)
    gameplay::detail::multiplyMatrixSse2(a, b, out);
#else
    gameplay::detail::multiplyMatrixPortable(a, b, out);
#endif
}

}  // namespace norvaso::sdk_core::tracking_detail
