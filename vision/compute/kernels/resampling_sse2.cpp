// SSE2 parts of the resampling kernels. The 1/4 reduction uses rounding byte and word averages;
// the block ratios form each two-tap sum with one pmaddwd over adjacent source pairs, and the
// row weighting with pmulhuw, which is exactly (value * weight) >> 16. Only the source columns
// of complete blocks are read, and only the outputs of the blocks done are written.
#include "vision/compute/kernels/resampling_kernels.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "vision/compute/engine/sse2_bytes.h"

namespace cmp::kernels::sse2 {

namespace {

// Horizontal rounding average of byte pairs: 16 bytes give 8 words.
inline __m128i averagePairs(__m128i v) {
    const __m128i lowBytes = _mm_set1_epi16(0x00ff);
    return _mm_avg_epu16(_mm_and_si128(v, lowBytes), _mm_srli_epi16(v, 8));
}

// Pairs of neighbouring bytes (v[i], v[i + 1]) as words, pair i in word i: `low` holds pairs
// 0..7, `high` pairs 8..15 (the last with 0 as its second byte).
inline void neighbourPairs(__m128i v, __m128i& low, __m128i& high) {
    const __m128i next = _mm_srli_si128(v, 1);
    low = _mm_unpacklo_epi8(v, next);
    high = _mm_unpackhi_epi8(v, next);
}

// Two-tap sums of the four pairs in words 0..3 (low) or 4..7 (high) of `pairs`, as dwords.
inline __m128i sumsLow(__m128i pairs, __m128i weights) {
    return _mm_madd_epi16(_mm_unpacklo_epi8(pairs, _mm_setzero_si128()), weights);
}
inline __m128i sumsHigh(__m128i pairs, __m128i weights) {
    return _mm_madd_epi16(_mm_unpackhi_epi8(pairs, _mm_setzero_si128()), weights);
}

// (sum >> 4) * weight >> 16 for eight sums given as two dword vectors, in words.
inline __m128i rowTerms(__m128i first, __m128i second, __m128i weight) {
    const __m128i sums = _mm_packs_epi32(_mm_srli_epi32(first, 4), _mm_srli_epi32(second, 4));
    return _mm_mulhi_epu16(sums, weight);
}

inline __m128i combine(__m128i topTerms, __m128i bottomTerms) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(topTerms, bottomTerms), _mm_set1_epi16(2)), 2);
}

// The rows of four blocks of three outputs, each block's sums in dwords 0..2 with 0 in dword 3:
// writes the 12 outputs.
void storeFourBlocksOfThree(unsigned char* out, const __m128i top[4], const __m128i bottom[4],
                            __m128i topWeight, __m128i bottomWeight) {
    const __m128i first = combine(rowTerms(top[0], top[1], topWeight), rowTerms(bottom[0], bottom[1], bottomWeight));
    const __m128i second = combine(rowTerms(top[2], top[3], topWeight), rowTerms(bottom[2], bottom[3], bottomWeight));
    // Bytes a0 a1 a2 0 b0 b1 b2 0 c0 c1 c2 0 d0 d1 d2 0.
    const __m128i packed = dropFourthBytes(_mm_packus_epi16(first, second));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
    std::memcpy(out + 8, &last, 4);
}

// One output row of a ratio with three outputs per block, four blocks of `block` columns per
// step; `blockSums` gives the sums of four blocks of one source row.
template <typename BlockSums>
int fourBlocksOfThreeRow(unsigned char* out, const unsigned char* top, const unsigned char* bottom,
                         unsigned topWeight, unsigned bottomWeight, int blocks, int block, BlockSums blockSums) {
    const __m128i vt = _mm_set1_epi16(static_cast<short>(topWeight));
    const __m128i vb = _mm_set1_epi16(static_cast<short>(bottomWeight));
    int b = 0;
    for (; b + 4 <= blocks; b += 4) {
        const std::ptrdiff_t s = static_cast<std::ptrdiff_t>(block) * b;
        __m128i upper[4], lower[4];
        blockSums(top + s, upper);
        blockSums(bottom + s, lower);
        storeFourBlocksOfThree(out + 3 * b, upper, lower, vt, vb);
    }
    return b;
}

// Block sums of one 3/8 block whose pairs are in `pairs` (pair i in word i): pairs 0, 3 and 6.
inline __m128i sums3_8(__m128i pairs, __m128i weights) {
    const __m128i firstTwo = _mm_shufflelo_epi16(pairs, _MM_SHUFFLE(3, 3, 3, 0));
    const __m128i third = _mm_shuffle_epi32(pairs, _MM_SHUFFLE(3, 3, 3, 3));
    return sumsLow(_mm_unpacklo_epi32(firstTwo, third), weights);
}

}  // namespace

