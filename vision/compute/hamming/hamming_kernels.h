#pragma once

// The paths behind the Hamming distances, visible so that tests can hold each vector path against
// the portable one and matchers can measure one descriptor against many rows without a call per
// pair. `Portable` is plain C++ that counts bits per byte as the vector paths do; `Sse2` and
// `Avx2` work on 16- and 32-byte lanes (exclusive or, per-byte bit count, byte sums, one
// horizontal add). All give the same counts.
#include <cstddef>
#include <cstdint>

#include "vision/base/image_primitives_kernels.h"

namespace cmp::kernels {

using ostrel::kernels::Isa;

// The distances of one descriptor to `count` others, out[i] for row i. Strided rows start at
// first + i * stride (bytes); gathered rows at rows[i].
using HammingPair = std::uint32_t (*)(const unsigned char* a, const unsigned char* b);
using HammingStrided = void (*)(const unsigned char* query, const unsigned char* first,
                                std::ptrdiff_t stride, int count, std::uint32_t* out);
using HammingGathered = void (*)(const unsigned char* query, const unsigned char* const* rows,
                                 int count, std::uint32_t* out);

// One descriptor length on one instruction set.
struct HammingPath {
    HammingPair pair;
    HammingStrided strided;
    HammingGathered gathered;
};

// The paths of `isa` for 32-byte (256-bit) or 64-byte (512-bit) descriptors. `isa` must be
// available on this processor (ostrel::kernels::available).
const HammingPath& hammingPath256(Isa isa);
const HammingPath& hammingPath512(Isa isa);

// The paths of the best instruction set of this processor, chosen once.
const HammingPath& bestHammingPath256();
const HammingPath& bestHammingPath512();

#if defined(NORVASO_HAVE_SSE2_KERNELS)
namespace sse2 {
extern const HammingPath kHamming256;
extern const HammingPath kHamming512;
}  // namespace sse2

// Built only into code compiled for AVX2 and run only where the processor has it.
namespace avx2 {
extern const HammingPath kHamming256;
extern const HammingPath kHamming512;
}  // namespace avx2
#endif

}  // namespace cmp::kernels
