// AVX2 part of the warp row: eight pixels at a time. The walk and the divisions are those of the
// portable code (one double addition per coordinate and pixel, X / W and Y / W in double rounded
// to float), and the float steps follow the portable code's operations in its order, so the bytes
// are the same. The four source bytes of a bilinear sample come from two 32-bit gathers, one per
// source row: the bytes at the sample's column and the one to its right arrive together. This
// file alone is compiled for AVX2; it runs only where the processor has it.
#include "vision/base/warping_kernels.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace ostrel::kernels::avx2 {

namespace {

// The byte at `offset` and the one `step` (0 or 1) after it, for offsets into a source of at
// least four bytes whose last four start at `lastWord`: the 32-bit read starts no later than
// there, so it stays inside the source, and the bytes are shifted out of the word it read.
struct BytePair {
    __m256 first, second;
};

inline BytePair bytesAt(const unsigned char* pixels, __m256i offset, __m256i step, __m256i lastWord) {
    const __m256i start = _mm256_min_epi32(offset, lastWord);
    const __m256i shift = _mm256_slli_epi32(_mm256_sub_epi32(offset, start), 3);
    const __m256i word = _mm256_i32gather_epi32(reinterpret_cast<const int*>(pixels), start, 1);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i first = _mm256_and_si256(_mm256_srlv_epi32(word, shift), byte);
    const __m256i second =
        _mm256_and_si256(_mm256_srlv_epi32(word, _mm256_add_epi32(shift, _mm256_slli_epi32(step, 3))), byte);
    return {_mm256_cvtepi32_ps(first), _mm256_cvtepi32_ps(second)};
}

// `value` where `mask` is set, `otherwise` elsewhere.
inline __m256 select(__m256 mask, __m256 value, __m256 otherwise) { return _mm256_blendv_ps(otherwise, value, mask); }

}  // namespace

