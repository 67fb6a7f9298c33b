#pragma once

// The paths behind the corner kernels, visible so that tests can hold each vector path against
// the portable one, and so that the extractors can pass the room left in a corner list that
// several detection windows fill in turn.
#include "vision/base/image_primitives_kernels.h"
#include "vision/compute/engine/kernel_signatures.h"

namespace cmp::kernels {

using ostrel::kernels::Isa;

// The segment test's circle of radius 3: pixel n at (dx, dy), counter-clockwise on screen from the
// right (y grows downward).
inline constexpr int kFastCircle[16][2] = {{3, 0},  {3, -1}, {2, -2}, {1, -3}, {0, -3}, {-1, -3}, {-2, -2}, {-3, -1},
                                           {-3, 0}, {-3, 1}, {-2, 2}, {-1, 3}, {0, 3},  {1, 3},   {2, 2},   {3, 1}};

// orb_fast with the candidate grouping of the vector kernel (groups of 8 from the window's first
// column, incomplete groups skipped) on every path, writing at most `capacity` corners.
int orbFast(Isa isa, const unsigned char* image, unsigned short* corners, int capacity, int threshold,
            int width, int height, int left, int right, int top, int bottom, const FeatureMask* mask,
            bool maskMode);
void orbResponse(Isa isa, const unsigned char* image, const unsigned short* corners, float* responses,
                 int count, int width);

#if defined(NORVASO_HAVE_SSE2_KERNELS)
namespace sse2 {
// Segment test of the candidates of one row from column `from` (at least 3), in groups of 16 or,
// at the end, 8 up to `to` (to - from a multiple of 8), for a threshold in 0 .. 255, while the
// loads stay inside the row and the rows below. Writes the corners' columns in order to
// `columns` and their number to `found`; returns the column reached.
int fastRow(const unsigned char* row, int width, int threshold, int from, int to, unsigned short* columns,
            int& found);
// The three exact structure-tensor sums around (x, y).
void tensorSums(const unsigned char* image, int width, int x, int y, int& a, int& b, int& c);
}  // namespace sse2

namespace avx2 {
// The segment test of sse2::fastRow in groups of 32.
int fastRow(const unsigned char* row, int width, int threshold, int from, int to, unsigned short* columns,
            int& found);
}  // namespace avx2
#endif

}  // namespace cmp::kernels
