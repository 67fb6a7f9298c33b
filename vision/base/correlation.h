#pragma once

#include <TooN/TooN.h>

#include <cstdint>
#include <vector>

#include "vision/base/layer.h"

// Patch-comparison kernels over 8-bit grey pixels. Regions are addressed as base + y * stride + x
// (stride in bytes); a patch is n x n bytes stored row after row unless a layer is given; a mask
// has the patch's layout and takes part where its byte is 1 (masks hold only 0 and 1). Integer
// sums are 32-bit, means are integer quotients, square roots and quotients single precision.
// Searches report failure as the NaN pair and scores as (correlation + 1) / 2.

// A sample of a sparse patch: its intensity and its position.
struct coord2di {
    unsigned char intensity;
    std::int32_t x;
    std::int32_t y;
};

// Zero-mean normalised cross-correlation of the n x n patch with the window whose top-left pixel
// is (x, y): sum (I - Imean)(T - patchMean) / sqrt(sum (I - Imean)^2) over the used pixels,
// 0 for a flat window.
float xcssn(int x, int y, const unsigned char* patch, const unsigned char* search, int stride,
            int n, int patchMean, bool useMask, const unsigned char* mask);

// Exhaustive search of the n x n patch over a W x H region (x outer, y inner, the first best
// window wins); the score is stored once the search ran. Returns the top-left corner refined to
// sub-pixel by a Gaussian peak fit when the best window is not on the border of the range, or
// (0, 0) in score-only mode; the NaN pair for fewer than 4 used pixels, a flat patch, a region
// smaller than the patch or a score below `minScore`.
TooN::Vector<2, float> xcorr_cn(const unsigned char* patch, const unsigned char* search,
                                int stride, int W, int H, double* score, int n, bool useMask,
                                double minScore, const unsigned char* mask, bool scoreOnly);

// Search of a sparse patch: the best offset (dx, dy) in [-range/2, range/2 - 1]^2 (dy outer, dx
// inner); samples shifted outside the image are left out of that offset's sums.
TooN::Vector<2, float> xcorr_cnp(const std::vector<coord2di>& samples, const unsigned char* image,
                                 int stride, int width, int height, double* score, int range,
                                 double minScore);

// (sum I T)^2 / sum I^2 over the 8 x 8 window at `window` (the template packed 8 x 8); the mask
// form multiplies the image pixels by the mask first. A window of zeros gives NaN.
double neon_crossCorrWithSqSum(const unsigned char* window, const unsigned char* templ,
                               int stride);
double neon_crossCorrWithSqSumAndMask(const unsigned char* window, const unsigned char* templ,
                                      int stride, const unsigned char* mask);

// Search of an n x n patch (n a multiple of 8) over positions 1 .. W - n - 1 and 1 .. H - n - 1
// by the squared correlation without mean removal; score = best / sum T^2, accepted when the
// best reaches sum T^2 * minScore and all four neighbours are below it, then refined by a
// logarithmic peak fit. The NaN pair otherwise.
TooN::Vector<2, float> xcorr_c(const unsigned char* patch, const unsigned char* search,
                               int stride, int W, int H, double* score, int n, double minScore);
// The same for a packed 16 x 16 (8 x 8) patch over a whole image of at least 18 x 18 (10 x 10)
// pixels, accepted when the best reaches 15/16 of sum T^2.
TooN::Vector<2, float> xcorr_s16(const unsigned char* patch, const unsigned char* image,
                                 int stride, int width, int height, double* score);
TooN::Vector<2, float> xcorr_s8(const unsigned char* patch, const unsigned char* image,
                                int stride, int width, int height, double* score);
// The failure results of the two searches above: the NaN pair.
TooN::Vector<2, float> bad_end();
TooN::Vector<2, float> bad_end_2();

// sum a b over n x n (fast paths for n = 8 and 9); the mask form over mask bytes equal to 1.
int calculateCrossCorr_neon_intrinsics(const unsigned char* a, int strideA,
                                       const unsigned char* b, int strideB, int n);
int calculateCrossCorrWithMask_neon_intrinsics(const unsigned char* a, int strideA,
                                               const unsigned char* b, int strideB,
                                               const unsigned char* mask, int n);
// (sum a b)^2 / sum a^2 over n x n (n a multiple of 8), also returning sum a^2.
double calculateXCrossAndSqSum_neon_intrinsics(const unsigned char* a, int strideA,
                                               const unsigned char* b, int strideB, int n,
                                               int& sqSum);

namespace ostrel {

// The score map of `templ` over `image`: result(i, j) = (sum I T)^2 / sum I^2 / sum T^2 for the
// window at (i, j), the squared normalised correlation without mean removal, in [0, 1]. The
// result is sized (W - w + 1) x (H - h + 1) (0 where the template is larger); a window whose
// used pixels are all 0 gives NaN. The mask, when used, has the template's row pitch.
void ir_matchTemplate(const BaseLayer<unsigned char>& image,
                      const BaseLayer<unsigned char>& templ, Layer<double>& result,
                      bool useMask, const unsigned char* mask);

// Sub-pixel offsets of a peak from its value and its four neighbours by a Gaussian fit (natural
// logarithms), all in single precision.
void getSubPix(float centre, float left, float up, float right, float down, float* dx, float* dy);

int calculateCrossCorr_impl(const unsigned char* a, int strideA, const unsigned char* b,
                            int strideB, int n);
double calculateCrossCorrWithSqSum(const unsigned char* a, int strideA, const unsigned char* b,
                                   int strideB, int n);
// sum v^2 over n x n; the second form also returns sum v.
int calculateSqSum(const unsigned char* v, int stride, int n);
int calculateSqSum(const unsigned char* v, int stride, int n, int& sum);
// sum v^2 over the mask bytes equal to 1 (mask rows n bytes apart).
int calculateSqSumMask(const unsigned char* v, int stride, const unsigned char* mask, int n);
// sum (a - b)^2 over n x n (fast paths for n = 8 and 9).
int calculateSSD(const unsigned char* a, int strideA, const unsigned char* b, int strideB, int n);
int calculateSSD_impl(const unsigned char* a, int strideA, const unsigned char* b, int strideB,
                      int n);
// Zero-mean SSD from the sum and squared sum of the second patch:
// sum a^2 + sum b^2 - 2 sum a b - (sum a - sum b)^2 / n^2.
int calculateZMSSD(const unsigned char* a, int strideA, const unsigned char* b, int strideB, int n,
                   int sumB, int sqSumB);
// Zero-mean sum of absolute differences: sum |(a - sumA / n^2) - (b - sumB / n^2)| over all or
// the masked pixels (mask rows n bytes apart); the second stores it through `result`.
int calculateCrossCorr_diff_impl(const unsigned char* a, int strideA, const unsigned char* b,
                                 int strideB, int n, int sumA, int sumB, bool useMask,
                                 const unsigned char* mask);
void calculateCrossCorrWithSqSum_diff(const unsigned char* a, int strideA, const unsigned char* b,
                                      int strideB, int n, int sumA, int sumB, bool useMask,
                                      const unsigned char* mask, int* result);

}  // namespace ostrel
