#include "vision/compute/features/brisk/ast_segment_test.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace ast {

// Positions listed from k = 0 (x to the right, y downward).
const Ring kRing5_8 = {8, 5, 1, {-1, -1, 0, 1, 1, 1, 0, -1}, {0, -1, -1, -1, 0, 1, 1, 1}};
const Ring kRing7_12d = {
    12, 7, 3, {-3, -2, -1, 0, 1, 2, 3, 2, 1, 0, -1, -2}, {0, -1, -2, -3, -2, -1, 0, 1, 2, 3, 2, 1}};
const Ring kRing7_12s = {
    12, 7, 2, {-2, -2, -1, 0, 1, 2, 2, 2, 1, 0, -1, -2}, {0, -1, -2, -2, -2, -1, 0, 1, 2, 2, 2, 1}};
const Ring kRing9_16 = {16,
                        9,
                        3,
                        {-3, -3, -2, -1, 0, 1, 2, 3, 3, 3, 2, 1, 0, -1, -2, -3},
                        {0, -1, -2, -3, -3, -3, -2, -1, 0, 1, 2, 3, 3, 3, 2, 1}};

int maxWidth(const Ring& ring) {
    int widest = INT_MAX;
    for (int k = 0; k < ring.size; ++k) {
        const int dy = std::abs(ring.dy[k]);
        if (dy != 0) widest = std::min(widest, (SHRT_MAX - std::abs(ring.dx[k])) / dy);
    }
    return widest;
}

void ringOffsets(const Ring& ring, int width, std::int16_t* offsets) {
    for (int k = 0; k < ring.size; ++k)
        offsets[k] = static_cast<std::int16_t>(ring.dx[k] + ring.dy[k] * width);
}

namespace {

// Whether `mask` (bit k for ring position k) holds `arc` consecutive set bits on a ring of
// `size` positions.
bool hasArc(std::uint32_t mask, int size, int arc) {
    const std::uint32_t doubled = mask | (mask << size);
    std::uint32_t run = doubled;
    for (int i = 1; i < arc; ++i) run &= doubled >> i;
    return run != 0;
}

// Thresholds beyond these bounds behave like the bounds, and keep the sums small.
int boundedThreshold(int threshold) {
    return std::clamp(threshold, -256, 255);
}

}  // namespace

bool passes(const Ring& ring, const std::int16_t* offsets, const unsigned char* pixel,
            int threshold) {
    const int t = boundedThreshold(threshold);
    const int centre = pixel[0];
    const int brighterThan = centre + t, darkerThan = centre - t;
    std::uint32_t brighter = 0, darker = 0;
    for (int k = 0; k < ring.size; ++k) {
        const int value = pixel[offsets[k]];
        brighter |= static_cast<std::uint32_t>(value > brighterThan) << k;
        darker |= static_cast<std::uint32_t>(value < darkerThan) << k;
    }
    return hasArc(brighter, ring.size, ring.arc) || hasArc(darker, ring.size, ring.arc);
}

namespace {

// Of the pixel's arcs of A ring positions, the best one's weakest contrast: the pixel passes
// at t exactly when t is below it. Window minima and maxima come from windows of doubling
// length over the ring written out twice, so no position is read more than a few times.
template <int N, int A>
int bestArcContrast(const std::int16_t* offsets, const unsigned char* pixel) {
    static_assert(A >= 4 && A < 16 && A <= N);
    constexpr int L = A >= 8 ? 8 : 4;  // the largest power of two not above A
    int d[2 * N];
    const int centre = pixel[0];
    for (int k = 0; k < N; ++k) d[k] = d[k + N] = pixel[offsets[k]] - centre;
    int lo[2 * N], hi[2 * N];  // over windows of 2, then 4, then 8 positions
    for (int j = 0; j + 1 < 2 * N; ++j) {
        lo[j] = std::min(d[j], d[j + 1]);
        hi[j] = std::max(d[j], d[j + 1]);
    }
    for (int width = 2; width < L; width *= 2)
        for (int j = 0; j + 2 * width <= 2 * N; ++j) {
            lo[j] = std::min(lo[j], lo[j + width]);
            hi[j] = std::max(hi[j], hi[j + width]);
        }
    int best = INT_MIN;
    for (int j = 0; j < N; ++j) {
        const int weakestBrighter = std::min(lo[j], lo[j + A - L]);
        const int weakestDarker = -std::max(hi[j], hi[j + A - L]);
        best = std::max({best, weakestBrighter, weakestDarker});
    }
    return best;
}

}  // namespace

int bestArcContrast(const Ring& ring, const std::int16_t* offsets, const unsigned char* pixel) {
    switch (ring.size) {
        case 8:
            return bestArcContrast<8, 5>(offsets, pixel);
        case 12:
            return bestArcContrast<12, 7>(offsets, pixel);
        default:
            return bestArcContrast<16, 9>(offsets, pixel);
    }
}

int cornerScore(const Ring& ring, const std::int16_t* offsets, const unsigned char* pixel,
                int threshold) {
    const int highestPassing = std::min(bestArcContrast(ring, offsets, pixel) - 1, 254);
    return highestPassing > threshold ? highestPassing : threshold;
}

int scanRow(Isa isa, const Ring& ring, const std::int16_t* offsets, const unsigned char* row,
            int x0, int x1, int threshold, int* found) {
    const int t = boundedThreshold(threshold);
    if (t >= 255 || x1 < x0) return 0;  // nothing exceeds 255 or falls below 0
    int count = 0;
    int x = x0;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
    if (isa != Isa::Portable && t >= -1)
        x = sse2::scanRow(ring, offsets, row, x0, x1, t, found, count);
#else
    (void)isa;
#endif
    for (; x <= x1; ++x)
        if (passes(ring, offsets, row + x, t)) found[count++] = x;
    return count;
}

}  // namespace ast
