#include "vision/compute/ast_segment_test.h"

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

int cornerScore(const Ring& ring, const std::int16_t* offsets, const unsigned char* pixel,
                int threshold) {
    int difference[16];
    for (int k = 0; k < ring.size; ++k) difference[k] = pixel[offsets[k]] - pixel[0];
    // The pixel passes at t exactly when t is below the weakest contrast of its best arc.
    int best = INT_MIN;
    for (int start = 0; start < ring.size; ++start) {
        int weakestBrighter = INT_MAX, weakestDarker = INT_MAX;
        for (int i = 0; i < ring.arc; ++i) {
            const int d = difference[(start + i) % ring.size];
            weakestBrighter = std::min(weakestBrighter, d);
            weakestDarker = std::min(weakestDarker, -d);
        }
        best = std::max({best, weakestBrighter, weakestDarker});
    }
    const int highestPassing = std::min(best - 1, 254);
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
