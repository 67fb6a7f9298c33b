// AVX2 Hamming paths: per 32-byte lane an exclusive or and a per-byte bit count by two nibble
// look-ups (vpshufb), the lanes' byte counts added, summed with vpsadbw and the four sums added.
// This file alone is compiled for AVX2 and runs only where the processor has it.
#include "vision/compute/hamming/hamming_kernels.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <immintrin.h>

#include "vision/compute/hamming/hamming_rows.h"

namespace cmp::kernels::avx2 {

namespace {

inline __m256i load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// Bits set in each byte.
inline __m256i bitsPerByte(__m256i v) {
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,  //
                                           0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i low = _mm256_shuffle_epi8(table, _mm256_and_si256(v, nibble));
    const __m256i high = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    return _mm256_add_epi8(low, high);
}

inline std::uint32_t sumBytes(__m256i counts) {
    const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    half = _mm_add_epi64(half, _mm_unpackhi_epi64(half, half));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(half));
}

template <int Lanes>
struct Kernel {
    __m256i query[Lanes];

    explicit Kernel(const unsigned char* q) {
        for (int l = 0; l < Lanes; ++l) query[l] = load(q + 32 * l);
    }

    std::uint32_t operator()(const unsigned char* row) const {
        __m256i counts = bitsPerByte(_mm256_xor_si256(query[0], load(row)));
        for (int l = 1; l < Lanes; ++l)
            counts = _mm256_add_epi8(counts, bitsPerByte(_mm256_xor_si256(query[l], load(row + 32 * l))));
        return sumBytes(counts);
    }
};

}  // namespace

const HammingPath kHamming256 = rows::path<Kernel<1>>();
const HammingPath kHamming512 = rows::path<Kernel<2>>();

}  // namespace cmp::kernels::avx2

#endif
