#pragma once

#include <cstdint>

#include "vision/base/image_primitives_kernels.h"

// The accelerated segment test shared by the AGAST and OAST corner detectors. A pixel passes at
// threshold t when at least `arc` consecutive pixels of its ring (wrapping from the last ring
// position to the first) are all brighter than centre + t, or all darker than centre - t; sums
// are exact (no saturation). Images are 8-bit with rows `width` apart; ring pixels are reached
// through 16-bit offsets from the centre.
namespace ast {

using ostrel::kernels::Isa;

struct Ring {
    int size;    // ring positions: 8, 12 or 16
    int arc;     // consecutive positions needed
    int border;  // distance of the farthest ring pixel from the centre along x or y
    std::int8_t dx[16];
    std::int8_t dy[16];
};

// 8-pixel ring (arc 5), 12-pixel diamond and square rings (arc 7), 16-pixel circle (arc 9).
extern const Ring kRing5_8;
extern const Ring kRing7_12d;
extern const Ring kRing7_12s;
extern const Ring kRing9_16;

// Widest image whose ring offsets still fit in 16 bits.
int maxWidth(const Ring& ring);

// offsets[k] = dx_k + dy_k * width for every ring position k.
void ringOffsets(const Ring& ring, int width, std::int16_t* offsets);

// Whether the pixel passes the segment test at `threshold` (any value; from 255 up nothing
// passes, from -256 down everything does).
bool passes(const Ring& ring, const std::int16_t* offsets, const unsigned char* pixel,
            int threshold);

// The weakest contrast (ring pixel minus centre for brighter arcs, centre minus ring pixel for
// darker ones) along the pixel's best arc: the pixel passes at t exactly when t is below it.
int bestArcContrast(const Ring& ring, const std::int16_t* offsets, const unsigned char* pixel);

// The largest t with threshold < t <= 254 at which the pixel passes, or `threshold` itself when
// there is none. Passing is monotone in t, so this is what a bisection over thresholds finds;
// here it is computed directly from the best arc.
int cornerScore(const Ring& ring, const std::int16_t* offsets, const unsigned char* pixel,
                int threshold);

// Tests columns x0..x1 of the row that starts at `row`; writes the passing columns to `found`
// in increasing order (room for x1 - x0 + 1 entries) and returns how many there are. Every
// tested pixel must have its ring inside the image.
int scanRow(Isa isa, const Ring& ring, const std::int16_t* offsets, const unsigned char* row,
            int x0, int x1, int threshold, int* found);

#if defined(NORVASO_HAVE_SSE2_KERNELS)
namespace sse2 {
// Tests 16 columns at a time from x0 while they lie within x1, for thresholds -1 to 254; appends
// to found[count...] and returns the first column it left to the caller.
int scanRow(const Ring& ring, const std::int16_t* offsets, const unsigned char* row, int x0, int x1,
            int threshold, int* found, int& count);
}  // namespace sse2
#endif

}  // namespace ast
