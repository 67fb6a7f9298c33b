#pragma once

#include "vision/compute/engine/kernel_signatures.h"

// Fixed-ratio reductions of 8-bit grey images for pyramids and frame scaling. Source and
// destination rows are packed (stride = width); the destination holds the whole output image,
// whose size follows from the source size by integer division:
//
//   1/2: w/2 x h/2        1/4: w/4 x h/4        2/3: 2(w/3) x 2(h/3)
//   3/4: 3(w/4) x 3(h/4)  3/8: 3(w/8) x 3(h/8)
//
// Source columns and rows beyond the last complete block are ignored, and a source smaller than
// one block writes nothing. The arithmetic is integer and exact, so every form (the scalar
// `_reference`, the portable and the vector paths) gives the same bytes; nothing allocates.
namespace cmp {

// avg(a, b) = (a + b + 1) >> 1. Output (x, y) = avg(avg(s[2y][2x], s[2y+1][2x]),
// avg(s[2y][2x+1], s[2y+1][2x+1])): the rounding is nested, not one rounding of the sum.
void subsample_1_2(const unsigned char* src, unsigned char* dst, int width, int height);
void subsample_1_2_reference(const unsigned char* src, unsigned char* dst, int width, int height);

// The 1/2 reduction applied twice, pixel for pixel.
void subsample_1_4(const unsigned char* src, unsigned char* dst, int width, int height);

// Separable two-tap filters on blocks: B x B source pixels give K x K outputs (2/3: B = 3, K = 2;
// 3/4: B = 4, K = 3; 3/8: B = 8, K = 3). Each output index reads two sources of its block with
// weights in units of 1/2048 (the same table for columns and rows):
//
//   2/3: (0, 1) 1536/512   (1, 2) 512/1536
//   3/4: (0, 1) 1707/341   (1, 2) 1024/1024   (2, 3) 341/1707
//   3/8: (0, 1) 341/1707   (3, 4) 1024/1024   (6, 7) 1707/341
//
// With H(r) = wl * s[r][cl] + wr * s[r][cr] for the two source rows of the output row, in
// unsigned 32-bit arithmetic: out = (((H(rt) >> 4) * vt >> 16) + ((H(rb) >> 4) * vb >> 16) + 2) >> 2.
void subsample_2_3(const unsigned char* src, unsigned char* dst, int width, int height);
void subsample_2_3_reference(const unsigned char* src, unsigned char* dst, int width, int height);
void subsample_3_4(const unsigned char* src, unsigned char* dst, int width, int height);
void subsample_3_4_reference(const unsigned char* src, unsigned char* dst, int width, int height);
void subsample_3_8(const unsigned char* src, unsigned char* dst, int width, int height);
void subsample_3_8_reference(const unsigned char* src, unsigned char* dst, int width, int height);

// Engine implementations: the input's pixels and size, the output's pixels (the output must
// already have the output size; its own size is not read). Always true.
bool subsample_1_2_CPU(const GreyLayer& input, GreyLayer& output);
bool subsample_1_4_CPU(const GreyLayer& input, GreyLayer& output);
bool subsample_2_3_CPU(const GreyLayer& input, GreyLayer& output);
bool subsample_3_4_CPU(const GreyLayer& input, GreyLayer& output);
bool subsample_3_8_CPU(const GreyLayer& input, GreyLayer& output);

}  // namespace cmp
