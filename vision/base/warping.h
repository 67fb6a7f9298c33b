#pragma once

#include <TooN/TooN.h>

// Resampling of image regions through a 3 x 3 homography H: each point (px, py) of the plane
// being filled is sampled at H^-1 (px, py, 1) after perspective division (single precision,
// inverse as invertMatrix), stepping H^-1 incrementally along rows and columns. A point is inside
// the source when -0.5 < sx < width - 0.5 and -0.5 < sy < height - 0.5, and valid when there is
// no source mask or its mask byte at the nearest pixel is not 0. Bilinear sampling counts masked
// samples as 0.
namespace ostrel {

// Fills the size x size patch centred at (cx, cy) of a planeWidth x planeHeight plane from
// `image` (packed, imageWidth x imageHeight), clipped to the plane. `patch` and `validMask` are
// zeroed first; valid points set their validMask byte to 1. `incomplete` tells that fewer than
// size^2 points were valid; the result is true when more than 8 were. A patch wholly outside the
// plane returns false with `incomplete` set.
bool ir_warpPatch3D(unsigned char* patch, int size, const unsigned char* image, int imageWidth,
                    int imageHeight, int planeWidth, int planeHeight, TooN::Matrix<3, 3, float>& H,
                    bool bilinear, float cx, float cy, unsigned char* validMask, bool& incomplete,
                    const unsigned char* imageMask);

// Warps a packed source of srcWidth columns and srcSize / srcWidth rows into a destination of
// dstWidth columns and dstSize / dstWidth rows; H is nine doubles in row order. With `clear` the
// destination and dstValid are zeroed first. Bilinear values are written for every inside point,
// nearest values only for valid ones; dstValid (when given) becomes 1 at valid points; other
// pixels are left as they were.
void ir_warpImage(unsigned char* dst, int dstWidth, int dstSize, const unsigned char* src,
                  int srcWidth, int srcSize, const double* H, bool bilinear,
                  const unsigned char* srcMask, unsigned char* dstValid, bool clear);

// The integer bounding box, limited to [0, limitX] x [0, limitY], of the rectangle
// (0, 0) .. (width, height) mapped through H (nine doubles, row order).
void calcMinMaxValuesFromPoints(int width, int height, int limitX, int limitY, const double* H,
                                int& minX, int& minY, int& maxX, int& maxY);

}  // namespace ostrel