int subsample_1_4_row(unsigned char* out, const unsigned char* const rows[4], int outWidth) {
    int x = 0;
    for (; x + 8 <= outWidth; x += 8) {
        const std::ptrdiff_t s = 4 * static_cast<std::ptrdiff_t>(x);
        __m128i halves[2];
        for (int j = 0; j < 2; ++j) {
            const __m128i left = _mm_avg_epu8(load16(rows[2 * j] + s), load16(rows[2 * j + 1] + s));
            const __m128i right = _mm_avg_epu8(load16(rows[2 * j] + s + 16), load16(rows[2 * j + 1] + s + 16));
            halves[j] = _mm_packus_epi16(averagePairs(left), averagePairs(right));
        }
        const __m128i quarter = averagePairs(_mm_avg_epu8(halves[0], halves[1]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(quarter, quarter));
    }
    return x;
}

int subsample_2_3_row(unsigned char* out, const unsigned char* top, const unsigned char* bottom,
                      unsigned topWeight, unsigned bottomWeight, int blocks, int width) {
    // Eight blocks per step in groups of two (six columns): pairs 0, 1, 3 and 4 of a group give
    // its four outputs in order. Each group reads eight bytes, so the last one reads two
    // columns past its blocks; the step stops where that would leave the row.
    const __m128i weights = _mm_setr_epi16(1536, 512, 512, 1536, 1536, 512, 512, 1536);
    const __m128i vt = _mm_set1_epi16(static_cast<short>(topWeight));
    const __m128i vb = _mm_set1_epi16(static_cast<short>(bottomWeight));
    const auto groupSums = [&](const unsigned char* p) {
        const __m128i v = load8(p);
        const __m128i pairs = _mm_unpacklo_epi8(v, _mm_srli_si128(v, 1));
        return sumsLow(_mm_unpacklo_epi32(pairs, _mm_srli_si128(pairs, 6)), weights);
    };
    int b = 0;
    for (; b + 8 <= blocks && 3 * (b + 8) + 2 <= width; b += 8) {
        const std::ptrdiff_t s = 3 * static_cast<std::ptrdiff_t>(b);
        __m128i words[2];
        for (int half = 0; half < 2; ++half) {
            const std::ptrdiff_t g = s + 12 * half;
            words[half] = combine(rowTerms(groupSums(top + g), groupSums(top + g + 6), vt),
                                  rowTerms(groupSums(bottom + g), groupSums(bottom + g + 6), vb));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * b), _mm_packus_epi16(words[0], words[1]));
    }
    return b;
}

int subsample_3_4_row(unsigned char* out, const unsigned char* top, const unsigned char* bottom,
                      unsigned topWeight, unsigned bottomWeight, int blocks) {
    // Four blocks (16 columns) per step; pairs 0, 1 and 2 of a block give its outputs.
    const __m128i weights = _mm_setr_epi16(1707, 341, 1024, 1024, 341, 1707, 0, 0);
    return fourBlocksOfThreeRow(out, top, bottom, topWeight, bottomWeight, blocks, 4, [&](const unsigned char* p, __m128i sums[4]) {
        __m128i low, high;
        neighbourPairs(load16(p), low, high);
        sums[0] = sumsLow(low, weights);
        sums[1] = sumsHigh(low, weights);
        sums[2] = sumsLow(high, weights);
        sums[3] = sumsHigh(high, weights);
    });
}

int subsample_3_8_row(unsigned char* out, const unsigned char* top, const unsigned char* bottom,
                      unsigned topWeight, unsigned bottomWeight, int blocks) {
    // Four blocks (32 columns) per step; pairs 0, 3 and 6 of a block give its outputs.
    const __m128i weights = _mm_setr_epi16(341, 1707, 1024, 1024, 1707, 341, 0, 0);
    return fourBlocksOfThreeRow(out, top, bottom, topWeight, bottomWeight, blocks, 8, [&](const unsigned char* p, __m128i sums[4]) {
        for (int i = 0; i < 2; ++i) {
            __m128i low, high;
            neighbourPairs(load16(p + 16 * i), low, high);
            sums[2 * i] = sums3_8(low, weights);
            sums[2 * i + 1] = sums3_8(high, weights);
        }
    });
}

}  // namespace cmp::kernels::sse2

#endif
