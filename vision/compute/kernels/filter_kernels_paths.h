#pragma once

// The paths behind the filter kernels, visible so that tests can hold each vector path against
// the portable one. The portable path is the vector forms' exact contract in scalar code:
// coverage, evaluation order and rounding.
#include <bit>
#include <cstdint>

#include "vision/base/image_primitives_kernels.h"

namespace cmp::kernels {

using ostrel::kernels::Isa;

// The blur's taps, w2 w1 w0 w1 w2.
inline constexpr float kGaussian2 = 0.061130308f;
inline constexpr float kGaussian1 = 0.2446533f;
inline constexpr float kGaussian0 = 0.3884328f;
static_assert(std::bit_cast<std::uint32_t>(kGaussian2) == 0x3D7A63C6u &&
              std::bit_cast<std::uint32_t>(kGaussian1) == 0x3E7A8665u &&
              std::bit_cast<std::uint32_t>(kGaussian0) == 0x3EC6E0AAu);

void gaussian(Isa isa, const unsigned char* src, unsigned char* dst, int width, int height,
              int skipLeft, int skipRight, int skipTop, int skipBottom);
void scharr(Isa isa, const unsigned char* src, short* gx, short* gy, int width, int height);
void laplacian(Isa isa, const unsigned char* src, short* dst, int width, int height);
float laplacianMeanVariance(Isa isa, const unsigned char* src, short* lap, float& mean,
                            float& variance, int width, int height);

#if defined(NORVASO_HAVE_SSE2_KERNELS)
// Vector parts: each does a prefix of one row's work from `from` (a column) and returns the
// column it reached; the caller finishes the row.
namespace sse2 {
// Vertical taps of the image row at `centre` (rows `width` apart) into `out`, columns
// [from, to) with to - from a multiple of 4.
int gaussianColumns(float* out, const unsigned char* centre, int width, int from, int to);
// Horizontal taps of the float row `in` into `out`, columns [from, to).
int gaussianRow(unsigned char* out, const float* in, int from, int to);
// Gradients or Laplacian of the image row at `centre`, columns [from, to).
int scharrRow(short* gx, short* gy, const unsigned char* centre, int width, int from, int to);
int laplacianRow(short* out, const unsigned char* centre, int width, int from, int to);
// Magnitude statistics of the groups of eight among `count` values: adds each min(|L|, 255) to
// `sum` and its square to lane j (columns j, then j + 4 of each group).
int magnitudeGroups(const short* lap, int count, float lanes[4], std::int64_t& sum);
}  // namespace sse2

namespace avx2 {
// The vertical taps of two rows, the one at `centre` and the next, sharing their source rows.
int gaussianColumnPairs(float* first, float* second, const unsigned char* centre, int width, int from, int to);
int gaussianRow(unsigned char* out, const float* in, int from, int to);
}  // namespace avx2
#endif

}  // namespace cmp::kernels
