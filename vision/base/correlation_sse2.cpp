// SSE2 parts of the correlation kernels: 8 pixels per row step widened to 16-bit lanes, products
// summed in 32-bit lanes (pmaddwd). The integer results equal those of the plain definitions.
#include "vision/base/correlation_kernels.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <emmintrin.h>

#include <cstddef>

namespace ostrel::kernels::sse2 {

namespace {

inline __m128i load8(const unsigned char* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_setzero_si128());
}

inline int horizontalSum(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}

}  // namespace

void crossAndSquareSums8(const unsigned char* a, int strideA, const unsigned char* b, int strideB,
                         int n, const unsigned char* mask, int& cross, int& squares) {
    __m128i crossSum = _mm_setzero_si128(), squareSum = _mm_setzero_si128();
    for (int v = 0; v < n; ++v) {
        const unsigned char* rowA = a + static_cast<std::ptrdiff_t>(v) * strideA;
        const unsigned char* rowB = b + static_cast<std::ptrdiff_t>(v) * strideB;
        for (int u = 0; u < n; u += 8) {
            __m128i valueA = load8(rowA + u);
            if (mask != nullptr)
                valueA = _mm_mullo_epi16(valueA, load8(mask + static_cast<std::ptrdiff_t>(v) * n + u));
            crossSum = _mm_add_epi32(crossSum, _mm_madd_epi16(valueA, load8(rowB + u)));
            squareSum = _mm_add_epi32(squareSum, _mm_madd_epi16(valueA, valueA));
        }
    }
    cross = horizontalSum(crossSum);
    squares = horizontalSum(squareSum);
}

int squaredDifferences8(const unsigned char* a, int strideA, const unsigned char* b, int strideB,
                        int n) {
    __m128i sum = _mm_setzero_si128();
    for (int v = 0; v < n; ++v) {
        const unsigned char* rowA = a + static_cast<std::ptrdiff_t>(v) * strideA;
        const unsigned char* rowB = b + static_cast<std::ptrdiff_t>(v) * strideB;
        for (int u = 0; u < n; u += 8) {
            const __m128i difference = _mm_sub_epi16(load8(rowA + u), load8(rowB + u));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(difference, difference));
        }
    }
    return horizontalSum(sum);
}

void zeroMeanSums8(const unsigned char* window, int stride, const unsigned char* patch,
                   int patchMean, const unsigned char* mask, int& numerator, int& squares) {
    __m128i pixels[8], masks[8];
    const __m128i ones = _mm_set1_epi16(1);
    __m128i sum = _mm_setzero_si128();
    int count = 64;
    for (int v = 0; v < 8; ++v) pixels[v] = load8(window + static_cast<std::ptrdiff_t>(v) * stride);
    if (mask != nullptr) {
        int usedBits = 0;
        for (int v = 0; v < 8; ++v) {
            masks[v] = load8(mask + 8 * v);
            pixels[v] = _mm_mullo_epi16(pixels[v], masks[v]);
            usedBits += __builtin_popcount(_mm_movemask_epi8(_mm_cmpeq_epi16(masks[v], ones)));
        }
        count = usedBits / 2;  // two movemask bits per 16-bit lane
    }
    for (int v = 0; v < 8; ++v) sum = _mm_add_epi32(sum, _mm_madd_epi16(pixels[v], ones));
    const int total = horizontalSum(sum);
    const int mean = count == 0 ? 0 : total / count;

    const __m128i meanLanes = _mm_set1_epi16(static_cast<short>(mean));
    const __m128i patchMeanLanes = _mm_set1_epi16(static_cast<short>(patchMean));
    __m128i numeratorSum = _mm_setzero_si128(), squareSum = _mm_setzero_si128();
    for (int v = 0; v < 8; ++v) {
        __m128i deviation = _mm_sub_epi16(pixels[v], meanLanes);
        if (mask != nullptr) deviation = _mm_mullo_epi16(deviation, masks[v]);
        const __m128i patchDeviation = _mm_sub_epi16(load8(patch + 8 * v), patchMeanLanes);
        numeratorSum = _mm_add_epi32(numeratorSum, _mm_madd_epi16(deviation, patchDeviation));
        squareSum = _mm_add_epi32(squareSum, _mm_madd_epi16(deviation, deviation));
    }
    numerator = horizontalSum(numeratorSum);
    squares = horizontalSum(squareSum);
}

}  // namespace ostrel::kernels::sse2

#endif
