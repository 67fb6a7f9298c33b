// SSE2 path of the template alignment sums: four pixels of a row in the lanes of __m128.
#include "vision/imagetracking/template_kernels.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <emmintrin.h>

#include <cstring>

#include "vision/imagetracking/template_kernels_lanes.h"

namespace ostrel::kernels::sse2 {

namespace {

struct Lanes4 {
    static constexpr int kLanes = 4;
    using F = __m128;
    static F zero() { return _mm_setzero_ps(); }
    static F set(float value) { return _mm_set1_ps(value); }
    static F load(const float* p) { return _mm_loadu_ps(p); }
    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F div(F a, F b) { return _mm_div_ps(a, b); }
    static F sqrt(F a) { return _mm_sqrt_ps(a); }
    // The second operand where the first is not a number, as the portable floor does.
    static F max(F a, F b) { return _mm_max_ps(a, b); }
    static F abs(F a) { return _mm_and_ps(a, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))); }
    static F lessEqual(F a, F b) { return _mm_cmple_ps(a, b); }
    static F lessThan(F a, F b) { return _mm_cmplt_ps(a, b); }
    static F greaterEqual(F a, F b) { return _mm_cmpge_ps(a, b); }
    static F both(F a, F b) { return _mm_and_ps(a, b); }
    static int count(F mask) { return lanes::setLanes(_mm_movemask_ps(mask)); }
    static void store(float* p, F a) { _mm_storeu_ps(p, a); }
    static F indices(int x) { return _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3))); }
    static F loadBytes(const unsigned char* p) {
        int word;
        std::memcpy(&word, p, sizeof word);
        const __m128i zero = _mm_setzero_si128();
        const __m128i bytes = _mm_cvtsi32_si128(word);
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
    }
    // Four (first, second) pairs.
    static void loadPairs(const float* p, F& first, F& second) {
        const F m0 = _mm_loadu_ps(p), m1 = _mm_loadu_ps(p + 4);
        first = _mm_shuffle_ps(m0, m1, _MM_SHUFFLE(2, 0, 2, 0));
        second = _mm_shuffle_ps(m0, m1, _MM_SHUFFLE(3, 1, 3, 1));
    }
    static F greaterThan(F a, F b) { return _mm_cmpgt_ps(a, b); }
    static F notEqual(F a, F b) { return _mm_cmpneq_ps(a, b); }
    static F keep(F mask, F value) { return _mm_and_ps(mask, value); }
    static F select(F mask, F value, F otherwise) {
        return _mm_or_ps(_mm_and_ps(mask, value), _mm_andnot_ps(mask, otherwise));
    }
    // (l0 + l2) + (l1 + l3).
    static float sum(F a) {
        const F pairs = _mm_add_ps(a, _mm_movehl_ps(a, a));
        return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
    }
    // Four rows of 6 floats (24 in a row) into their six columns.
    static void loadJacobians(const float* p, F J[6]) {
        const F m0 = _mm_loadu_ps(p), m1 = _mm_loadu_ps(p + 4), m2 = _mm_loadu_ps(p + 8);
        const F m3 = _mm_loadu_ps(p + 12), m4 = _mm_loadu_ps(p + 16), m5 = _mm_loadu_ps(p + 20);
        // Columns 0-1, 2-3 and 4-5 of rows 0 and 1, then of rows 2 and 3.
        const F ab01 = _mm_shuffle_ps(m0, m1, _MM_SHUFFLE(3, 2, 1, 0));
        const F ab23 = _mm_shuffle_ps(m0, m2, _MM_SHUFFLE(1, 0, 3, 2));
        const F ab45 = _mm_shuffle_ps(m1, m2, _MM_SHUFFLE(3, 2, 1, 0));
        const F cd01 = _mm_shuffle_ps(m3, m4, _MM_SHUFFLE(3, 2, 1, 0));
        const F cd23 = _mm_shuffle_ps(m3, m5, _MM_SHUFFLE(1, 0, 3, 2));
        const F cd45 = _mm_shuffle_ps(m4, m5, _MM_SHUFFLE(3, 2, 1, 0));
        J[0] = _mm_shuffle_ps(ab01, cd01, _MM_SHUFFLE(2, 0, 2, 0));
        J[1] = _mm_shuffle_ps(ab01, cd01, _MM_SHUFFLE(3, 1, 3, 1));
        J[2] = _mm_shuffle_ps(ab23, cd23, _MM_SHUFFLE(2, 0, 2, 0));
        J[3] = _mm_shuffle_ps(ab23, cd23, _MM_SHUFFLE(3, 1, 3, 1));
        J[4] = _mm_shuffle_ps(ab45, cd45, _MM_SHUFFLE(2, 0, 2, 0));
        J[5] = _mm_shuffle_ps(ab45, cd45, _MM_SHUFFLE(3, 1, 3, 1));
    }
    // Six columns of four rows back into the rows (24 floats in a row).
    static void storeJacobians(float* p, const F J[6]) {
        const F ab01 = _mm_unpacklo_ps(J[0], J[1]), cd01 = _mm_unpackhi_ps(J[0], J[1]);
        const F ab23 = _mm_unpacklo_ps(J[2], J[3]), cd23 = _mm_unpackhi_ps(J[2], J[3]);
        const F ab45 = _mm_unpacklo_ps(J[4], J[5]), cd45 = _mm_unpackhi_ps(J[4], J[5]);
        _mm_storeu_ps(p, _mm_movelh_ps(ab01, ab23));
        _mm_storeu_ps(p + 4, _mm_shuffle_ps(ab45, ab01, _MM_SHUFFLE(3, 2, 1, 0)));
        _mm_storeu_ps(p + 8, _mm_movehl_ps(ab45, ab23));
        _mm_storeu_ps(p + 12, _mm_movelh_ps(cd01, cd23));
        _mm_storeu_ps(p + 16, _mm_shuffle_ps(cd45, cd01, _MM_SHUFFLE(3, 2, 1, 0)));
        _mm_storeu_ps(p + 20, _mm_movehl_ps(cd45, cd23));
    }
};

}  // namespace

