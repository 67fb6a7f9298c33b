// AVX2 path of the template alignment sums: eight pixels of a row in the lanes of __m256. Built
// for AVX2 alone and run only where the processor has it.
#include "vision/imagetracking/template_kernels.h"

#if defined(NORVASO_HAVE_SSE2_KERNELS)

#include <immintrin.h>

#include "vision/imagetracking/template_kernels_lanes.h"

namespace ostrel::kernels::avx2 {

namespace {

struct Lanes8 {
    static constexpr int kLanes = 8;
    using F = __m256;
    static F zero() { return _mm256_setzero_ps(); }
    static F set(float value) { return _mm256_set1_ps(value); }
    static F load(const float* p) { return _mm256_loadu_ps(p); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F div(F a, F b) { return _mm256_div_ps(a, b); }
    static F sqrt(F a) { return _mm256_sqrt_ps(a); }
    // The second operand where the first is not a number, as the portable floor does.
    static F max(F a, F b) { return _mm256_max_ps(a, b); }
    static F abs(F a) { return _mm256_and_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff))); }
    static F lessEqual(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
    static F lessThan(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static F greaterEqual(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
    static F both(F a, F b) { return _mm256_and_ps(a, b); }
    static int count(F mask) { return lanes::setLanes(_mm256_movemask_ps(mask)); }
    static void store(float* p, F a) { _mm256_storeu_ps(p, a); }
    static F indices(int x) {
        return _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    }
    static F loadBytes(const unsigned char* p) {
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    // Eight (first, second) pairs: pairs 0-1 and 4-5 in one vector, 2-3 and 6-7 in the other, so
    // that the in-lane shuffles keep the pixel order.
    static void loadPairs(const float* p, F& first, F& second) {
        const F m0 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)), _mm_loadu_ps(p + 8), 1);
        const F m1 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + 4)), _mm_loadu_ps(p + 12), 1);
        first = _mm256_shuffle_ps(m0, m1, _MM_SHUFFLE(2, 0, 2, 0));
        second = _mm256_shuffle_ps(m0, m1, _MM_SHUFFLE(3, 1, 3, 1));
    }
    static F greaterThan(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    static F notEqual(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_NEQ_UQ); }
    static F keep(F mask, F value) { return _mm256_and_ps(mask, value); }
    static F select(F mask, F value, F otherwise) { return _mm256_blendv_ps(otherwise, value, mask); }
    // ((l0 + l4) + (l2 + l6)) + ((l1 + l5) + (l3 + l7)).
    static float sum(F a) {
        const __m128 halves = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
        const __m128 pairs = _mm_add_ps(halves, _mm_movehl_ps(halves, halves));
        return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
    }
    // Eight rows of 6 floats (48 in a row) into their six columns: rows 0-3 go to the low
    // 128-bit half, rows 4-7 to the high one, and each half is transposed as the SSE2 path does.
    static void loadJacobians(const float* p, F J[6]) {
        F m[6];
        for (int k = 0; k < 6; ++k)
            m[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + 4 * k)), _mm_loadu_ps(p + 24 + 4 * k), 1);
        const F ab01 = _mm256_shuffle_ps(m[0], m[1], _MM_SHUFFLE(3, 2, 1, 0));
        const F ab23 = _mm256_shuffle_ps(m[0], m[2], _MM_SHUFFLE(1, 0, 3, 2));
        const F ab45 = _mm256_shuffle_ps(m[1], m[2], _MM_SHUFFLE(3, 2, 1, 0));
        const F cd01 = _mm256_shuffle_ps(m[3], m[4], _MM_SHUFFLE(3, 2, 1, 0));
        const F cd23 = _mm256_shuffle_ps(m[3], m[5], _MM_SHUFFLE(1, 0, 3, 2));
        const F cd45 = _mm256_shuffle_ps(m[4], m[5], _MM_SHUFFLE(3, 2, 1, 0));
        J[0] = _mm256_shuffle_ps(ab01, cd01, _MM_SHUFFLE(2, 0, 2, 0));
        J[1] = _mm256_shuffle_ps(ab01, cd01, _MM_SHUFFLE(3, 1, 3, 1));
        J[2] = _mm256_shuffle_ps(ab23, cd23, _MM_SHUFFLE(2, 0, 2, 0));
        J[3] = _mm256_shuffle_ps(ab23, cd23, _MM_SHUFFLE(3, 1, 3, 1));
        J[4] = _mm256_shuffle_ps(ab45, cd45, _MM_SHUFFLE(2, 0, 2, 0));
        J[5] = _mm256_shuffle_ps(ab45, cd45, _MM_SHUFFLE(3, 1, 3, 1));
    }
    // Six columns of eight rows back into the rows (48 floats in a row): each 128-bit half as the
    // SSE2 path does, the low half to rows 0-3 and the high half to rows 4-7.
    static void storeJacobians(float* p, const F J[6]) {
        const F ab01 = _mm256_unpacklo_ps(J[0], J[1]), cd01 = _mm256_unpackhi_ps(J[0], J[1]);
        const F ab23 = _mm256_unpacklo_ps(J[2], J[3]), cd23 = _mm256_unpackhi_ps(J[2], J[3]);
        const F ab45 = _mm256_unpacklo_ps(J[4], J[5]), cd45 = _mm256_unpackhi_ps(J[4], J[5]);
        const F out[6] = {_mm256_shuffle_ps(ab01, ab23, _MM_SHUFFLE(1, 0, 1, 0)),
                          _mm256_shuffle_ps(ab45, ab01, _MM_SHUFFLE(3, 2, 1, 0)),
                          _mm256_shuffle_ps(ab23, ab45, _MM_SHUFFLE(3, 2, 3, 2)),
                          _mm256_shuffle_ps(cd01, cd23, _MM_SHUFFLE(1, 0, 1, 0)),
                          _mm256_shuffle_ps(cd45, cd01, _MM_SHUFFLE(3, 2, 1, 0)),
                          _mm256_shuffle_ps(cd23, cd45, _MM_SHUFFLE(3, 2, 3, 2))};
        for (int k = 0; k < 6; ++k) {
            _mm_storeu_ps(p + 4 * k, _mm256_castps256_ps128(out[k]));
            _mm_storeu_ps(p + 24 + 4 * k, _mm256_extractf128_ps(out[k], 1));
        }
    }
};

}  // namespace

int residualRow(const ResidualRow& row, const ResidualConstants& constants, int y, float* residuals, float* squared,
                float* jacobians, int& count) {
    return lanes::residualRow<Lanes8>(row, constants, y, residuals, squared, jacobians, count);
}

int accumulateNormalEquations(const float* residuals, const float* squared, const float* jacobians, int width,
                              int height, EstimatorType type, float threshold, NormalEquationSums& sums) {
    return lanes::accumulate<Lanes8>(residuals, squared, jacobians, width, height, type, threshold, sums);
}

}  // namespace ostrel::kernels::avx2

#endif
