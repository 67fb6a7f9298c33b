#pragma once

// The paths behind the descriptor kernels, visible so that tests can hold the vector path
// against the portable one and look at the steps that fix the bits: the angle from the moments
// and the rounding of rotated test points.
#include "vision/base/image_primitives_kernels.h"

namespace cmp::kernels {

using ostrel::kernels::Isa;

enum class TestRounding { Nearest, Truncating };

void orbDescriptors(Isa isa, TestRounding rounding, const unsigned char* image, const float* responseImage,
                    float* responses, const unsigned short* corners, unsigned short* scaledCorners,
                    unsigned int* descriptors, float* angles, int count, float scaleX, float scaleY, int width);

// Degrees in [0, 360] of the centroid direction (m10, m01).
float orbAngle(int m10, int m01);
// The pixel offsets (rx, ry) of the 512 test points (first, then second point of each test) turned
// by the angle with sine s and cosine c.
void rotatedTestPoints(Isa isa, TestRounding rounding, float s, float c, int* rx, int* ry);

#if defined(NORVASO_HAVE_SSE2_KERNELS)
namespace sse2 {
// The moments of the patch around `centre` (rows `width` apart).
void moments(const unsigned char* centre, int width, int& m10, int& m01);
// Rotates and rounds the test points, four at a time.
void rotatedTestPoints(bool truncating, float s, float c, int* rx, int* ry);
}  // namespace sse2
#endif

}  // namespace cmp::kernels
