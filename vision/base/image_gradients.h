#pragma once

#include <utility>

#include "vision/base/layer.h"

// Image gradients with the 3 x 3 Scharr kernels:
//   gx = -3 I(x-1, y-1) + 3 I(x+1, y-1) - 10 I(x-1, y) + 10 I(x+1, y) - 3 I(x-1, y+1) + 3 I(x+1, y+1)
//   gy = -3 I(x-1, y-1) - 10 I(x, y-1) - 3 I(x+1, y-1) + 3 I(x-1, y+1) + 10 I(x, y+1) + 3 I(x+1, y+1)
// stored as signed 16-bit values (their range is +-4080).
namespace ostrel {

// Gradients of the n x n window at (x0, y0) of a packed image whose row length is the width of
// `dx`, written at the same positions of `dx` and `dy` (same row length). The window and its
// one-pixel surround must lie inside `dx`'s size, which is taken as the image's; a window that
// does not, or n < 1, writes nothing.
void ir_calculateSharrGradientForFrame(Layer<short>& dx, Layer<short>& dy,
                                       const unsigned char* image, int x0, int y0, int n);
// The same values computed four rows and four columns at a time, for the windows of 8 and 12
// pixels the optical-flow tracker uses; other window sizes take the plain function.
void ir_calculateSharrGradientForFrameOpt(Layer<short>& dx, Layer<short>& dy,
                                          const unsigned char* image, int x0, int y0, int n);

// (gx, gy) of every pixel of the image, with borders reflected without repeating the edge pixel;
// `gradient` is reshaped to the image's size. One byte per pixel is read.
void ir_calculateSharrGradient(Layer<std::pair<short, short>>& gradient,
                               const BaseLayer<unsigned char>& image);

}  // namespace ostrel
