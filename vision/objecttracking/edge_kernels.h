#pragma once

#include <cstddef>
#include <cstdint>

#include "vision/base/image_primitives_kernels.h"

// The two per-pixel kernels of edge extraction, visible so that tests can hold the vector path
// against the portable one. Both work on four neighbouring pixels at a time: `count` is a
// multiple of 4, and the portable path covers exactly the pixels the vector path covers. The
// SSE2 path gives the same bytes as the portable one on every x86-64 processor.
namespace ostrel::kernels {

// Gradient magnitude and unit direction of `count` pixels from their Scharr derivatives:
//   s = gx^2 + gy^2 as a 32-bit integer (it wraps only for gx = gy = -32768), squared <- s;
//   when float(s) > threshold: r = 1 / sqrt(float(s)), each operation rounded to nearest
//   single precision (IEEE division and square root, never a hardware estimate);
//   magnitude <- float(s) * r, normalX <- float(gx) * r, normalY <- float(gy) * r;
//   otherwise all three <- 0.
// Accuracy: four roundings of at most 2^-24 relative each (the conversion of s, which the square
// root halves, the square root, the division and the final product) keep magnitude, normalX and
// normalY within 4e-7 relative of sqrt(s), gx / sqrt(s) and gy / sqrt(s).
void edgeGradients(Isa isa, const short* gx, const short* gy, int count, float threshold,
                   std::int32_t* squared, float* magnitude, float* normalX, float* normalY);

// Non-maximum suppression of `count` pixels of one row. Every pointer addresses the row's first
// pixel in its buffer; all buffers share `stride` (elements per row), and the rows above and
// below and one column on either side must exist. With n = (normalX, normalY) and S = squared of
// the pixel, the pixel's magnitude is set to 0 unless
//   - its gradient is horizontal (|n.x| >= cos 22.5 deg), vertical (else |n.y| >= cos 22.5 deg)
//     or diagonal, rising when exactly one of n.x, n.y is below 0;
//   - both neighbours across the edge have S below the pixel's (left/right, above/below,
//     above-left/below-right or, rising, above-right/below-left);
//   - both neighbours along the edge (above/below, left/right, above-right/below-left or,
//     rising, above-left/below-right) have S above `threshold` and a unit gradient whose dot
//     product with n (x products plus y products, in float) is at least cos 20 deg.
// Only magnitude is written; every test reads squared and the normals, so the order in which
// rows and pixels are processed does not matter.
void suppressEdgeRow(Isa isa, const std::int32_t* squared, const float* normalX, const float* normalY,
                     std::ptrdiff_t stride, int count, std::int32_t threshold, float* magnitude);

// The two kernels over a whole level of width x height pixels (rows `stride` elements apart in
// every buffer), with the coverage edge extraction gives them. Nothing happens below 9 x 9.
//  - edgeGradients on rows 4 to height - 5, in groups of four columns starting at 4, 8, 12, ...
//    while a group starts below width - 4 (so up to column width - 2); other pixels are not
//    written.
//  - suppressEdgeRow on rows 4, 5, 6, ... in pairs, stopping after the pair starting at y0 once
//    y0 + 2 >= height - 4, in groups of four columns starting at 4, 8, ... while a group starts
//    below width - 8. Every other pixel's magnitude becomes 0: the test cannot vouch for it.
void prepareEdgeLevel(Isa isa, const short* gx, const short* gy, int width, int height, std::ptrdiff_t stride,
                      float threshold, std::int32_t* squared, float* magnitude, float* normalX, float* normalY);
void suppressEdgeLevel(Isa isa, const std::int32_t* squared, const float* normalX, const float* normalY,
                       int width, int height, std::ptrdiff_t stride, std::int32_t threshold, float* magnitude);

// cos 22.5 deg and cos 20 deg as the kernels compare them.
constexpr float kEdgeAxisCosine = 0.9238795f;
constexpr float kEdgeAgreementCosine = 0.9396926f;

#if defined(NORVASO_HAVE_SSE2_KERNELS)
namespace sse2 {
void edgeGradients(const short* gx, const short* gy, int count, float threshold, std::int32_t* squared,
                   float* magnitude, float* normalX, float* normalY);
void suppressEdgeRow(const std::int32_t* squared, const float* normalX, const float* normalY,
                     std::ptrdiff_t stride, int count, std::int32_t threshold, float* magnitude);
}  // namespace sse2
#endif

}  // namespace ostrel::kernels
