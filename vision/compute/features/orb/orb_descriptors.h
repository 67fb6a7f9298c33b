#pragma once

// Orientation and 256-bit binary descriptor of each corner kept on one pyramid level.
//
// For the corner at (x, y) of the level image (packed rows, stride = width): the intensity
// centroid over the circular patch of radius 15 gives m10 = sum u I and m01 = sum v I, and the
// angle in degrees from a polynomial arctangent in single precision, in [0, 360]. Each of the
// 256 tests of `pattern` rotates its two points by that angle (rx = c px - s py,
// ry = s px + c py, every product rounded to float before the sum), rounds them to a pixel and
// is true when the first sample is darker than the second.
//
// Test k = 32 w + 8 j + t sets bit 24 - 8 j + t of word w, so in memory (little-endian) byte
// 4 w + m holds tests 32 w + 8 (3 - m) .. + 7, test 32 w + 8 (3 - m) + t in bit t. Descriptors
// of the two rounding variants differ in some bits and must not be compared with each other.
//
// Every corner needs the 37 x 37 square around it inside the image (the detection border of
// orb_fast gives that).
//
// Implemented in orb_descriptors.cpp (the kernels), orb_pattern.cpp (the tables umax and
// pattern) and orb_descriptors_sse2.cpp (the vector path of orb_descriptors_paths.h).
namespace cmp {

// Half-widths of the rows |v| = 0 .. 15 of the orientation patch (a 17th entry, 0, follows).
extern const int umax[17];
// 256 tests (x1, y1, x2, y2), offsets from the corner in -13 .. 12.
extern const int pattern[1024];

// Outputs per corner i, in input order: responses[i] = responseImage[y * width + x];
// scaledCorners (x, y) = (trunc(x * scaleX), trunc(y * scaleY)) in single precision;
// descriptors[8 i .. 8 i + 7]; angles[i]. Rotated test points are rounded to the nearest
// integer, halves away from zero.
void orb_descriptors(const unsigned char* image, const float* responseImage, float* responses,
                     const unsigned short* corners, unsigned short* scaledCorners,
                     unsigned int* descriptors, float* angles, int count, float scaleX, float scaleY,
                     int width);
// The same with rotated test points rounded as trunc(v + 0.5f): one pixel closer to zero than the
// nearest integer for values of -0.5 and below.
void orb_descriptors_wrong_rounding(const unsigned char* image, const float* responseImage,
                                    float* responses, const unsigned short* corners,
                                    unsigned short* scaledCorners, unsigned int* descriptors,
                                    float* angles, int count, float scaleX, float scaleY, int width);

}  // namespace cmp
