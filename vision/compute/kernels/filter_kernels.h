#pragma once

#include "vision/compute/engine/kernel_signatures.h"

// Neighbourhood filters on 8-bit grey images with packed rows (stride = width): a 5x5 Gaussian
// blur, Scharr gradients, a 4-neighbour Laplacian and the statistics of the Laplacian's
// magnitude. Each writes only the pixels named below; every other output pixel keeps its
// content. Outputs have the input's size.
namespace cmp {

// Separable 5-tap blur with single-precision weights (w2, w1, w0, w1, w2) =
// (0.061130308, 0.2446533, 0.3884328, ...): a vertical pass into float rows from the scratch
// pool, then a horizontal pass truncated to bytes, each sum taken left to right (top to bottom)
// without fused multiply-adds. `src` and `dst` may be the same image.
//
// The margins restrict the work to a region of interest in steps of four columns: with
// top = max(skipTop, 2), bottom = max(skipBottom - 4, 0), L = max(skipLeft - 5, 0) / 4 and
// R = max(skipRight - 5, 0) / 4, rows [top, height - bottom - 2) and columns
// [4L + 2, 4((width - 4) / 4 - R) + 2) are written (all divisions rounding down). Without margins
// and with a width that is a multiple of 4 that is everything but a two-pixel border.
void gaussian(const unsigned char* src, unsigned char* dst, int width, int height, int skipLeft,
              int skipRight, int skipTop, int skipBottom);
// The same values over rows [max(skipTop, 2), height - max(skipBottom, 2)) and the same columns.
void gaussian_reference(const unsigned char* src, unsigned char* dst, int width, int height,
                        int skipLeft, int skipRight, int skipTop, int skipBottom);

// For rows [1, height - 3) and columns [1, width - 3), exact in 16 bits:
//   gx = 3 (s[y-1][x+1] - s[y-1][x-1]) + 10 (s[y][x+1] - s[y][x-1]) + 3 (s[y+1][x+1] - s[y+1][x-1])
//   gy = 3 (s[y+1][x-1] - s[y-1][x-1]) + 10 (s[y+1][x] - s[y-1][x]) + 3 (s[y+1][x+1] - s[y-1][x+1])
// The last three rows and columns are left alone; images below 5 x 5 are not touched.
void scharr(const unsigned char* src, short* gx, short* gy, int width, int height);
void scharr_reference(const unsigned char* src, short* gx, short* gy, int width, int height);

// L = s[y-1][x] + s[y][x-1] + s[y][x+1] + s[y+1][x] - 4 s[y][x] over the rows and columns of the
// gradients.
void laplacian(const unsigned char* src, short* dst, int width, int height);
void laplacian_reference(const unsigned char* src, short* dst, int width, int height);

// Writes the Laplacian into `lap`, then over exactly the written values takes m = min(|L|, 255):
// mean = sum(m) * d and variance = max(sum(m * m) * d - mean * mean, 0) with
// d = 1 / ((height - 4)(width - 4)) rounded to float. The sum of m is exact; the squares are
// summed in single precision in four lanes over groups of eight columns of each row (lane j
// takes columns j, then j + 4 of a group), with the columns past the last group in one more
// sum: sum(m * m) = ((lane 0 + lane 1) + (lane 2 + lane 3)) + rest. Returns the variance.
// Images below 5 x 5 give 0 and 0 and leave `lap` alone.
float laplacian_mean_variance(const unsigned char* src, short* lap, float& mean, float& variance,
                              int width, int height);
// The same with the squares summed in one sum in raster order; the variance may differ from the
// lane order in its last bits.
float laplacian_mean_variance_reference(const unsigned char* src, short* lap, float& mean,
                                        float& variance, int width, int height);

// Engine implementations, on the input's pixels and size. Always true.
bool gaussian_CPU(const GreyLayer& input, GreyLayer& output, int skipLeft, int skipRight,
                  int skipTop, int skipBottom);
bool scharr_CPU(const GreyLayer& input, ShortLayer& gradientX, ShortLayer& gradientY);
bool laplacian_CPU(const GreyLayer& input, ShortLayer& output);
// Without a Laplacian image the Laplacian goes to a pooled scratch image for the call.
bool laplacian_mean_variance_CPU(const GreyLayer& input, ShortLayer* laplacianImage, float& mean,
                                 float& variance);

}  // namespace cmp