int warpRow(float* out, const unsigned char* mask, const int* occluded, int width, int y, const WarpSource& s,
            int& count) {
    const __m128 ox = _mm_set1_ps(s.ox), oy = _mm_set1_ps(s.oy);
    const float py = float(y) + s.oy;
    const __m128 h0 = _mm_set1_ps(s.H[0]), h1py = _mm_set1_ps(s.H[1] * py), h2 = _mm_set1_ps(s.H[2]);
    const __m128 h3 = _mm_set1_ps(s.H[3]), h4py = _mm_set1_ps(s.H[4] * py), h5 = _mm_set1_ps(s.H[5]);
    const __m128 h6 = _mm_set1_ps(s.H[6]), h7py = _mm_set1_ps(s.H[7] * py), h8 = _mm_set1_ps(s.H[8]);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 frameWidth = _mm_set1_ps(float(s.width)), frameHeight = _mm_set1_ps(float(s.height));
    const __m128 invalid = _mm_set1_ps(kInvalidSample);
    const __m128i zeroInt = _mm_setzero_si128();
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        // Lanes whose mask byte is 0 or whose occlusion value is not.
        int maskBytes;
        std::memcpy(&maskBytes, mask + x, sizeof maskBytes);
        const __m128i maskLanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(maskBytes), zeroInt), zeroInt);
        __m128i excluded = _mm_cmpeq_epi32(maskLanes, zeroInt);
        if (occluded != nullptr) {
            const __m128i occlusion = _mm_loadu_si128(reinterpret_cast<const __m128i*>(occluded + x));
            excluded = _mm_or_si128(excluded, _mm_xor_si128(_mm_cmpeq_epi32(occlusion, zeroInt), _mm_set1_epi32(-1)));
        }
        const __m128 px = _mm_add_ps(Lanes4::indices(x), ox);
        const __m128 X = _mm_add_ps(_mm_add_ps(_mm_mul_ps(h0, px), h1py), h2);
        const __m128 Y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(h3, px), h4py), h5);
        const __m128 Z = _mm_add_ps(_mm_add_ps(_mm_mul_ps(h6, px), h7py), h8);
        const __m128 u = _mm_sub_ps(_mm_div_ps(X, Z), ox), v = _mm_sub_ps(_mm_div_ps(Y, Z), oy);
        const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(u, zero), _mm_cmplt_ps(_mm_add_ps(u, one), frameWidth)),
                                         _mm_and_ps(_mm_cmpge_ps(v, zero), _mm_cmplt_ps(_mm_add_ps(v, one), frameHeight)));
        const __m128 valid = _mm_andnot_ps(_mm_castsi128_ps(excluded), inside);
        const int bits = _mm_movemask_ps(valid);
        if (bits == 0) {
            _mm_storeu_ps(out + x, invalid);
            continue;
        }
        const __m128i ix = _mm_cvttps_epi32(u), iy = _mm_cvttps_epi32(v);
        const __m128 fx = _mm_sub_ps(u, _mm_cvtepi32_ps(ix)), fy = _mm_sub_ps(v, _mm_cvtepi32_ps(iy));
        alignas(16) int columns[4], rows[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(columns), ix);
        _mm_store_si128(reinterpret_cast<__m128i*>(rows), iy);
        alignas(16) float p00[4] = {}, p01[4] = {}, p10[4] = {}, p11[4] = {};
        for (int lane = 0; lane < 4; ++lane) {
            if ((bits & (1 << lane)) == 0) continue;
            const unsigned char* p0 = s.frame + rows[lane] * s.stride + columns[lane];
            const unsigned char* p1 = p0 + s.stride;
            p00[lane] = p0[0];
            p01[lane] = p0[1];
            p10[lane] = p1[0];
            p11[lane] = p1[1];
        }
        const __m128 restX = _mm_sub_ps(one, fx);
        const __m128 top = _mm_add_ps(_mm_mul_ps(restX, _mm_load_ps(p00)), _mm_mul_ps(fx, _mm_load_ps(p01)));
        const __m128 bottom = _mm_add_ps(_mm_mul_ps(restX, _mm_load_ps(p10)), _mm_mul_ps(fx, _mm_load_ps(p11)));
        const __m128 value = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, fy), top), _mm_mul_ps(fy, bottom));
        _mm_storeu_ps(out + x, Lanes4::select(valid, value, invalid));
        count += lanes::setLanes(bits);
    }
    return x;
}

int residualRow(const ResidualRow& row, const ResidualConstants& constants, int y, float* residuals, float* squared,
                float* jacobians, int& count) {
    return lanes::residualRow<Lanes4>(row, constants, y, residuals, squared, jacobians, count);
}

int accumulateNormalEquations(const float* residuals, const float* squared, const float* jacobians, int width,
                              int height, EstimatorType type, float threshold, NormalEquationSums& sums) {
    return lanes::accumulate<Lanes4>(residuals, squared, jacobians, width, height, type, threshold, sums);
}

}  // namespace ostrel::kernels::sse2

#endif
