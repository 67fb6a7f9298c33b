#pragma once

#include "vision/base/layer.h"

// Operations on raw 8-bit pixel arrays (rows packed, one byte per element unless stated). They
// allocate nothing the caller frees and report nothing: invalid sizes produce no output.
namespace ostrel {

// n pixels of red, green, blue (and alpha) become n grey bytes:
// (4899 red + 9617 green + 1868 blue) >> 14. Alpha is ignored.
void ir_rgb2grayscale(unsigned char* dst, const unsigned char* src, int n);
void ir_rgba2grayscale(unsigned char* dst, const unsigned char* src, int n);

// Halves an image of `width` columns and size / width rows into width / 2 x rows / 2 packed
// pixels; an odd last column or row is not used. Widths that are multiples of 32 with row counts
// that are multiples of 4 take the fast rounding (truncating halvings, horizontal pairs first);
// every other size the general one (halvings rounding up, vertical pairs first). The choice
// depends on the size only, never on the processor.
void ir_subsample2x(unsigned char* dst, const unsigned char* src, int width, int size);

// Reduces an image by 3 in both directions (width / 3 x rows / 3 pixels, rows width / 3 apart);
// nothing happens when width < 3 or size < 9. See ir_subsample3x_neon_intrinsics.
void ir_subsample3x(unsigned char* dst, const unsigned char* src, int width, int size);

// The 3 : 1 kernel. Of each 3 x 3 block only a = (3j, k), b = (3j + 1, k), c = (3j, k + 1) and
// d = (3j + 1, k + 1) count: out = h(h(h(a, h(a, d)), b), c) with h(p, q) = (p + q) >> 1. A
// plain loop over the output pixels computes each from its own block; there is no chunked
// vector path, so every width takes the same route. Only complete blocks inside the source are
// read and written.
void ir_subsample3x_neon_intrinsics(unsigned char* dst, const unsigned char* src, int width,
                                    int size);

// Integral table of outWidth columns and outSize / outWidth rows over a packed source of
// outWidth - 1 columns and one row fewer: out(x, y) = sum of src(i, j) for i < x, j < y.
// With outWidth below 2 the whole table is 0.
void ir_integrateImageOCV(unsigned int* out, const unsigned char* src, int outWidth, int outSize);

// Smallest and largest of `count` doubles read as rows of `width`, ignoring values equal to -1.
// The first occurrence wins; zero and negative values are never the maximum. Positions are
// (index mod width, index / width), or (index, 0) for width 0. True only when both were found;
// the outputs are written in every case (start values when nothing was found).
bool ir_getMinMaxValues(const double* values, int count, int width, double& minValue,
                        double& maxValue, int& minX, int& minY, int& maxX, int& maxY);

// Histogram equalisation of n bytes: grey 0 stays 0, the others are spread over 1 .. 255 by
// their cumulative count without the zeros.
void ir_equalizeHistogram(const unsigned char* src, unsigned char* dst, int n);

// Clears (sets to 0) the mask pixels 4-connected to (x, y) through source pixels equal to 255.
// Pixels outside the source or the mask take no part.
void ir_floodFill(int x, int y, const Layer<unsigned char>& source, Layer<unsigned char>& mask);

}  // namespace ostrel
