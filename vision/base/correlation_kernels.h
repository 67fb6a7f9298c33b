#pragma once

#include "vision/base/image_primitives_kernels.h"

// The implementations behind the correlation kernels, visible so that tests can hold the vector
// paths against the plain definitions. With `Isa::Portable` each function is the plain
// definition; with `Isa::Sse2` the 8-column blocks run in 16-bit lanes with 32-bit
// multiply-accumulate and give the same integers, so every quotient formed from them is the same
// float or double. Masks hold 0 and 1; the vector paths multiply by the mask byte where the plain
// ones test for 1.
namespace ostrel::kernels {

// sum (a m) b and sum (a m)^2 over an n x n block, m the mask byte (mask rows n bytes apart) or
// 1 without a mask. The vector path takes blocks whose n is a multiple of 8.
void crossAndSquareSums(Isa isa, const unsigned char* a, int strideA, const unsigned char* b,
                        int strideB, int n, const unsigned char* mask, int& cross, int& squares);

// sum (a - b)^2 over an n x n block; the vector path takes n a multiple of 8.
int squaredDifferences(Isa isa, const unsigned char* a, int strideA, const unsigned char* b,
                       int strideB, int n);

// The zero-mean correlation of an n x n window with a patch of the given mean (see xcssn); the
// vector path takes n = 8.
float zeroMeanCorrelation(Isa isa, const unsigned char* window, int stride,
                          const unsigned char* patch, int n, int patchMean,
                          const unsigned char* mask);

#if defined(NORVASO_HAVE_SSE2_KERNELS)
namespace sse2 {
void crossAndSquareSums8(const unsigned char* a, int strideA, const unsigned char* b, int strideB,
                         int n, const unsigned char* mask, int& cross, int& squares);
int squaredDifferences8(const unsigned char* a, int strideA, const unsigned char* b, int strideB,
                        int n);
// The integer parts of the 8 x 8 zero-mean correlation: the numerator and sum of squared
// deviations.
void zeroMeanSums8(const unsigned char* window, int stride, const unsigned char* patch,
                   int patchMean, const unsigned char* mask, int& numerator, int& squares);
}  // namespace sse2
#endif

}  // namespace ostrel::kernels
