// The portable edge kernels and the choice of path.
#include "vision/objecttracking/edge_kernels.h"

#include <algorithm>
#include <cmath>

namespace ostrel::kernels {

namespace {

constexpr int kMinimumSize = 9;  // a 4-pixel border on both sides and one pixel
constexpr int kBorder = 4;

bool vectorPath(Isa isa) {
#if defined(NORVASO_HAVE_SSE2_KERNELS)
    return isa != Isa::Portable;
#else
    (void)isa;
    return false;
#endif
}

float dot(const float* nx, const float* ny, std::ptrdiff_t a, std::ptrdiff_t b) { return nx[a] * nx[b] + ny[a] * ny[b]; }

}  // namespace

void edgeGradients(Isa isa, const short* gx, const short* gy, int count, float threshold,
                   std::int32_t* squared, float* magnitude, float* normalX, float* normalY) {
#if defined(NORVASO_HAVE_SSE2_KERNELS)
    if (vectorPath(isa)) {
        sse2::edgeGradients(gx, gy, count, threshold, squared, magnitude, normalX, normalY);
        return;
    }
#else
    (void)isa;
#endif
    for (int i = 0; i < count; ++i) {
        const int x = gx[i], y = gy[i];
        // Unsigned sums wrap the one case that leaves 32 bits (both -32768) as the vector
        // multiply-add does.
        const auto s = static_cast<std::int32_t>(static_cast<std::uint32_t>(x * x) + static_cast<std::uint32_t>(y * y));
        squared[i] = s;
        const float fs = static_cast<float>(s);
        if (fs > threshold) {
            const float r = 1.0f / std::sqrt(fs);
            magnitude[i] = fs * r;
            normalX[i] = static_cast<float>(x) * r;
            normalY[i] = static_cast<float>(y) * r;
        } else {
            magnitude[i] = 0.0f;
            normalX[i] = 0.0f;
            normalY[i] = 0.0f;
        }
    }
}

void suppressEdgeRow(Isa isa, const std::int32_t* squared, const float* normalX, const float* normalY,
                     std::ptrdiff_t stride, int count, std::int32_t threshold, float* magnitude) {
#if defined(NORVASO_HAVE_SSE2_KERNELS)
    if (vectorPath(isa)) {
        sse2::suppressEdgeRow(squared, normalX, normalY, stride, count, threshold, magnitude);
        return;
    }
#else
    (void)isa;
#endif
    const std::ptrdiff_t s = stride;
    for (int i = 0; i < count; ++i) {
        const float nx = normalX[i], ny = normalY[i];
        // Offsets of the neighbours across and along the edge.
        std::ptrdiff_t across1, across2, along1, along2;
        if (std::fabs(nx) >= kEdgeAxisCosine) {
            across1 = -1, across2 = 1, along1 = -s, along2 = s;
        } else if (std::fabs(ny) >= kEdgeAxisCosine) {
            across1 = -s, across2 = s, along1 = -1, along2 = 1;
        } else if ((nx < 0.0f) != (ny < 0.0f)) {
            across1 = -s + 1, across2 = s - 1, along1 = -s - 1, along2 = s + 1;
        } else {
            across1 = -s - 1, across2 = s + 1, along1 = -s + 1, along2 = s - 1;
        }
        const std::int32_t* S = squared + i;
        const bool peak = S[across1] < S[0] && S[across2] < S[0];
        const bool strongAlong = S[along1] > threshold && S[along2] > threshold;
        const bool agreeing = dot(normalX + i, normalY + i, 0, along1) >= kEdgeAgreementCosine &&
                              dot(normalX + i, normalY + i, 0, along2) >= kEdgeAgreementCosine;
        if (!(peak && strongAlong && agreeing)) magnitude[i] = 0.0f;
    }
}

void prepareEdgeLevel(Isa isa, const short* gx, const short* gy, int width, int height, std::ptrdiff_t stride,
                      float threshold, std::int32_t* squared, float* magnitude, float* normalX, float* normalY) {
    if (width < kMinimumSize || height < kMinimumSize) return;
    const int count = 4 * ((width - 2 * kBorder + 3) / 4);
    for (int y = kBorder; y < height - kBorder; ++y) {
        const std::ptrdiff_t at = y * stride + kBorder;
        edgeGradients(isa, gx + at, gy + at, count, threshold, squared + at, magnitude + at, normalX + at,
                      normalY + at);
    }
}

void suppressEdgeLevel(Isa isa, const std::int32_t* squared, const float* normalX, const float* normalY,
                       int width, int height, std::ptrdiff_t stride, std::int32_t threshold, float* magnitude) {
    const auto clearRow = [&](int y, int from, int to) {
        std::fill(magnitude + y * stride + from, magnitude + y * stride + to, 0.0f);
    };
    if (width < kMinimumSize || height < kMinimumSize) {
        for (int y = 0; y < height; ++y) clearRow(y, 0, width);
        return;
    }
    const int count = width > 12 ? 4 * ((width - 12 + 3) / 4) : 0;
    int lastRow = kBorder + 1;
    for (int y0 = kBorder;; y0 += 2) {
        for (int y = y0; y < y0 + 2 && count > 0; ++y) {
            const std::ptrdiff_t at = y * stride + kBorder;
            suppressEdgeRow(isa, squared + at, normalX + at, normalY + at, stride, count, threshold, magnitude + at);
        }
        lastRow = y0 + 1;
        if (y0 + 2 >= height - kBorder) break;
    }
    for (int y = 0; y < height; ++y) {
        if (y < kBorder || y > lastRow) {
            clearRow(y, 0, width);
        } else {
            clearRow(y, 0, kBorder);
            clearRow(y, kBorder + count, width);
        }
    }
}

}  // namespace ostrel::kernels
