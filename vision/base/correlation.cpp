#include "vision/base/correlation.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "vision/base/correlation_kernels.h"

namespace ostrel::kernels {

namespace {

inline bool used(const unsigned char* mask, int index) {
    return mask == nullptr || mask[index] == 1;
}

void zeroMeanSums(const unsigned char* window, int stride, const unsigned char* patch, int n,
                  int patchMean, const unsigned char* mask, int& numerator, int& squares) {
    int count = 0, sum = 0;
    for (int v = 0; v < n; ++v) {
        for (int u = 0; u < n; ++u) {
            if (!used(mask, v * n + u)) continue;
            sum += window[v * stride + u];
            ++count;
        }
    }
    const int mean = count == 0 ? 0 : sum / count;
    numerator = squares = 0;
    for (int v = 0; v < n; ++v) {
        for (int u = 0; u < n; ++u) {
            if (!used(mask, v * n + u)) continue;
            const int deviation = window[v * stride + u] - mean;
            squares += deviation * deviation;
            numerator += deviation * (patch[v * n + u] - patchMean);
        }
    }
}

}  // namespace

void crossAndSquareSums(Isa isa, const unsigned char* a, int strideA, const unsigned char* b,
                        int strideB, int n, const unsigned char* mask, int& cross, int& squares) {
#if defined(NORVASO_HAVE_SSE2_KERNELS)
    if (isa != Isa::Portable && n > 0 && n % 8 == 0) {
        sse2::crossAndSquareSums8(a, strideA, b, strideB, n, mask, cross, squares);
        return;
    }
#else
    (void)isa;
#endif
    cross = squares = 0;
    for (int v = 0; v < n; ++v) {
        for (int u = 0; u < n; ++u) {
            if (!used(mask, v * n + u)) continue;
            const int value = a[v * strideA + u];
            cross += value * b[v * strideB + u];
            squares += value * value;
        }
    }
}

int squaredDifferences(Isa isa, const unsigned char* a, int strideA, const unsigned char* b,
                       int strideB, int n) {
#if defined(NORVASO_HAVE_SSE2_KERNELS)
    if (isa != Isa::Portable && n > 0 && n % 8 == 0)
        return sse2::squaredDifferences8(a, strideA, b, strideB, n);
#else
    (void)isa;
#endif
    int sum = 0;
    for (int v = 0; v < n; ++v) {
        for (int u = 0; u < n; ++u) {
            const int difference = a[v * strideA + u] - b[v * strideB + u];
            sum += difference * difference;
        }
    }
    return sum;
}

float zeroMeanCorrelation(Isa isa, const unsigned char* window, int stride,
                          const unsigned char* patch, int n, int patchMean,
                          const unsigned char* mask) {
    int numerator = 0, squares = 0;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
    // The 16-bit lanes hold deviations from means inside the pixel range.
    if (isa != Isa::Portable && n == 8 && patchMean >= 0 && patchMean <= 255)
        sse2::zeroMeanSums8(window, stride, patch, patchMean, mask, numerator, squares);
    else
        zeroMeanSums(window, stride, patch, n, patchMean, mask, numerator, squares);
#else
    (void)isa;
    zeroMeanSums(window, stride, patch, n, patchMean, mask, numerator, squares);
#endif
    if (squares == 0) return 0.0f;
    return static_cast<float>(numerator) / std::sqrt(static_cast<float>(squares));
}

}  // namespace ostrel::kernels

