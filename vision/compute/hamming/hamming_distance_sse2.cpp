// SSE2 Hamming paths: per 16-byte lane an exclusive or and a per-byte bit count by shifts and
// masks (SSE2 has no byte shuffle), the lanes' byte counts added, summed with psadbw and the two
// halves added.
#include "vision/compute/hamming/hamming_kernels.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <emmintrin.h>

#include "vision/compute/hamming/hamming_rows.h"

namespace cmp::kernels::sse2 {

namespace {

inline __m128i load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Bits set in each byte.
inline __m128i bitsPerByte(__m128i v) {
    const __m128i m1 = _mm_set1_epi8(0x55), m2 = _mm_set1_epi8(0x33), m4 = _mm_set1_epi8(0x0f);
    v = _mm_sub_epi8(v, _mm_and_si128(_mm_srli_epi16(v, 1), m1));
    v = _mm_add_epi8(_mm_and_si128(v, m2), _mm_and_si128(_mm_srli_epi16(v, 2), m2));
    return _mm_and_si128(_mm_add_epi8(v, _mm_srli_epi16(v, 4)), m4);
}

// Sum of all 16 byte counts (each at most 32, so no byte overflows before the sum).
inline std::uint32_t sumBytes(__m128i counts) {
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

template <int Lanes>
struct Kernel {
    __m128i query[Lanes];

    explicit Kernel(const unsigned char* q) {
        for (int l = 0; l < Lanes; ++l) query[l] = load(q + 16 * l);
    }

    std::uint32_t operator()(const unsigned char* row) const {
        __m128i counts = bitsPerByte(_mm_xor_si128(query[0], load(row)));
        for (int l = 1; l < Lanes; ++l)
            counts = _mm_add_epi8(counts, bitsPerByte(_mm_xor_si128(query[l], load(row + 16 * l))));
        return sumBytes(counts);
    }
};

}  // namespace

const HammingPath kHamming256 = rows::path<Kernel<2>>();
const HammingPath kHamming512 = rows::path<Kernel<4>>();

}  // namespace cmp::kernels::sse2

#endif
