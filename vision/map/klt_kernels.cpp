#include "vision/map/klt_kernels.h"

#include <cstddef>

namespace ostrel::kernels {

namespace {

constexpr float kIntensityScale = 1.0f / 255.0f;
constexpr float kGradientScale = 1.0f / 8160.0f;

template <typename T>
float sample(const T* p, std::ptrdiff_t stride, const BilinearWeights& w) {
    return w.w00 * static_cast<float>(p[0]) + w.w10 * static_cast<float>(p[1]) +
           w.w01 * static_cast<float>(p[stride]) + w.w11 * static_cast<float>(p[stride + 1]);
}

float laneSum(const float (&lanes)[4]) { return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]); }

bool vectorPath(Isa isa, int n) {
#if defined(NORVASO_HAVE_SSE2_KERNELS)
    return isa != Isa::Portable && (n == 8 || n == 12);
#else
    (void)isa;
    (void)n;
    return false;
#endif
}

}  // namespace

void kltSampleReference(Isa isa, const unsigned char* reference, const short* gradientX,
                        const short* gradientY, int stride, int ix, int iy,
                        const BilinearWeights& w, int n, float* t, float* gx, float* gy,
                        float& sxx, float& syy, float& sxy) {
#if defined(NORVASO_HAVE_SSE2_KERNELS)
    if (vectorPath(isa, n)) {
        sse2::kltSampleReference(reference, gradientX, gradientY, stride, ix, iy, w, n, t, gx, gy,
                                 sxx, syy, sxy);
        return;
    }
#else
    (void)isa;
#endif
    float xx[4] = {}, yy[4] = {}, xy[4] = {};
    const std::ptrdiff_t s = stride;
    for (int j = 0; j < n; ++j) {
        const std::ptrdiff_t row = (iy + j) * s + ix;
        for (int i = 0; i < n; ++i) {
            const int k = j * n + i;
            t[k] = sample(reference + row + i, s, w) * kIntensityScale;
            const float dx = sample(gradientX + row + i, s, w) * kGradientScale;
            const float dy = sample(gradientY + row + i, s, w) * kGradientScale;
            gx[k] = dx;
            gy[k] = dy;
            xx[i & 3] += dx * dx;
            yy[i & 3] += dy * dy;
            xy[i & 3] += dx * dy;
        }
    }
    sxx = laneSum(xx);
    syy = laneSum(yy);
    sxy = laneSum(xy);
}

void kltMismatch(Isa isa, const unsigned char* current, int stride, int ix, int iy,
                 const BilinearWeights& w, int n, const float* t, const float* gx, const float* gy,
                 float& bx, float& by) {
#if defined(NORVASO_HAVE_SSE2_KERNELS)
    if (vectorPath(isa, n)) {
        sse2::kltMismatch(current, stride, ix, iy, w, n, t, gx, gy, bx, by);
        return;
    }
#endif
    float sx[4] = {}, sy[4] = {};
    const std::ptrdiff_t s = stride;
    for (int j = 0; j < n; ++j) {
        const unsigned char* row = current + (iy + j) * s + ix;
        for (int i = 0; i < n; ++i) {
            const int k = j * n + i;
            const float e = t[k] - sample(row + i, s, w) * kIntensityScale;
            sx[i & 3] += gx[k] * e;
            sy[i & 3] += gy[k] * e;
        }
    }
    bx = laneSum(sx);
    by = laneSum(sy);
}

}  // namespace ostrel::kernels
