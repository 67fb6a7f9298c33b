// SSE2 parts of the filters. The blur's sums are the portable code's, four floats at a time in
// the same order (separate multiplies and adds); the gradients and the Laplacian are exact in
// 16-bit lanes; the statistics keep the four-lane order of the squares.
#include "vision/compute/kernels/filter_kernels_paths.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "vision/compute/engine/sse2_bytes.h"

namespace cmp::kernels::sse2 {

namespace {

inline __m128i load4(const unsigned char* p) {
    int bytes;
    std::memcpy(&bytes, p, 4);
    return _mm_cvtsi32_si128(bytes);
}

// Eight bytes as 16-bit lanes.
inline __m128i words(const unsigned char* p) { return _mm_unpacklo_epi8(load8(p), _mm_setzero_si128()); }

inline __m128 lowUnsignedFloats(__m128i w) { return _mm_cvtepi32_ps(_mm_unpacklo_epi16(w, _mm_setzero_si128())); }
inline __m128 highUnsignedFloats(__m128i w) { return _mm_cvtepi32_ps(_mm_unpackhi_epi16(w, _mm_setzero_si128())); }

inline __m128 taps(__m128 a, __m128 b, __m128 c, __m128 d, __m128 e) {
    const __m128 w2 = _mm_set1_ps(kGaussian2), w1 = _mm_set1_ps(kGaussian1), w0 = _mm_set1_ps(kGaussian0);
    __m128 sum = _mm_mul_ps(w2, a);
    sum = _mm_add_ps(sum, _mm_mul_ps(w1, b));
    sum = _mm_add_ps(sum, _mm_mul_ps(w0, c));
    sum = _mm_add_ps(sum, _mm_mul_ps(w1, d));
    return _mm_add_ps(sum, _mm_mul_ps(w2, e));
}

inline __m128 horizontalTaps(const float* in) {
    return taps(_mm_loadu_ps(in - 2), _mm_loadu_ps(in - 1), _mm_loadu_ps(in), _mm_loadu_ps(in + 1),
                _mm_loadu_ps(in + 2));
}

inline void store8(short* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

}  // namespace

int gaussianColumns(float* out, const unsigned char* centre, int width, int from, int to) {
    const std::ptrdiff_t w = width;
    int x = from;
    for (; x + 8 <= to; x += 8) {
        const unsigned char* c = centre + x;
        const __m128i r0 = words(c - 2 * w), r1 = words(c - w), r2 = words(c), r3 = words(c + w),
                      r4 = words(c + 2 * w);
        _mm_storeu_ps(out + x, taps(lowUnsignedFloats(r0), lowUnsignedFloats(r1), lowUnsignedFloats(r2), lowUnsignedFloats(r3), lowUnsignedFloats(r4)));
        _mm_storeu_ps(out + x + 4,
                      taps(highUnsignedFloats(r0), highUnsignedFloats(r1), highUnsignedFloats(r2), highUnsignedFloats(r3), highUnsignedFloats(r4)));
    }
    for (; x + 4 <= to; x += 4) {
        const unsigned char* c = centre + x;
        const auto floats = [](const unsigned char* p) {
            return lowUnsignedFloats(_mm_unpacklo_epi8(load4(p), _mm_setzero_si128()));
        };
        _mm_storeu_ps(out + x, taps(floats(c - 2 * w), floats(c - w), floats(c), floats(c + w), floats(c + 2 * w)));
    }
    return x;
}

int gaussianRow(unsigned char* out, const float* in, int from, int to) {
    int x = from;
    for (; x + 8 <= to; x += 8) {
        const __m128i low = _mm_cvttps_epi32(horizontalTaps(in + x));
        const __m128i high = _mm_cvttps_epi32(horizontalTaps(in + x + 4));
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(low, high), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), bytes);
    }
    for (; x + 4 <= to; x += 4) {
        const __m128i values = _mm_cvttps_epi32(horizontalTaps(in + x));
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(values, values), _mm_setzero_si128());
        const int four = _mm_cvtsi128_si32(bytes);
        std::memcpy(out + x, &four, 4);
    }
    return x;
}

int scharrRow(short* gx, short* gy, const unsigned char* centre, int width, int from, int to) {
    const std::ptrdiff_t w = width;
    const __m128i three = _mm_set1_epi16(3), ten = _mm_set1_epi16(10);
    int x = from;
    for (; x + 8 <= to; x += 8) {
        const unsigned char* c = centre + x;
        const __m128i nw = words(c - w - 1), n = words(c - w), ne = words(c - w + 1);
        const __m128i west = words(c - 1), east = words(c + 1);
        const __m128i sw = words(c + w - 1), south = words(c + w), se = words(c + w + 1);
        const __m128i x3 = _mm_add_epi16(_mm_sub_epi16(ne, nw), _mm_sub_epi16(se, sw));
        const __m128i y3 = _mm_add_epi16(_mm_sub_epi16(sw, nw), _mm_sub_epi16(se, ne));
        store8(gx + x, _mm_add_epi16(_mm_mullo_epi16(x3, three), _mm_mullo_epi16(_mm_sub_epi16(east, west), ten)));
        store8(gy + x, _mm_add_epi16(_mm_mullo_epi16(y3, three), _mm_mullo_epi16(_mm_sub_epi16(south, n), ten)));
    }
    return x;
}

int laplacianRow(short* out, const unsigned char* centre, int width, int from, int to) {
    const std::ptrdiff_t w = width;
    int x = from;
    for (; x + 8 <= to; x += 8) {
        const unsigned char* c = centre + x;
        const __m128i around = _mm_add_epi16(_mm_add_epi16(words(c - w), words(c - 1)),
                                             _mm_add_epi16(words(c + 1), words(c + w)));
        store8(out + x, _mm_sub_epi16(around, _mm_slli_epi16(words(c), 2)));
    }
    return x;
}

int magnitudeGroups(const short* lap, int count, float lanes[4], std::int64_t& sum) {
    const __m128i zero = _mm_setzero_si128(), cap = _mm_set1_epi16(255), ones = _mm_set1_epi16(1);
    __m128 squares = _mm_loadu_ps(lanes);
    __m128i sums = zero;
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lap + x));
        const __m128i m = _mm_min_epi16(_mm_max_epi16(v, _mm_sub_epi16(zero, v)), cap);
        const __m128 low = _mm_cvtepi32_ps(_mm_unpacklo_epi16(m, zero));
        const __m128 high = _mm_cvtepi32_ps(_mm_unpackhi_epi16(m, zero));
        squares = _mm_add_ps(squares, _mm_mul_ps(low, low));
        squares = _mm_add_ps(squares, _mm_mul_ps(high, high));
        sums = _mm_add_epi32(sums, _mm_madd_epi16(m, ones));
    }
    _mm_storeu_ps(lanes, squares);
    alignas(16) int parts[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(parts), sums);
    sum += static_cast<std::int64_t>(parts[0]) + parts[1] + parts[2] + parts[3];
    return x;
}

}  // namespace cmp::kernels::sse2

#endif