namespace {

using ostrel::kernels::bestIsa;
using Position = TooN::Vector<2, float>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Position nanPair() { return TooN::makeVector(kNaN, kNaN); }

// Three-point Gaussian fit of a peak on the logarithms (single precision) of integer-valued
// scores, combined in double.
double peakOffset(int before, int centre, int after) {
    const double lnBefore = std::log(static_cast<float>(before));
    const double lnCentre = std::log(static_cast<float>(centre));
    const double lnAfter = std::log(static_cast<float>(after));
    return (lnBefore - lnAfter) / (2.0 * lnBefore - 4.0 * lnCentre + 2.0 * lnAfter);
}

// A correlation mapped to the score scale and quantised for the peak fit.
int quantisedScore(float correlation, float inverseSqrtD) {
    return static_cast<int>((correlation * inverseSqrtD + 1.0f) * 0.5f * 100000.0f);
}

// The refined position around (bx, by) from the five quantised scores, or the NaN pair.
Position refined(int bx, int by, int centre, int left, int right, int up, int down) {
    const double dx = peakOffset(left, centre, right);
    const double dy = peakOffset(up, centre, down);
    if (std::isnan(dx) || std::isnan(dy)) return nanPair();
    return TooN::makeVector(static_cast<float>(bx + dx), static_cast<float>(by + dy));
}

// The squared correlation without mean removal of the n x n patch with the window at `window`.
double squaredCorrelation(const unsigned char* window, int stride, const unsigned char* patch,
                          int n) {
    int squares = 0;
    return calculateXCrossAndSqSum_neon_intrinsics(window, stride, patch, n, n, squares);
}

// The search behind xcorr_c, xcorr_s16 and xcorr_s8; `acceptance` is the fraction of sum T^2
// the best value must reach.
bool squaredCorrelationSearch(const unsigned char* patch, const unsigned char* search, int stride,
                              int W, int H, double* score, int n, double acceptance,
                              Position& result) {
    if (n < 8 || n % 8 != 0) return false;
    const double patchSquares = ostrel::calculateSqSum(patch, n, n);
    const auto at = [&](int x, int y) {
        return squaredCorrelation(search + static_cast<std::ptrdiff_t>(y) * stride + x, stride,
                                  patch, n);
    };
    double best = 0.0;
    int bx = -1, by = -1;
    for (int x = 1; x <= W - n - 1; ++x) {
        for (int y = 1; y <= H - n - 1; ++y) {
            const double k = at(x, y);
            if (k > best) {
                best = k;
                bx = x;
                by = y;
            }
        }
    }
    if (bx < 0) return false;
    *score = best / patchSquares;
    if (!(best >= patchSquares * acceptance)) return false;
    const double left = at(bx - 1, by), right = at(bx + 1, by);
    const double up = at(bx, by - 1), down = at(bx, by + 1);
    if (!(left < best && right < best && up < best && down < best)) return false;
    const double squaredBest = best * best;
    const double dx = std::log(left / right) / (2.0 * std::log(left * right / squaredBest));
    const double dy = std::log(up / down) / (2.0 * std::log(up * down / squaredBest));
    result = TooN::makeVector(static_cast<float>(bx + dx), static_cast<float>(by + dy));
    return true;
}

// xcorr_s16 and xcorr_s8: a packed n x n patch over a whole image of at least n + 2 pixels each
// way, accepted at 15/16 of sum T^2; failures end in `failure`.
Position wholeImageSearch(const unsigned char* patch, const unsigned char* image, int stride,
                          int width, int height, double* score, int n, Position (*failure)()) {
    Position result;
    if (width < n + 2 || height < n + 2 ||
        !squaredCorrelationSearch(patch, image, stride, width, height, score, n, 15.0 / 16.0,
                                  result))
        return failure();
    return result;
}

}  // namespace

float xcssn(int x, int y, const unsigned char* patch, const unsigned char* search, int stride,
            int n, int patchMean, bool useMask, const unsigned char* mask) {
    return ostrel::kernels::zeroMeanCorrelation(
        bestIsa(), search + static_cast<std::ptrdiff_t>(y) * stride + x, stride, patch, n,
        patchMean, useMask ? mask : nullptr);
}

TooN::Vector<2, float> xcorr_cn(const unsigned char* patch, const unsigned char* search,
                                int stride, int W, int H, double* score, int n, bool useMask,
                                double minScore, const unsigned char* mask, bool scoreOnly) {
    if (n < 1) return nanPair();
    const unsigned char* usedMask = useMask ? mask : nullptr;
    const auto isUsed = [&](int i) { return usedMask == nullptr || usedMask[i] == 1; };
    int count = 0, sum = 0, sumOfSquares = 0;
    for (int i = 0; i < n * n; ++i) {
        if (!isUsed(i)) continue;
        ++count;
        sum += patch[i];
        sumOfSquares += patch[i] * patch[i];
    }
    if (count < 4) return nanPair();
    const int patchMean = sum / count;
    int spread = 0;
    for (int i = 0; i < n * n; ++i) {
        if (!isUsed(i)) continue;
        spread += (patch[i] - patchMean) * (patch[i] - patchMean);
    }
    if (sumOfSquares == 0 || spread == 0) return nanPair();

    const float sqrtD = std::sqrt(static_cast<float>(spread));
    const float inverseSqrtD = 1.0f / sqrtD;
    const auto correlationAt = [&](int x, int y) {
        return xcssn(x, y, patch, search, stride, n, patchMean, useMask, mask);
    };
    float best = -sqrtD;
    int bx = -1, by = -1;
    if (W >= n && H >= n) {
        for (int x = 0; x <= W - n; ++x) {
            for (int y = 0; y <= H - n; ++y) {
                const float c = correlationAt(x, y);
                if (c > best) {
                    best = c;
                    bx = x;
                    by = y;
                }
            }
        }
    }
    const float product = best * inverseSqrtD;
    const double bestScore = (static_cast<double>(product) + 1.0) * 0.5;
    *score = bestScore;
    if (bestScore < minScore) return nanPair();
    if (W < n || H < n) return nanPair();
    if (scoreOnly) return TooN::makeVector(0.0f, 0.0f);
    if (bx < 0) return nanPair();
    if (0 < bx && bx < W - n && 0 < by && by < H - n) {
        const auto q = [&](int x, int y) { return quantisedScore(correlationAt(x, y), inverseSqrtD); };
        return refined(bx, by, static_cast<int>(bestScore * 100000.0), q(bx - 1, by),
                       q(bx + 1, by), q(bx, by - 1), q(bx, by + 1));
    }
    return TooN::makeVector(static_cast<float>(bx), static_cast<float>(by));
}