int warpRow(unsigned char* dst, unsigned char* valid, int count, const WarpSource& source, WarpRow& row,
            bool bilinear) {
    if (source.mask != nullptr) return 0;
    const long long sourceBytes = static_cast<long long>(source.width) * source.height;
    if (sourceBytes < 4) return 0;
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 lowLimit = _mm256_set1_ps(-0.5f);
    const __m256 rightLimit = _mm256_set1_ps(static_cast<float>(source.width) - 0.5f);
    const __m256 bottomLimit = _mm256_set1_ps(static_cast<float>(source.height) - 0.5f);
    const __m256 almostOne = _mm256_set1_ps(0.99999f);
    const __m256i lastColumn = _mm256_set1_epi32(source.width - 1);
    const __m256i lastRow = _mm256_set1_epi32(source.height - 1);
    const __m256i stride = _mm256_set1_epi32(source.width);
    const __m256i lastWord = _mm256_set1_epi32(static_cast<int>(sourceBytes - 4));
    const __m256i unit = _mm256_set1_epi32(1);
    double X = row.x, Y = row.y, W = row.w;
    int done = 0;
    for (; done + 8 <= count; done += 8) {
        alignas(32) double xs[8], ys[8], ws[8];
        for (int k = 0; k < 8; ++k) {
            xs[k] = X;
            ys[k] = Y;
            ws[k] = W;
            X += row.stepX;
            Y += row.stepY;
            W += row.stepW;
        }
        const __m256d w0 = _mm256_load_pd(ws), w1 = _mm256_load_pd(ws + 4);
        const __m256 sx = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_div_pd(_mm256_load_pd(xs + 4), w1)),
                                          _mm256_cvtpd_ps(_mm256_div_pd(_mm256_load_pd(xs), w0)));
        const __m256 sy = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_div_pd(_mm256_load_pd(ys + 4), w1)),
                                          _mm256_cvtpd_ps(_mm256_div_pd(_mm256_load_pd(ys), w0)));
        const __m256 inside =
            _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(sx, lowLimit, _CMP_GT_OQ), _mm256_cmp_ps(sx, rightLimit, _CMP_LT_OQ)),
                          _mm256_and_ps(_mm256_cmp_ps(sy, lowLimit, _CMP_GT_OQ), _mm256_cmp_ps(sy, bottomLimit, _CMP_LT_OQ)));
        const int insideBits = _mm256_movemask_ps(inside);
        if (insideBits == 0) continue;
        const __m256i insideInt = _mm256_castps_si256(inside);

        // Positions; points outside read pixel (0, 0), and their results are not written.
        const __m256i a = _mm256_and_si256(insideInt, _mm256_cvttps_epi32(_mm256_max_ps(sx, zero)));
        const __m256i b = _mm256_and_si256(insideInt, _mm256_cvttps_epi32(_mm256_max_ps(sy, zero)));
        const __m256i topLeftOffset = _mm256_add_epi32(_mm256_mullo_epi32(b, stride), a);
        __m256i value;
        if (bilinear) {
            __m256i nextA = _mm256_and_si256(insideInt, _mm256_cvttps_epi32(_mm256_add_ps(sx, almostOne)));
            __m256i nextB = _mm256_and_si256(insideInt, _mm256_cvttps_epi32(_mm256_add_ps(sy, almostOne)));
            nextA = _mm256_blendv_epi8(nextA, a, _mm256_cmpgt_epi32(nextA, lastColumn));
            nextB = _mm256_blendv_epi8(nextB, b, _mm256_cmpgt_epi32(nextB, lastRow));
            const __m256i stays = _mm256_cmpeq_epi32(nextA, a), staysInRow = _mm256_cmpeq_epi32(nextB, b);
            // The next column is the same or the one after; the next row the same or the one below.
            const __m256i rightStep = _mm256_andnot_si256(stays, unit);
            const __m256i downStep = _mm256_andnot_si256(staysInRow, stride);
            const BytePair top2 = bytesAt(source.pixels, topLeftOffset, rightStep, lastWord);
            const BytePair bottom2 =
                bytesAt(source.pixels, _mm256_add_epi32(topLeftOffset, downStep), rightStep, lastWord);

            const __m256 movesRight = _mm256_castsi256_ps(_mm256_xor_si256(stays, _mm256_set1_epi32(-1)));
            const __m256 movesDown = _mm256_castsi256_ps(_mm256_xor_si256(staysInRow, _mm256_set1_epi32(-1)));
            const __m256 right = _mm256_and_ps(movesRight, _mm256_sub_ps(sx, _mm256_cvtepi32_ps(a)));
            const __m256 left = select(movesRight, _mm256_sub_ps(_mm256_cvtepi32_ps(nextA), sx), one);
            const __m256 bottom = _mm256_and_ps(movesDown, _mm256_sub_ps(sy, _mm256_cvtepi32_ps(b)));
            const __m256 top = select(movesDown, _mm256_sub_ps(_mm256_cvtepi32_ps(nextB), sy), one);

            const __m256 leftColumn =
                _mm256_add_ps(_mm256_mul_ps(bottom, bottom2.first), _mm256_mul_ps(top, top2.first));
            const __m256 rightColumn =
                _mm256_add_ps(_mm256_mul_ps(top, top2.second), _mm256_mul_ps(bottom, bottom2.second));
            value = _mm256_cvttps_epi32(
                _mm256_add_ps(_mm256_mul_ps(left, leftColumn), _mm256_mul_ps(right, rightColumn)));
        } else {
            value = _mm256_cvttps_epi32(bytesAt(source.pixels, topLeftOffset, unit, lastWord).first);
        }
        // Every value is a byte already: the packs keep them.
        const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(value), _mm256_extracti128_si256(value, 1));
        const __m128i bytes = _mm_packus_epi16(words, words);
        unsigned char* out = dst + done;
        if (insideBits == 0xFF) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
            if (valid != nullptr) std::memset(valid + done, 1, 8);
            continue;
        }
        alignas(16) unsigned char lanes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), bytes);
        for (int k = 0; k < 8; ++k) {
            if ((insideBits & (1 << k)) == 0) continue;
            out[k] = lanes[k];
            if (valid != nullptr) valid[done + k] = 1;
        }
    }
    row.x = X;
    row.y = Y;
    row.w = W;
    return done;
}

}  // namespace ostrel::kernels::avx2

#endif
