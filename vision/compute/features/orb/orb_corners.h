#pragma once

#include "vision/compute/engine/kernel_signatures.h"

// Corner candidates of one pyramid level for the ORB extractors: the FAST segment test, a
// structure-tensor score per candidate and non-maximum suppression with a per-level cap.
//
// Images are 8-bit grey with packed rows (stride = width). A corner list holds (x, y) pairs of
// 16-bit level coordinates, x first. The response image holds one float per level pixel, of
// which only the cells of listed corners are ever written or read.
//
// Implemented one step per file: orb_fast.cpp (the segment test), orb_response.cpp (the
// scores) and orb_nonmax.cpp (the suppression), with the vector paths of orb_corners_paths.h in
// orb_corners_sse2.cpp and orb_corners_avx2.cpp.
namespace cmp {

// FAST 9/16: appends every candidate of the detection window that has 9 cyclically contiguous
// circle pixels (radius 3) all brighter than c + threshold or all darker than c - threshold
// (strict, computed as int without clamping), in row-major order, and returns how many.
//
// Window: with L8 and R8 the left and right margins rounded toward zero to a multiple of 8,
// columns [L8 + 20, width - R8 - 20) and rows [top + 20, height - bottom - 20). The 20-pixel
// border keeps the score and the descriptor patch inside the image, so margins below 0 count
// as 0: the window never comes nearer than 20 pixels to an edge.
//
// With a mask (a view with pixels; an empty view counts as none) the byte v at the candidate's
// position decides: mask mode true keeps v != 0, false keeps v <= 31 or v >= 224.
//
// The vector kernel examines candidates in groups of 8 from the window's first column and skips
// the last group of a row when it is incomplete; the reference examines every candidate.
// `corners` has room for (height * width) / 2 corners; no more are written.
int orb_fast(const unsigned char* image, unsigned short* corners, int threshold, int width,
             int height, int left, int right, int top, int bottom, const FeatureMask* mask,
             bool maskMode);
int orb_fast_reference(const unsigned char* image, unsigned short* corners, int threshold, int width,
                       int height, int left, int right, int top, int bottom, const FeatureMask* mask,
                       bool maskMode);

// For each of the first `count` corners: 3x3 Sobel gradients over the 6 x 7 pixels x - 3 .. x + 2,
// y - 3 .. y + 3, summed exactly as a = sum Ix^2, b = sum Iy^2, c = sum Ix Iy, and the smaller
// eigenvalue of [[a, c], [c, b]] scaled by 1 / 7140^2:
//   ((float)a + (float)b - sqrt(((float)a - (float)b)^2 + ((float)c * 4) * (float)c)) * 0.5 * 1.9615689e-8
// in single precision, stored at responses[y * width + x]. Reads up to 4 pixels from the corner.
void orb_response(const unsigned char* image, const unsigned short* corners, float* responses,
                  int count, int width);
void orb_response_reference(const unsigned char* image, const unsigned short* corners,
                            float* responses, int count, int width);

// Sorts the `count` candidates in place by descending score (ties in row-major order), then
// keeps at most `cap` of them (all when cap < 1). A radius below 0 keeps the best ones as they
// are; otherwise the walk skips every candidate inside the (2r + 1)^2 square of one kept before
// it (squares are clipped to the width x height image). Writes the kept corners to `output` in
// order and returns how many.
int orb_nonmax(unsigned short* candidates, const float* responses, unsigned short* output, int count,
               int radius, int width, int height, int cap);

}  // namespace cmp