TooN::Vector<2, float> xcorr_cnp(const std::vector<coord2di>& samples, const unsigned char* image,
                                 int stride, int width, int height, double* score, int range,
                                 double minScore) {
    const int count = static_cast<int>(samples.size());
    if (count < 4) return nanPair();
    int sum = 0;
    for (const coord2di& s : samples) sum += s.intensity;
    const int patchMean = sum / count;
    int spread = 0;
    for (const coord2di& s : samples) spread += (s.intensity - patchMean) * (s.intensity - patchMean);
    if (spread == 0) return nanPair();

    const float sqrtD = std::sqrt(static_cast<float>(spread));
    const float inverseSqrtD = 1.0f / sqrtD;
    const auto correlationAt = [&](int dx, int dy) {
        const auto inside = [&](const coord2di& s) {
            const std::int64_t x = std::int64_t{s.x} + dx, y = std::int64_t{s.y} + dy;
            return x >= 0 && x < width && y >= 0 && y < height;
        };
        const auto pixel = [&](const coord2di& s) {
            return int{image[static_cast<std::ptrdiff_t>(s.y + dy) * stride + (s.x + dx)]};
        };
        int used = 0, imageSum = 0;
        for (const coord2di& s : samples) {
            if (!inside(s)) continue;
            ++used;
            imageSum += pixel(s);
        }
        const int imageMean = used == 0 ? 0 : imageSum / used;
        int numerator = 0, squares = 0;
        for (const coord2di& s : samples) {
            if (!inside(s)) continue;
            const int deviation = pixel(s) - imageMean;
            squares += deviation * deviation;
            numerator += deviation * (s.intensity - patchMean);
        }
        return squares == 0 ? 0.0f
                            : static_cast<float>(numerator) / std::sqrt(static_cast<float>(squares));
    };

    const int half = range / 2;
    float best = -sqrtD;
    int bdx = 0, bdy = 0;
    bool found = false;
    for (int dy = -half; dy <= half - 1; ++dy) {
        for (int dx = -half; dx <= half - 1; ++dx) {
            const float c = correlationAt(dx, dy);
            if (c > best) {
                best = c;
                bdx = dx;
                bdy = dy;
                found = true;
            }
        }
    }
    const float ratio = best / sqrtD;
    const double bestScore = (static_cast<double>(ratio) + 1.0) * 0.5;
    *score = bestScore;
    if (bestScore < minScore || !found) return nanPair();
    if (half - width < bdx && bdx < width - half && half - height < bdy && bdy < height - half) {
        const auto q = [&](int dx, int dy) { return quantisedScore(correlationAt(dx, dy), inverseSqrtD); };
        return refined(bdx, bdy, static_cast<int>(bestScore * 100000.0), q(bdx - 1, bdy),
                       q(bdx + 1, bdy), q(bdx, bdy - 1), q(bdx, bdy + 1));
    }
    return TooN::makeVector(static_cast<float>(bdx), static_cast<float>(bdy));
}

double neon_crossCorrWithSqSum(const unsigned char* window, const unsigned char* templ,
                               int stride) {
    int cross = 0, squares = 0;
    ostrel::kernels::crossAndSquareSums(bestIsa(), window, stride, templ, 8, 8, nullptr, cross,
                                        squares);
    return static_cast<double>(cross) * cross / squares;
}

