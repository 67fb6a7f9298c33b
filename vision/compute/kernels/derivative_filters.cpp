#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vision/base/layer.h"
#include "vision/compute/engine/scratch_buffer.h"
#include "vision/compute/kernels/filter_kernels.h"
#include "vision/compute/kernels/filter_kernels_paths.h"

namespace cmp {

namespace {

// The gradients and the Laplacian cover rows [1, height - 3) and columns [1, width - 3); below
// 5 x 5 there is nothing to cover.
bool covered(int width, int height) { return width >= 5 && height >= 5; }

void scharrRowScalar(short* gx, short* gy, const unsigned char* s, std::ptrdiff_t w, int from, int to) {
    for (int x = from; x < to; ++x) {
        const int nw = s[x - w - 1], n = s[x - w], ne = s[x - w + 1];
        const int west = s[x - 1], east = s[x + 1];
        const int sw = s[x + w - 1], south = s[x + w], se = s[x + w + 1];
        gx[x] = static_cast<short>(3 * (ne - nw) + 10 * (east - west) + 3 * (se - sw));
        gy[x] = static_cast<short>(3 * (sw - nw) + 10 * (south - n) + 3 * (se - ne));
    }
}

void laplacianRowScalar(short* out, const unsigned char* s, std::ptrdiff_t w, int from, int to) {
    for (int x = from; x < to; ++x)
        out[x] = static_cast<short>(s[x - w] + s[x - 1] + s[x + 1] + s[x + w] - 4 * s[x]);
}

inline int magnitude(short laplacian) { return std::min(std::abs(static_cast<int>(laplacian)), 255); }

inline float square(int m) { return static_cast<float>(m) * static_cast<float>(m); }

int magnitudeGroupsScalar(const short* lap, int count, float lanes[4], std::int64_t& sum) {
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        for (int j = 0; j < 8; ++j) {
            const int m = magnitude(lap[x + j]);
            sum += m;
            lanes[j % 4] += square(m);
        }
    }
    return x;
}

// Mean and variance from the sums over `count` values.
float statistics(std::int64_t sum, float squares, std::int64_t count, float& mean, float& variance) {
    const float d = static_cast<float>(1.0 / static_cast<double>(count));
    mean = static_cast<float>(sum) * d;
    variance = std::max(squares * d - mean * mean, 0.0f);
    return variance;
}

float notCovered(float& mean, float& variance) {
    mean = 0.0f;
    variance = 0.0f;
    return 0.0f;
}

}  // namespace

namespace kernels {

void scharr(Isa isa, const unsigned char* src, short* gx, short* gy, int width, int height) {
    if (!covered(width, height)) return;
    for (int y = 1; y < height - 3; ++y) {
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(y) * width;
        int x = 1;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
        if (isa != Isa::Portable) x = sse2::scharrRow(gx + offset, gy + offset, src + offset, width, x, width - 3);
#else
        (void)isa;
#endif
        scharrRowScalar(gx + offset, gy + offset, src + offset, width, x, width - 3);
    }
}

void laplacian(Isa isa, const unsigned char* src, short* dst, int width, int height) {
    if (!covered(width, height)) return;
    for (int y = 1; y < height - 3; ++y) {
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(y) * width;
        int x = 1;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
        if (isa != Isa::Portable) x = sse2::laplacianRow(dst + offset, src + offset, width, x, width - 3);
#else
        (void)isa;
#endif
        laplacianRowScalar(dst + offset, src + offset, width, x, width - 3);
    }
}

float laplacianMeanVariance(Isa isa, const unsigned char* src, short* lap, float& mean,
                            float& variance, int width, int height) {
    if (!covered(width, height)) return notCovered(mean, variance);
    laplacian(isa, src, lap, width, height);
    // The sum is kept in 64 bits so that very large textured images cannot wrap it.
    std::int64_t sum = 0;
    float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float rest = 0.0f;
    const int count = width - 4;
    for (int y = 1; y < height - 3; ++y) {
        const short* row = lap + static_cast<std::ptrdiff_t>(y) * width + 1;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
        int x = isa != Isa::Portable ? sse2::magnitudeGroups(row, count, lanes, sum)
                                     : magnitudeGroupsScalar(row, count, lanes, sum);
#else
        int x = magnitudeGroupsScalar(row, count, lanes, sum);
#endif
        for (; x < count; ++x) {
            const int m = magnitude(row[x]);
            sum += m;
            rest += square(m);
        }
    }
    const float squares = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + rest;
    return statistics(sum, squares, std::int64_t{count} * (height - 4), mean, variance);
}

}  // namespace kernels

void scharr(const unsigned char* src, short* gx, short* gy, int width, int height) {
    kernels::scharr(ostrel::kernels::bestIsa(), src, gx, gy, width, height);
}

void scharr_reference(const unsigned char* src, short* gx, short* gy, int width, int height) {
    if (!covered(width, height)) return;
    for (int y = 1; y < height - 3; ++y) {
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(y) * width;
        scharrRowScalar(gx + offset, gy + offset, src + offset, width, 1, width - 3);
    }
}

void laplacian(const unsigned char* src, short* dst, int width, int height) {
    kernels::laplacian(ostrel::kernels::bestIsa(), src, dst, width, height);
}

void laplacian_reference(const unsigned char* src, short* dst, int width, int height) {
    if (!covered(width, height)) return;
    for (int y = 1; y < height - 3; ++y) {
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(y) * width;
        laplacianRowScalar(dst + offset, src + offset, width, 1, width - 3);
    }
}

float laplacian_mean_variance(const unsigned char* src, short* lap, float& mean, float& variance,
                              int width, int height) {
    return kernels::laplacianMeanVariance(ostrel::kernels::bestIsa(), src, lap, mean, variance,
                                          width, height);
}

float laplacian_mean_variance_reference(const unsigned char* src, short* lap, float& mean,
                                        float& variance, int width, int height) {
    if (!covered(width, height)) return notCovered(mean, variance);
    laplacian_reference(src, lap, width, height);
    std::int64_t sum = 0;
    float squares = 0.0f;
    for (int y = 1; y < height - 3; ++y) {
        for (int x = 1; x < width - 3; ++x) {
            const int m = magnitude(lap[static_cast<std::ptrdiff_t>(y) * width + x]);
            sum += m;
            squares += square(m);
        }
    }
    return statistics(sum, squares, std::int64_t{width - 4} * (height - 4), mean, variance);
}

bool scharr_CPU(const GreyLayer& input, ShortLayer& gradientX, ShortLayer& gradientY) {
    scharr(input.ptr(0, 0), gradientX.ptr(0, 0), gradientY.ptr(0, 0), input.width, input.height);
    return true;
}

bool laplacian_CPU(const GreyLayer& input, ShortLayer& output) {
    laplacian(input.ptr(0, 0), output.ptr(0, 0), input.width, input.height);
    return true;
}

bool laplacian_mean_variance_CPU(const GreyLayer& input, ShortLayer* laplacianImage, float& mean,
                                 float& variance) {
    if (laplacianImage != nullptr) {
        laplacian_mean_variance(input.ptr(0, 0), laplacianImage->ptr(0, 0), mean, variance,
                                input.width, input.height);
        return true;
    }
    const bool any = covered(input.width, input.height);
    Buffer<short> scratch(any ? static_cast<std::size_t>(input.width) * static_cast<std::size_t>(input.height) : 0);
    laplacian_mean_variance(input.ptr(0, 0), scratch.data(), mean, variance, input.width, input.height);
    return true;
}

}  // namespace cmp
