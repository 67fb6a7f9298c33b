#pragma once

#include "vision/base/image_primitives_kernels.h"

// The row kernel behind ir_warpImage, visible so that tests can hold the vector path against the
// plain one. A destination row is walked with H^-1 widened to double: pixel x + 1 adds the first
// column (m00, m10, m20) to the (X, Y, W) of pixel x, and samples the source at
// sx = float(X / W), sy = float(Y / W). Both paths step and divide alike, so they sample the
// same points and write the same bytes.
namespace ostrel::kernels {

struct WarpSource {
    const unsigned char* pixels;
    int width;
    int height;
    const unsigned char* mask;  // null: every point is valid
};

// The walk of one row: (X, Y, W) of its first pixel and the step per pixel.
struct WarpRow {
    double x, y, w;
    double stepX, stepY, stepW;
};

// Warps `count` pixels of one row into `dst` (and `valid`, when given) as ir_warpImage does:
// bilinear values at every inside point, nearest values at valid ones. The vector paths take
// bilinear and nearest sampling without a source mask; the AVX2 one runs first, the SSE2 one
// takes the rest of its blocks.
void warpRow(Isa isa, unsigned char* dst, unsigned char* valid, int count, const WarpSource& source,
             WarpRow row, bool bilinear);

#if defined(NORVASO_HAVE_SSE2_KERNELS)
namespace sse2 {
// A prefix of the row in blocks of four pixels, without a source mask; returns how many pixels
// it did and leaves `row` at the next one.
int warpRow(unsigned char* dst, unsigned char* valid, int count, const WarpSource& source,
            WarpRow& row, bool bilinear);
}  // namespace sse2

// Built only into code compiled for AVX2 and run only where the processor has it.
namespace avx2 {
// As sse2::warpRow in blocks of eight pixels, for sources of at least four bytes.
int warpRow(unsigned char* dst, unsigned char* valid, int count, const WarpSource& source,
            WarpRow& row, bool bilinear);
}  // namespace avx2
#endif

}  // namespace ostrel::kernels