double neon_crossCorrWithSqSumAndMask(const unsigned char* window, const unsigned char* templ,
                                      int stride, const unsigned char* mask) {
    int cross = 0, squares = 0;
    ostrel::kernels::crossAndSquareSums(bestIsa(), window, stride, templ, 8, 8, mask, cross,
                                        squares);
    return static_cast<double>(cross) * cross / squares;
}

TooN::Vector<2, float> xcorr_c(const unsigned char* patch, const unsigned char* search,
                               int stride, int W, int H, double* score, int n, double minScore) {
    Position result;
    if (!squaredCorrelationSearch(patch, search, stride, W, H, score, n, minScore, result))
        return nanPair();
    return result;
}

TooN::Vector<2, float> xcorr_s16(const unsigned char* patch, const unsigned char* image,
                                 int stride, int width, int height, double* score) {
    return wholeImageSearch(patch, image, stride, width, height, score, 16, bad_end);
}

TooN::Vector<2, float> xcorr_s8(const unsigned char* patch, const unsigned char* image,
                                int stride, int width, int height, double* score) {
    return wholeImageSearch(patch, image, stride, width, height, score, 8, bad_end_2);
}

TooN::Vector<2, float> bad_end() { return nanPair(); }

TooN::Vector<2, float> bad_end_2() { return nanPair(); }

int calculateCrossCorr_neon_intrinsics(const unsigned char* a, int strideA,
                                       const unsigned char* b, int strideB, int n) {
    int cross = 0, squares = 0;
    ostrel::kernels::crossAndSquareSums(bestIsa(), a, strideA, b, strideB, n, nullptr, cross,
                                        squares);
    return cross;
}

int calculateCrossCorrWithMask_neon_intrinsics(const unsigned char* a, int strideA,
                                               const unsigned char* b, int strideB,
                                               const unsigned char* mask, int n) {
    int cross = 0, squares = 0;
    ostrel::kernels::crossAndSquareSums(bestIsa(), a, strideA, b, strideB, n, mask, cross,
                                        squares);
    return cross;
}

double calculateXCrossAndSqSum_neon_intrinsics(const unsigned char* a, int strideA,
                                               const unsigned char* b, int strideB, int n,
                                               int& sqSum) {
    int cross = 0;
    ostrel::kernels::crossAndSquareSums(bestIsa(), a, strideA, b, strideB, n, nullptr, cross,
                                        sqSum);
    return static_cast<double>(cross) * cross / sqSum;
}

