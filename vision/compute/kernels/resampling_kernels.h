#pragma once

// The paths behind the resampling kernels, visible so that tests can hold each vector path
// against the scalar definition. The instruction sets are those of the image primitives.
#include "vision/base/image_primitives_kernels.h"

namespace cmp::kernels {

using ostrel::kernels::Isa;
using ostrel::kernels::available;
using ostrel::kernels::bestIsa;

// The two sources and weights of one output index of a block (weights in 1/2048).
struct BlockTap {
    int first, second;
    unsigned firstWeight, secondWeight;
};

// A block ratio: `block` x `block` sources give `outputs` x `outputs` pixels.
struct BlockRatio {
    int block, outputs;
    BlockTap taps[3];
};

inline constexpr BlockRatio kRatio2_3{3, 2, {{0, 1, 1536, 512}, {1, 2, 512, 1536}, {}}};
inline constexpr BlockRatio kRatio3_4{4, 3, {{0, 1, 1707, 341}, {1, 2, 1024, 1024}, {2, 3, 341, 1707}}};
inline constexpr BlockRatio kRatio3_8{8, 3, {{0, 1, 341, 1707}, {3, 4, 1024, 1024}, {6, 7, 1707, 341}}};

void subsample_1_2(Isa isa, const unsigned char* src, unsigned char* dst, int width, int height);
void subsample_1_4(Isa isa, const unsigned char* src, unsigned char* dst, int width, int height);
void subsampleBlocks(Isa isa, const BlockRatio& ratio, const unsigned char* src, unsigned char* dst,
                     int width, int height);

#if defined(NORVASO_HAVE_SSE2_KERNELS)
// Vector parts: each does a prefix of one output row and returns how many outputs (1/4) or
// source blocks (the others) it did. `top` and `bottom` are the two source rows the output row
// reads, weighted `topWeight` and `bottomWeight`; `blocks` is the number of blocks in the row.
namespace sse2 {
int subsample_1_4_row(unsigned char* out, const unsigned char* const rows[4], int outWidth);
int subsample_2_3_row(unsigned char* out, const unsigned char* top, const unsigned char* bottom,
                      unsigned topWeight, unsigned bottomWeight, int blocks, int width);
int subsample_3_4_row(unsigned char* out, const unsigned char* top, const unsigned char* bottom,
                      unsigned topWeight, unsigned bottomWeight, int blocks);
int subsample_3_8_row(unsigned char* out, const unsigned char* top, const unsigned char* bottom,
                      unsigned topWeight, unsigned bottomWeight, int blocks);
}  // namespace sse2
#endif

}  // namespace cmp::kernels
