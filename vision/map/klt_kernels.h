#pragma once

#include "vision/base/image_primitives_kernels.h"

// The window sums of the tracking point's Lucas-Kanade refinement, visible so that tests can hold
// the vector paths against the general one.
//
// Both kernels sample an n x n window whose top-left corner lies at (ix + ax, iy + ay) with the
// bilinear weights w00 (pixel (ix, iy)), w10 (its right neighbour), w01 (the one below) and w11,
// each sample formed as ((w00 a + w10 b) + w01 c) + w11 d in float. Sums are kept in four lanes,
// window pixel (i, j) adding to lane i mod 4, rows top to bottom, and the lanes are added as
// (l0 + l1) + (l2 + l3): the general path follows that order for every n, the SSE2 paths (n = 8
// and 12, four pixels at a time) follow it as well, so all give the same floats. Intensities are
// scaled by 1/255 and Scharr gradients (gain 32) by 1/8160. The caller guarantees that columns ix
// to ix + n and rows iy to iy + n lie inside the images.
namespace ostrel::kernels {

struct BilinearWeights {
    float w00, w10, w01, w11;
};

// The integer corner (truncated toward zero) and the weights of the window origin (x, y); the
// last weight is what the other three leave of 1, so the four sum to 1 in float.
inline BilinearWeights bilinearWeightsAt(float x, float y, int& ix, int& iy) {
    ix = static_cast<int>(x);
    iy = static_cast<int>(y);
    const float ax = x - static_cast<float>(ix), ay = y - static_cast<float>(iy);
    BilinearWeights w;
    w.w00 = (1.0f - ax) * (1.0f - ay);
    w.w10 = ax * (1.0f - ay);
    w.w01 = (1.0f - ax) * ay;
    w.w11 = 1.0f - w.w00 - w.w10 - w.w01;
    return w;
}

// Fills the template t and the gradient samples gx, gy (n x n, row-major) of the reference window
// and returns the structure-tensor sums sum gx^2, sum gy^2, sum gx gy.
void kltSampleReference(Isa isa, const unsigned char* reference, const short* gradientX,
                        const short* gradientY, int stride, int ix, int iy,
                        const BilinearWeights& w, int n, float* t, float* gx, float* gy,
                        float& sxx, float& syy, float& sxy);

// With e = t - current / 255 sampled over the window: bx = sum gx e, by = sum gy e.
void kltMismatch(Isa isa, const unsigned char* current, int stride, int ix, int iy,
                 const BilinearWeights& w, int n, const float* t, const float* gx, const float* gy,
                 float& bx, float& by);

#if defined(NORVASO_HAVE_SSE2_KERNELS)
namespace sse2 {
// The same for n = 8 and n = 12 only.
void kltSampleReference(const unsigned char* reference, const short* gradientX,
                        const short* gradientY, int stride, int ix, int iy,
                        const BilinearWeights& w, int n, float* t, float* gx, float* gy,
                        float& sxx, float& syy, float& sxy);
void kltMismatch(const unsigned char* current, int stride, int ix, int iy, const BilinearWeights& w,
                 int n, const float* t, const float* gx, const float* gy, float& bx, float& by);
}  // namespace sse2
#endif

}  // namespace ostrel::kernels
