#include "vision/compute/hamming/hamming_distance.h"

#include <cstring>

#include "vision/compute/hamming/hamming_kernels.h"
#include "vision/compute/hamming/hamming_rows.h"

namespace cmp {

namespace kernels {

namespace {

// Bits set in each byte of a 64-bit word, summed over its eight bytes: the per-byte count and
// byte sum of the vector paths, eight bytes at a time.
inline std::uint32_t bitsInBytes(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return static_cast<std::uint32_t>((x * 0x0101010101010101ull) >> 56);
}

template <int Words>
struct PortableKernel {
    std::uint64_t query[Words];

    explicit PortableKernel(const unsigned char* q) { std::memcpy(query, q, sizeof query); }

    std::uint32_t operator()(const unsigned char* row) const {
        std::uint32_t count = 0;
        for (int w = 0; w < Words; ++w) {
            std::uint64_t word;
            std::memcpy(&word, row + 8 * w, sizeof word);
            count += bitsInBytes(query[w] ^ word);
        }
        return count;
    }
};

constexpr HammingPath kPortable256 = rows::path<PortableKernel<4>>();
constexpr HammingPath kPortable512 = rows::path<PortableKernel<8>>();

}  // namespace

const HammingPath& hammingPath256(Isa isa) {
#if defined(NORVASO_HAVE_SSE2_KERNELS)
    if (isa == Isa::Avx2) return avx2::kHamming256;
    if (isa == Isa::Sse2) return sse2::kHamming256;
#else
    (void)isa;
#endif
    return kPortable256;
}

const HammingPath& hammingPath512(Isa isa) {
#if defined(NORVASO_HAVE_SSE2_KERNELS)
    if (isa == Isa::Avx2) return avx2::kHamming512;
    if (isa == Isa::Sse2) return sse2::kHamming512;
#else
    (void)isa;
#endif
    return kPortable512;
}

const HammingPath& bestHammingPath256() {
    static const HammingPath& best = hammingPath256(ostrel::kernels::bestIsa());
    return best;
}

const HammingPath& bestHammingPath512() {
    static const HammingPath& best = hammingPath512(ostrel::kernels::bestIsa());
    return best;
}

}  // namespace kernels

std::uint32_t hamming_distance_256(const unsigned char* a, const unsigned char* b) {
    return kernels::bestHammingPath256().pair(a, b);
}

std::uint32_t hamming_distance_512(const unsigned char* a, const unsigned char* b) {
    return kernels::bestHammingPath512().pair(a, b);
}

std::uint32_t hamming_distance_256(const unsigned int* a, const unsigned int* b) {
    return kernels::bestHammingPath256().pair(reinterpret_cast<const unsigned char*>(a),
                                              reinterpret_cast<const unsigned char*>(b));
}

std::uint32_t hamming_distance_512(const unsigned int* a, const unsigned int* b) {
    return kernels::bestHammingPath512().pair(reinterpret_cast<const unsigned char*>(a),
                                              reinterpret_cast<const unsigned char*>(b));
}

}  // namespace cmp