namespace ostrel {

void ir_matchTemplate(const BaseLayer<unsigned char>& image,
                      const BaseLayer<unsigned char>& templ, Layer<double>& result,
                      bool useMask, const unsigned char* mask) {
    const int W = image.width, H = image.height, w = templ.width, h = templ.height;
    const int resultWidth = W - w + 1 > 0 ? W - w + 1 : 0;
    const int resultHeight = H - h + 1 > 0 ? H - h + 1 : 0;
    result.resize(resultWidth, resultHeight, nullptr, 0, FrameColorSpaceGreyscale);
    if (resultWidth == 0 || resultHeight == 0) return;

    const unsigned char* usedMask = useMask ? mask : nullptr;
    const int imagePitch = image.stride * image.channels;
    const int templatePitch = templ.stride * templ.channels;
    const unsigned char* templatePixels = templ.ptr(0, 0);
    std::uint32_t templateSquares = 0;
    for (int v = 0; v < h; ++v) {
        for (int u = 0; u < w; ++u) {
            if (usedMask != nullptr && usedMask[v * templatePitch + u] != 1) continue;
            const std::uint32_t t = templatePixels[v * templatePitch + u];
            templateSquares += t * t;
        }
    }
    const double E = templateSquares;

    if (w == 8 && h == 8 && templatePitch == 8) {
        const kernels::Isa isa = kernels::bestIsa();
        for (int j = 0; j < resultHeight; ++j) {
            double* out = result.ptr(0, j);
            for (int i = 0; i < resultWidth; ++i) {
                int cross = 0, squares = 0;
                kernels::crossAndSquareSums(isa, image.ptr(i, j), imagePitch, templatePixels, 8,
                                            8, usedMask, cross, squares);
                out[i] = static_cast<double>(cross) * cross / squares / E;
            }
        }
        return;
    }

    for (int j = 0; j < resultHeight; ++j) {
        double* out = result.ptr(0, j);
        for (int i = 0; i < resultWidth; ++i) {
            const unsigned char* window = image.ptr(i, j);
            std::uint32_t G = 0, X = 0;
            for (int v = 0; v < h; ++v) {
                for (int u = 0; u < w; ++u) {
                    if (usedMask != nullptr && usedMask[v * templatePitch + u] != 1) continue;
                    const std::uint32_t value = window[v * imagePitch + u];
                    G += value * value;
                    X += value * templatePixels[v * templatePitch + u];
                }
            }
            out[i] = static_cast<double>(X) * X / G / E;
        }
    }
}

void getSubPix(float centre, float left, float up, float right, float down, float* dx,
               float* dy) {
    const float lnCentre = std::log(centre);
    const float lnLeft = std::log(left), lnRight = std::log(right);
    const float lnUp = std::log(up), lnDown = std::log(down);
    *dx = (lnLeft - lnRight) / (2.0f * lnLeft - 4.0f * lnCentre + 2.0f * lnRight);
    *dy = (lnUp - lnDown) / (2.0f * lnUp - 4.0f * lnCentre + 2.0f * lnDown);
}

int calculateCrossCorr_impl(const unsigned char* a, int strideA, const unsigned char* b,
                            int strideB, int n) {
    int cross = 0, squares = 0;
    kernels::crossAndSquareSums(kernels::Isa::Portable, a, strideA, b, strideB, n, nullptr, cross,
                                squares);
    return cross;
}

double calculateCrossCorrWithSqSum(const unsigned char* a, int strideA, const unsigned char* b,
                                   int strideB, int n) {
    int squares = 0;
    return calculateXCrossAndSqSum_neon_intrinsics(a, strideA, b, strideB, n, squares);
}

int calculateSqSum(const unsigned char* v, int stride, int n) {
    int sum = 0;
    return calculateSqSum(v, stride, n, sum);
}

int calculateSqSum(const unsigned char* v, int stride, int n, int& sum) {
    int squares = 0;
    sum = 0;
    for (int row = 0; row < n; ++row) {
        for (int column = 0; column < n; ++column) {
            const int value = v[row * stride + column];
            sum += value;
            squares += value * value;
        }
    }
    return squares;
}

int calculateSqSumMask(const unsigned char* v, int stride, const unsigned char* mask, int n) {
    int squares = 0;
    for (int row = 0; row < n; ++row) {
        for (int column = 0; column < n; ++column) {
            if (mask[row * n + column] != 1) continue;
            const int value = v[row * stride + column];
            squares += value * value;
        }
    }
    return squares;
}

int calculateSSD(const unsigned char* a, int strideA, const unsigned char* b, int strideB, int n) {
    return kernels::squaredDifferences(kernels::bestIsa(), a, strideA, b, strideB, n);
}

int calculateSSD_impl(const unsigned char* a, int strideA, const unsigned char* b, int strideB,
                      int n) {
    return kernels::squaredDifferences(kernels::Isa::Portable, a, strideA, b, strideB, n);
}

int calculateZMSSD(const unsigned char* a, int strideA, const unsigned char* b, int strideB, int n,
                   int sumB, int sqSumB) {
    int sumA = 0;
    const int sqSumA = calculateSqSum(a, strideA, n, sumA);
    const int cross = calculateCrossCorr_neon_intrinsics(a, strideA, b, strideB, n);
    const std::int64_t difference = std::int64_t{sumA} - sumB;
    const std::int64_t pixels = std::int64_t{n} * n;
    if (pixels == 0) return 0;
    return static_cast<int>(std::int64_t{sqSumA} + sqSumB - 2 * std::int64_t{cross} -
                            difference * difference / pixels);
}

int calculateCrossCorr_diff_impl(const unsigned char* a, int strideA, const unsigned char* b,
                                 int strideB, int n, int sumA, int sumB, bool useMask,
                                 const unsigned char* mask) {
    if (n < 1) return 0;
    const int meanA = sumA / (n * n), meanB = sumB / (n * n);
    int total = 0;
    for (int row = 0; row < n; ++row) {
        for (int column = 0; column < n; ++column) {
            if (useMask && mask[row * n + column] != 1) continue;
            const int difference = (a[row * strideA + column] - meanA) -
                                   (b[row * strideB + column] - meanB);
            total += difference < 0 ? -difference : difference;
        }
    }
    return total;
}

void calculateCrossCorrWithSqSum_diff(const unsigned char* a, int strideA, const unsigned char* b,
                                      int strideB, int n, int sumA, int sumB, bool useMask,
                                      const unsigned char* mask, int* result) {
    *result = calculateCrossCorr_diff_impl(a, strideA, b, strideB, n, sumA, sumB, useMask, mask);
}

}  // namespace ostrel
