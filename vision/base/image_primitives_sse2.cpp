// SSE2 parts of the grey conversions and the 2 : 1 subsampling. Each computes exactly the bytes
// of the portable code for the prefix it covers and returns its length; the caller finishes.
#include "vision/base/image_primitives_kernels.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <emmintrin.h>

#include <cstddef>

namespace ostrel::kernels::sse2 {

namespace {

// Four grey values from four pixels held one per 32-bit lane as red, green, blue, other.
inline __m128i greyOfPixelLanes(__m128i pixels, __m128i weights) {
    const __m128i zero = _mm_setzero_si128();
    // Per pixel: (4899 r + 9617 g, 1868 b + 0 * other) as two 32-bit sums.
    const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), weights);
    const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(pixels, zero), weights);
    const __m128 lowF = _mm_castsi128_ps(low), highF = _mm_castsi128_ps(high);
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(lowF, highF, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(lowF, highF, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_srli_epi32(_mm_add_epi32(even, odd), 14);
}

inline __m128i packGrey(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

// Four packed RGB pixels (the first 12 bytes of `v`) spread to one pixel per 32-bit lane.
inline __m128i rgbToLanes(__m128i v) {
    const __m128i pair01 = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
    const __m128i pair23 = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
    return _mm_unpacklo_epi64(pair01, pair23);
}

inline __m128i load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void store(unsigned char* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

const __m128i kGreyWeights = _mm_setr_epi16(4899, 9617, 1868, 0, 4899, 9617, 1868, 0);

}  // namespace

int rgbToGrey(unsigned char* dst, const unsigned char* src, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16, src += 48) {
        const __m128i first = load(src), second = load(src + 16), third = load(src + 32);
        // Pixel groups start at bytes 0, 12, 24 and 36; the last one is taken from the third
        // load so that nothing past the 48 bytes is read.
        const __m128i g0 = greyOfPixelLanes(rgbToLanes(first), kGreyWeights);
        const __m128i g1 = greyOfPixelLanes(
            rgbToLanes(_mm_or_si128(_mm_srli_si128(first, 12), _mm_slli_si128(second, 4))),
            kGreyWeights);
        const __m128i g2 = greyOfPixelLanes(
            rgbToLanes(_mm_or_si128(_mm_srli_si128(second, 8), _mm_slli_si128(third, 8))),
            kGreyWeights);
        const __m128i g3 = greyOfPixelLanes(rgbToLanes(_mm_srli_si128(third, 4)), kGreyWeights);
        store(dst + i, packGrey(g0, g1, g2, g3));
    }
    return i;
}

int rgbaToGrey(unsigned char* dst, const unsigned char* src, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16, src += 64) {
        store(dst + i, packGrey(greyOfPixelLanes(load(src), kGreyWeights),
                                greyOfPixelLanes(load(src + 16), kGreyWeights),
                                greyOfPixelLanes(load(src + 32), kGreyWeights),
                                greyOfPixelLanes(load(src + 48), kGreyWeights)));
    }
    return i;
}

int subsample2xRow(unsigned char* out, const unsigned char* top, const unsigned char* bottom,
                   int outWidth, bool truncating) {
    const __m128i lowBytes = _mm_set1_epi16(0x00ff);
    int x = 0;
    if (truncating) {
        // Horizontal pairs first, every halving truncating, in 16-bit lanes.
        const auto pairs = [&](__m128i v) {
            return _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(v, lowBytes), _mm_srli_epi16(v, 8)),
                                  1);
        };
        for (; x + 16 <= outWidth; x += 16) {
            const __m128i a = _mm_srli_epi16(
                _mm_add_epi16(pairs(load(top + 2 * x)), pairs(load(bottom + 2 * x))), 1);
            const __m128i b = _mm_srli_epi16(
                _mm_add_epi16(pairs(load(top + 2 * x + 16)), pairs(load(bottom + 2 * x + 16))),
                1);
            store(out + x, _mm_packus_epi16(a, b));
        }
    } else {
        // Vertical pairs first, each halving rounding up (pavgb), then horizontal pairs (pavgw).
        for (; x + 16 <= outWidth; x += 16) {
            const __m128i a = _mm_avg_epu8(load(top + 2 * x), load(bottom + 2 * x));
            const __m128i b = _mm_avg_epu8(load(top + 2 * x + 16), load(bottom + 2 * x + 16));
            const __m128i ha = _mm_avg_epu16(_mm_and_si128(a, lowBytes), _mm_srli_epi16(a, 8));
            const __m128i hb = _mm_avg_epu16(_mm_and_si128(b, lowBytes), _mm_srli_epi16(b, 8));
            store(out + x, _mm_packus_epi16(ha, hb));
        }
    }
    return x;
}

int integralRow(unsigned int* row, const unsigned int* above, const unsigned char* in, int width,
                unsigned int& sum) {
    const __m128i zero = _mm_setzero_si128();
    // The running sum stays in a vector so that the chain from one block to the next is short.
    __m128i carry = _mm_set1_epi32(static_cast<int>(sum));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        // Prefix sums of 16 bytes in 16-bit lanes (at most 16 * 255), then widened, offset by
        // the running sum and the row above.
        const __m128i bytes = load(in + x);
        __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
        low = _mm_add_epi16(low, _mm_slli_si128(low, 2));
        high = _mm_add_epi16(high, _mm_slli_si128(high, 2));
        low = _mm_add_epi16(low, _mm_slli_si128(low, 4));
        high = _mm_add_epi16(high, _mm_slli_si128(high, 4));
        low = _mm_add_epi16(low, _mm_slli_si128(low, 8));
        high = _mm_add_epi16(high, _mm_slli_si128(high, 8));
        const __m128i lowTotal = _mm_shufflehi_epi16(low, _MM_SHUFFLE(3, 3, 3, 3));
        high = _mm_add_epi16(high, _mm_unpackhi_epi64(lowTotal, lowTotal));

        const __m128i p0 = _mm_add_epi32(_mm_unpacklo_epi16(low, zero), carry);
        const __m128i p1 = _mm_add_epi32(_mm_unpackhi_epi16(low, zero), carry);
        const __m128i p2 = _mm_add_epi32(_mm_unpacklo_epi16(high, zero), carry);
        const __m128i p3 = _mm_add_epi32(_mm_unpackhi_epi16(high, zero), carry);
        carry = _mm_shuffle_epi32(p3, _MM_SHUFFLE(3, 3, 3, 3));
        const auto* previous = reinterpret_cast<const __m128i*>(above + x);
        auto* out = reinterpret_cast<__m128i*>(row + x);
        _mm_storeu_si128(out, _mm_add_epi32(p0, _mm_loadu_si128(previous)));
        _mm_storeu_si128(out + 1, _mm_add_epi32(p1, _mm_loadu_si128(previous + 1)));
        _mm_storeu_si128(out + 2, _mm_add_epi32(p2, _mm_loadu_si128(previous + 2)));
        _mm_storeu_si128(out + 3, _mm_add_epi32(p3, _mm_loadu_si128(previous + 3)));
    }
    sum = static_cast<unsigned int>(_mm_cvtsi128_si32(carry));
    return x;
}

}  // namespace ostrel::kernels::sse2

#endif
