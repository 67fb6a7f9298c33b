// SSE2 part of the warp row: four pixels at a time. The walk and the divisions stay those of
// the portable code (one double addition per coordinate and pixel, then X / W and Y / W in
// double, rounded to float), so every pixel samples the same point; the inside test, the
// sample positions, the weights and the bilinear sum then run in float lanes with the portable
// code's operations in its order, which gives the same bytes.
#include "vision/base/warping_kernels.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ostrel::kernels::sse2 {

namespace {

// `value` where `mask` is set, `otherwise` elsewhere.
inline __m128 select(__m128 mask, __m128 value, __m128 otherwise) {
    return _mm_or_ps(_mm_and_ps(mask, value), _mm_andnot_ps(mask, otherwise));
}

inline __m128i selectInt(__m128i mask, __m128i value, __m128i otherwise) {
    return _mm_or_si128(_mm_and_si128(mask, value), _mm_andnot_si128(mask, otherwise));
}

// Lane-wise product of non-negative 32-bit integers whose products fit in 31 bits.
inline __m128i multiply(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// The source bytes at the four offsets, as floats.
inline __m128 gather(const unsigned char* pixels, const std::int32_t* offsets) {
    return _mm_cvtepi32_ps(_mm_setr_epi32(pixels[offsets[0]], pixels[offsets[1]], pixels[offsets[2]],
                                          pixels[offsets[3]]));
}

}  // namespace

int warpRow(unsigned char* dst, unsigned char* valid, int count, const WarpSource& source,
            WarpRow& row, bool bilinear) {
    if (source.mask != nullptr) return 0;
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 lowLimit = _mm_set1_ps(-0.5f);
    const __m128 rightLimit = _mm_set1_ps(static_cast<float>(source.width) - 0.5f);
    const __m128 bottomLimit = _mm_set1_ps(static_cast<float>(source.height) - 0.5f);
    const __m128 almostOne = _mm_set1_ps(0.99999f);
    const __m128i lastColumn = _mm_set1_epi32(source.width - 1);
    const __m128i lastRow = _mm_set1_epi32(source.height - 1);
    const __m128i stride = _mm_set1_epi32(source.width);
    const __m128i allSet = _mm_set1_epi32(-1);
    double X = row.x, Y = row.y, W = row.w;
    // (X, Y, W) of two pixels, one per lane, and a step of the walk for each.
    const auto nextPair = [&](__m128d& xs, __m128d& ys, __m128d& ws) {
        const double x0 = X, y0 = Y, w0 = W;
        X += row.stepX;
        Y += row.stepY;
        W += row.stepW;
        xs = _mm_set_pd(X, x0);
        ys = _mm_set_pd(Y, y0);
        ws = _mm_set_pd(W, w0);
        X += row.stepX;
        Y += row.stepY;
        W += row.stepW;
    };
    int done = 0;
    for (; done + 4 <= count; done += 4) {
        __m128d x01, y01, w01, x23, y23, w23;
        nextPair(x01, y01, w01);
        nextPair(x23, y23, w23);
        const __m128 sx = _mm_movelh_ps(_mm_cvtpd_ps(_mm_div_pd(x01, w01)), _mm_cvtpd_ps(_mm_div_pd(x23, w23)));
        const __m128 sy = _mm_movelh_ps(_mm_cvtpd_ps(_mm_div_pd(y01, w01)), _mm_cvtpd_ps(_mm_div_pd(y23, w23)));
        const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(sx, lowLimit), _mm_cmplt_ps(sx, rightLimit)),
                                         _mm_and_ps(_mm_cmpgt_ps(sy, lowLimit), _mm_cmplt_ps(sy, bottomLimit)));
        const int insideBits = _mm_movemask_ps(inside);
        if (insideBits == 0) continue;
        const __m128i insideInt = _mm_castps_si128(inside);

