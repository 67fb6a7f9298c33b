#pragma once

// The paths behind the colour conversions, visible so that tests can hold each vector path
// against the portable one (the single-precision formula, pixel by pixel).
#include "vision/base/image_primitives_kernels.h"

namespace cmp::kernels {

using ostrel::kernels::Isa;

inline constexpr float kRedFromV = 1.370705f;
inline constexpr float kGreenFromV = 0.698001f;
inline constexpr float kGreenFromU = 0.337633f;
inline constexpr float kBlueFromU = 1.732446f;

// Both layouts: Cb and Cr samples two bytes apart, chroma rows `chromaStride` bytes apart.
void yuvToRgb(Isa isa, unsigned char* rgb, const unsigned char* luma, const unsigned char* cb,
              const unsigned char* cr, int chromaStride, int width, int height);

#if defined(NORVASO_HAVE_SSE2_KERNELS)
// Vector parts: a prefix of one row of `count` (even) pixels whose chroma samples start at `cb`
// and `cr`; returns the pixels done. Reads no chroma byte past the row's last sample.
namespace sse2 {
int yuvRow(unsigned char* rgb, const unsigned char* luma, const unsigned char* cb,
           const unsigned char* cr, int count);
}  // namespace sse2

namespace avx2 {
int yuvRow(unsigned char* rgb, const unsigned char* luma, const unsigned char* cb,
           const unsigned char* cr, int count);
}  // namespace avx2
#endif

}  // namespace cmp::kernels
