#pragma once

// The per-pixel work of template alignment behind TemplateOptimizer, visible so that tests can
// hold the vector paths against the portable one. `Portable` is the plain definition, one pixel
// after another; `Sse2` takes four pixels of a row at a time in float lanes and `Avx2` eight,
// each leaving the rest of the row to the portable code. Per pixel the vector paths compute the
// same values with the same operations, so per-pixel outputs are the same bytes; sums differ only
// in the order of the summation and agree with the portable ones to float rounding (within 1e-4
// of the summed magnitudes of the terms, which the tests hold them to).
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "vision/base/image_primitives_kernels.h"
#include "vision/optimization/robust_loss.h"

namespace ostrel::kernels {

// The robustly weighted normal equations of a template level.
struct NormalEquationSums {
    float A[21] = {};  // upper triangle of the 6 x 6 matrix, row by row
    float b[6] = {};
    double cost = 0.0;        // sum of rho(z)
    double systemCost = 0.0;  // sum of rho(z) r² / z (r² where z is 0)
};

// Adds to `sums` every pixel (x, y) with 1 <= x < width - 1 and 1 <= y < height - 1 whose squared
// residual z is not FLT_MAX (row-major lists of width * height entries; jacobians holds 6 floats
// per pixel, read only for those pixels): rho(z) to cost, rho(z) r² / z to systemCost, and, with
// the robust weight omega of `type` at the squared threshold (omega floored at FLT_MIN for Huber,
// Cauchy and soft L1), omega r J to b and omega J Jᵀ to A. `type` must have a positive threshold
// unless it is EstimatorNone. Cauchy's logarithm has no vector form: its pixels all take the
// portable path.
void accumulateNormalEquations(Isa isa, const float* residuals, const float* squared, const float* jacobians,
                               int width, int height, EstimatorType type, float threshold, NormalEquationSums& sums);

// The loss and weight of one squared residual, as every path computes them.
inline RobustLossValue pixelLoss(EstimatorType type, float z, float threshold) {
    RobustLossValue loss = robustLoss(type, z, threshold);
    const bool floored = type == EstimatorHuber || type == EstimatorCauchy || type == EstimatorSoftL1;
    if (floored && !(loss.weight > FLT_MIN)) loss.weight = FLT_MIN;
    return loss;
}

// One pixel of the portable path; the vector paths finish their rows with it.
inline void addPixel(const float* J, float r, float z, EstimatorType type, float threshold, NormalEquationSums& sums) {
    if (z == FLT_MAX) return;
    const RobustLossValue loss = pixelLoss(type, z, threshold);
    sums.cost += loss.rho;
    // rho(z) r² / z goes to r² as z goes to 0.
    sums.systemCost += z > 0.0f ? double(loss.rho * ((r * r) / z)) : double(r * r);
    if (loss.weight == 0.0f) return;
    const float wr = loss.weight * r;
    int k = 0;
    for (int i = 0; i < 6; ++i) {
        sums.b[i] += wr * J[i];
        const float wj = loss.weight * J[i];
        for (int j = i; j < 6; ++j) sums.A[k++] += wj * J[j];
    }
}

// One row of residuals and Jacobian rows. The warped rows above, at and below it hold
// kInvalidSample where the frame has no sample; gradients holds (gx, gy) per pixel. Local
// normalisation reads the four map rows; global normalisation (warpedMean null) the constants.
struct ResidualRow {
    const float* warpedUp;
    const float* warped;
    const float* warpedDown;
    const unsigned char* templ;
    const float* gradients;
    const float* weights;
    const float* warpedMean = nullptr;
    const float* templateMean = nullptr;
    const float* warpedScale = nullptr;
    const float* templateScale = nullptr;
};

// What every row of one residual computation shares: the global normalisation, the template
// level's size and the pose terms px, py, pz.
struct ResidualConstants {
    float warpedOffset, warpedScale, templateOffset, templateScale;
    int width, height;
    float px, py, pz;
};

// The marker of a warped sample that has no frame pixel; every sum of five samples that includes
// one lies below kValidSum.
constexpr float kInvalidSample = -9.0e10f;
constexpr float kValidSum = -9999.9f;

// Residuals r = nT - nI, weighted squares r² weight and Jacobian rows of the pixels 1 <= x <
// width - 1 of row y (outputs indexed by x). A pixel is valid when the sum of its sample and its
// four neighbours is at least kValidSum and, with global normalisation, both normalised
// intensities are below 1 in magnitude: an intensity more than an inter-quartile range from its
// median is an outlier. The one rule holds for the pixels taken four (or eight) at a time and for
// those taken singly at the end of a row. An invalid pixel gets residual and square FLT_MAX and a
// Jacobian row of zeros. Returns the number of valid pixels. The vector paths give the same
// bytes as the portable one.
int residualRow(Isa isa, const ResidualRow& row, const ResidualConstants& constants, int y, float* residuals,
                float* squared, float* jacobians);

// One pixel of the portable path; the vector paths finish their rows with it.
inline bool residualPixel(const ResidualRow& row, const ResidualConstants& k, int x, int y, float* residuals,
                          float* squared, float* jacobians) {
    float* J = jacobians + 6 * x;
    const float I = row.warped[x];
    const float left = row.warped[x - 1], right = row.warped[x + 1];
    const float up = row.warpedUp[x], down = row.warpedDown[x];
    bool valid = I + left + right + up + down >= kValidSum;
    const float T = float(row.templ[x]);
    float nI = 0.0f, nT = 0.0f, fI, fT;
    if (valid && row.warpedMean != nullptr) {
        fI = row.warpedScale[x];
        fT = row.templateScale[x];
        nI = (I - row.warpedMean[x]) * fI;
        nT = (T - row.templateMean[x]) * fT;
    } else if (valid) {
        fI = k.warpedScale;
        fT = k.templateScale;
        nI = (I - k.warpedOffset) * fI;
        nT = (T - k.templateOffset) * fT;
        valid = std::abs(nI) < 1.0f && std::abs(nT) < 1.0f;
    }
    if (!valid) {
        residuals[x] = squared[x] = FLT_MAX;
        for (int i = 0; i < 6; ++i) J[i] = 0.0f;
        return false;
    }
    const float r = nT - nI;
    residuals[x] = r;
    squared[x] = r * r * row.weights[x];
    const float s = float(k.width > k.height ? k.width : k.height);
    const float Fx = s * 0.25f * (row.gradients[2 * x] * fT + (right - left) * fI);
    const float Fy = s * 0.25f * (row.gradients[2 * x + 1] * fT + (down - up) * fI);
    const float a = (float(k.width) / 2 - float(x)) / s;
    const float c = (float(k.height) / 2 - float(y)) / s;
    const float alpha = k.px + (k.pz - 1.0f) * a;
    const float beta = k.py + (k.pz - 1.0f) * c;
    J[0] = Fx;
    J[1] = Fy;
    J[2] = (a - k.px - k.pz * a) * Fx + (c - k.py - k.pz * c) * Fy;
    J[3] = alpha * c * Fx + (c * beta - 1.0f) * Fy;
    J[4] = (1.0f - a * alpha) * Fx - beta * a * Fy;
    J[5] = c * Fx - a * Fy;
    return true;
}

// The frame a template level is warped from (8-bit, one channel) and the warp: template pixel
// (x, y) goes to (x', y') = proj(H (x + ox, y + oy, 1)) - (ox, oy).
struct WarpSource {
    const unsigned char* frame;
    std::ptrdiff_t stride;  // bytes from one frame row to the next
    int width, height;
    float H[9];  // row-major
    float ox, oy;
};

// Samples row y of a template level of `width` pixels into out: a pixel whose mask byte is not 0,
// whose occlusion value (occluded may be null) is 0 and whose (x', y') satisfies 0 <= x',
// x' + 1 < frame width, 0 <= y', y' + 1 < frame height gets the bilinear interpolation of the
// frame there; every other pixel gets kInvalidSample. Returns the number of samples. Every pixel
// is tested against the bounds, also when the template's corners all land inside: the test costs
// a few comparisons, and a pixel that rounding puts just beyond a corner would read outside the
// frame. The vector path gives the same bytes as the portable one.
int warpRow(Isa isa, float* out, const unsigned char* mask, const int* occluded, int width, int y,
            const WarpSource& source);

// One pixel of the portable path; the vector path finishes its rows with it.
inline bool warpPixel(float* out, const unsigned char* mask, const int* occluded, int x, int y,
                      const WarpSource& s) {
    out[x] = kInvalidSample;
    if (mask[x] == 0 || (occluded != nullptr && occluded[x] != 0)) return false;
    const float px = float(x) + s.ox, py = float(y) + s.oy;
    const float X = s.H[0] * px + s.H[1] * py + s.H[2];
    const float Y = s.H[3] * px + s.H[4] * py + s.H[5];
    const float Z = s.H[6] * px + s.H[7] * py + s.H[8];
    const float u = X / Z - s.ox, v = Y / Z - s.oy;
    if (!(u >= 0.0f && u + 1.0f < float(s.width) && v >= 0.0f && v + 1.0f < float(s.height))) return false;
    const int ix = static_cast<int>(u), iy = static_cast<int>(v);
    const float fx = u - float(ix), fy = v - float(iy);
    const unsigned char* p0 = s.frame + iy * s.stride + ix;
    const unsigned char* p1 = p0 + s.stride;
    out[x] = (1.0f - fy) * ((1.0f - fx) * p0[0] + fx * p0[1]) + fy * ((1.0f - fx) * p1[0] + fx * p1[1]);
    return true;
}

#if defined(NORVASO_HAVE_SSE2_KERNELS)
// Vector parts: each covers a prefix of every row it is given and returns where it stopped.
namespace sse2 {
// Four pixels at a time; adds the samples to count.
int warpRow(float* out, const unsigned char* mask, const int* occluded, int width, int y, const WarpSource& source,
            int& count);
// Four pixels at a time; adds the valid pixels to count.
int residualRow(const ResidualRow& row, const ResidualConstants& constants, int y, float* residuals, float* squared,
                float* jacobians, int& count);
// Four pixels at a time in every row, the same columns in each; Cauchy: none (returns 1).
int accumulateNormalEquations(const float* residuals, const float* squared, const float* jacobians, int width,
                              int height, EstimatorType type, float threshold, NormalEquationSums& sums);
}  // namespace sse2

// Built only into code compiled for AVX2 and run only where the processor has it; eight pixels at
// a time. Its warp is the SSE2 one: the samples are gathered one by one either way.
namespace avx2 {
int residualRow(const ResidualRow& row, const ResidualConstants& constants, int y, float* residuals, float* squared,
                float* jacobians, int& count);
int accumulateNormalEquations(const float* residuals, const float* squared, const float* jacobians, int width,
                              int height, EstimatorType type, float threshold, NormalEquationSums& sums);
}  // namespace avx2
#endif

}  // namespace ostrel::kernels