        // Positions; points outside read pixel (0, 0), and their results are not written.
        const __m128i a = _mm_and_si128(insideInt, _mm_cvttps_epi32(_mm_max_ps(sx, zero)));
        const __m128i b = _mm_and_si128(insideInt, _mm_cvttps_epi32(_mm_max_ps(sy, zero)));
        const __m128i topLeftOffset = _mm_add_epi32(multiply(b, stride), a);
        alignas(16) std::int32_t topLeftAt[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(topLeftAt), topLeftOffset);
        __m128i value;
        if (bilinear) {
            __m128i nextA = _mm_and_si128(insideInt, _mm_cvttps_epi32(_mm_add_ps(sx, almostOne)));
            __m128i nextB = _mm_and_si128(insideInt, _mm_cvttps_epi32(_mm_add_ps(sy, almostOne)));
            nextA = selectInt(_mm_cmpgt_epi32(nextA, lastColumn), a, nextA);
            nextB = selectInt(_mm_cmpgt_epi32(nextB, lastRow), b, nextB);
            const __m128i stays = _mm_cmpeq_epi32(nextA, a), staysInRow = _mm_cmpeq_epi32(nextB, b);
            // The next column is the same or the one after; the next row the same or the one below.
            const __m128i rightStep = _mm_andnot_si128(stays, _mm_set1_epi32(1));
            const __m128i downStep = _mm_andnot_si128(staysInRow, stride);
            alignas(16) std::int32_t topRightAt[4], bottomLeftAt[4], bottomRightAt[4];
            const __m128i bottomLeftOffset = _mm_add_epi32(topLeftOffset, downStep);
            _mm_store_si128(reinterpret_cast<__m128i*>(topRightAt), _mm_add_epi32(topLeftOffset, rightStep));
            _mm_store_si128(reinterpret_cast<__m128i*>(bottomLeftAt), bottomLeftOffset);
            _mm_store_si128(reinterpret_cast<__m128i*>(bottomRightAt), _mm_add_epi32(bottomLeftOffset, rightStep));

            const __m128 movesRight = _mm_castsi128_ps(_mm_xor_si128(stays, allSet));
            const __m128 movesDown = _mm_castsi128_ps(_mm_xor_si128(staysInRow, allSet));
            const __m128 right = _mm_and_ps(movesRight, _mm_sub_ps(sx, _mm_cvtepi32_ps(a)));
            const __m128 left = select(movesRight, _mm_sub_ps(_mm_cvtepi32_ps(nextA), sx), one);
            const __m128 bottom = _mm_and_ps(movesDown, _mm_sub_ps(sy, _mm_cvtepi32_ps(b)));
            const __m128 top = select(movesDown, _mm_sub_ps(_mm_cvtepi32_ps(nextB), sy), one);

            const __m128 topLeft = gather(source.pixels, topLeftAt);
            const __m128 bottomLeft = gather(source.pixels, bottomLeftAt);
            const __m128 topRight = gather(source.pixels, topRightAt);
            const __m128 bottomRight = gather(source.pixels, bottomRightAt);
            const __m128 leftColumn = _mm_add_ps(_mm_mul_ps(bottom, bottomLeft), _mm_mul_ps(top, topLeft));
            const __m128 rightColumn = _mm_add_ps(_mm_mul_ps(top, topRight), _mm_mul_ps(bottom, bottomRight));
            value = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(left, leftColumn), _mm_mul_ps(right, rightColumn)));
        } else {
            value = _mm_cvttps_epi32(gather(source.pixels, topLeftAt));
        }
        // Every value is a byte already: the packs keep them.
        const __m128i words = _mm_packs_epi32(value, value);
        const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        unsigned char* out = dst + done;
        if (insideBits == 0xF) {
            std::memcpy(out, &bytes, 4);
            if (valid != nullptr) std::memset(valid + done, 1, 4);
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            if ((insideBits & (1 << k)) == 0) continue;
            out[k] = static_cast<unsigned char>(bytes >> (8 * k));
            if (valid != nullptr) valid[done + k] = 1;
        }
    }
    row.x = X;
    row.y = Y;
    row.w = W;
    return done;
}

}  // namespace ostrel::kernels::sse2

#endif
