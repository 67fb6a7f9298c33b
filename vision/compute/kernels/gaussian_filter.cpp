#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vision/base/layer.h"
#include "vision/compute/engine/scratch_buffer.h"
#include "vision/compute/kernels/filter_kernels.h"
#include "vision/compute/kernels/filter_kernels_paths.h"

namespace cmp {

namespace {

// Rows and columns of the blur's output, and the columns of the float image they read.
struct BlurArea {
    int firstRow = 0, endRow = 0;
    int firstColumn = 0, endColumn = 0;
    int firstFloat = 0, endFloat = 0;

    bool empty() const { return firstRow >= endRow || firstColumn >= endColumn; }
};

std::int64_t floorDiv4(std::int64_t value) { return value >= 0 ? value / 4 : -((3 - value) / 4); }

// Margins in 64 bits, so that extreme values neither overflow nor wrap into the image.
BlurArea blurArea(int width, int height, std::int64_t skipLeft, std::int64_t skipRight,
                  std::int64_t skipTop, std::int64_t skipBottom) {
    const std::int64_t left = std::max<std::int64_t>(skipLeft - 5, 0) / 4;
    const std::int64_t right = std::max<std::int64_t>(skipRight - 5, 0) / 4;
    const std::int64_t firstRow = std::max<std::int64_t>(skipTop, 2);
    const std::int64_t endRow = height - std::max<std::int64_t>(skipBottom - 4, 0) - 2;
    const std::int64_t firstColumn = 4 * left + 2;
    const std::int64_t endColumn = 4 * (floorDiv4(std::int64_t{width} - 4) - right) + 2;
    BlurArea area;
    if (firstRow >= endRow || firstColumn >= endColumn) return area;
    area.firstRow = static_cast<int>(firstRow);
    area.endRow = static_cast<int>(endRow);
    area.firstColumn = static_cast<int>(firstColumn);
    area.endColumn = static_cast<int>(endColumn);
    area.firstFloat = area.firstColumn - 2;
    area.endFloat = area.endColumn + 2;
    return area;
}

// ((((0 + w2 a) + w1 b) + w0 c) + w1 d) + w2 e, each product rounded to float, no fused steps.
inline float taps(float a, float b, float c, float d, float e) {
    float sum = kernels::kGaussian2 * a;
    sum += kernels::kGaussian1 * b;
    sum += kernels::kGaussian0 * c;
    sum += kernels::kGaussian1 * d;
    sum += kernels::kGaussian2 * e;
    return sum;
}

inline unsigned char truncatedByte(float value) {
    return static_cast<unsigned char>(std::min(static_cast<int>(value), 255));
}

inline float verticalTaps(const unsigned char* centre, std::ptrdiff_t width) {
    return taps(centre[-2 * width], centre[-width], centre[0], centre[width], centre[2 * width]);
}

}  // namespace

namespace kernels {

void gaussian(Isa isa, const unsigned char* src, unsigned char* dst, int width, int height,
              int skipLeft, int skipRight, int skipTop, int skipBottom) {
    (void)isa;  // only the vector builds choose
    const BlurArea area = blurArea(width, height, skipLeft, skipRight, skipTop, skipBottom);
    if (area.empty()) return;
    // The horizontal taps of a row read only that row of the float image, so a few float rows
    // in turn suffice and each pass over a row stays in the cache. Rows go two at a time where
    // the vector path can share the source rows of both. A destination row is written once the
    // vertical taps two rows further down have read its source row for the last time, so the
    // source may be the destination.
    Buffer<float> rows(4 * static_cast<std::size_t>(width));
    const auto floatRow = [&](int y) { return rows.data() + static_cast<std::ptrdiff_t>((y - area.firstRow) % 4) * width; };
    const auto vertical = [&](int y, int from) {
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(y) * width;
        float* out = floatRow(y);
        int x = from;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
        if (isa != Isa::Portable) x = sse2::gaussianColumns(out, src + offset, width, x, area.endFloat);
#endif
        for (; x < area.endFloat; ++x) out[x] = verticalTaps(src + offset + x, width);
    };
    const auto horizontal = [&](int y) {
        unsigned char* out = dst + static_cast<std::ptrdiff_t>(y) * width;
        const float* in = floatRow(y);
        int x = area.firstColumn;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
        if (isa == Isa::Avx2) x = avx2::gaussianRow(out, in, x, area.endColumn);
        if (isa != Isa::Portable) x = sse2::gaussianRow(out, in, x, area.endColumn);
#endif
        for (; x < area.endColumn; ++x)
            out[x] = truncatedByte(taps(in[x - 2], in[x - 1], in[x], in[x + 1], in[x + 2]));
    };
    int written = area.firstRow;
    for (int y = area.firstRow; y < area.endRow;) {
        const int count = y + 1 < area.endRow ? 2 : 1;
        int from = area.firstFloat;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
        if (isa == Isa::Avx2 && count == 2)
            from = avx2::gaussianColumnPairs(floatRow(y), floatRow(y + 1), src + static_cast<std::ptrdiff_t>(y) * width,
                                             width, from, area.endFloat);
#endif
        for (int i = 0; i < count; ++i) vertical(y + i, from);
        y += count;
        for (; written < y - 2; ++written) horizontal(written);
    }
    for (; written < area.endRow; ++written) horizontal(written);
}

}  // namespace kernels

void gaussian(const unsigned char* src, unsigned char* dst, int width, int height, int skipLeft,
              int skipRight, int skipTop, int skipBottom) {
    kernels::gaussian(ostrel::kernels::bestIsa(), src, dst, width, height, skipLeft, skipRight,
                      skipTop, skipBottom);
}

void gaussian_reference(const unsigned char* src, unsigned char* dst, int width, int height,
                        int skipLeft, int skipRight, int skipTop, int skipBottom) {
    BlurArea area = blurArea(width, height, skipLeft, skipRight, skipTop, skipBottom);
    area.endRow = static_cast<int>(std::min<std::int64_t>(
        area.endRow, std::int64_t{height} - std::max<std::int64_t>(skipBottom, 2)));
    if (area.empty()) return;
    // Each output straight from the definition: five vertical sums, then their horizontal sum.
    // Working on the destination itself needs the source kept aside.
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    Buffer<unsigned char> copy(src == dst ? pixels : 0);
    if (src == dst) src = static_cast<const unsigned char*>(std::memcpy(copy.data(), src, pixels));
    for (int y = area.firstRow; y < area.endRow; ++y) {
        for (int x = area.firstColumn; x < area.endColumn; ++x) {
            const unsigned char* centre = src + static_cast<std::ptrdiff_t>(y) * width + x;
            float vertical[5];
            for (int i = 0; i < 5; ++i) vertical[i] = verticalTaps(centre + i - 2, width);
            dst[static_cast<std::ptrdiff_t>(y) * width + x] =
                truncatedByte(taps(vertical[0], vertical[1], vertical[2], vertical[3], vertical[4]));
        }
    }
}

bool gaussian_CPU(const GreyLayer& input, GreyLayer& output, int skipLeft, int skipRight,
                  int skipTop, int skipBottom) {
    gaussian(input.ptr(0, 0), output.ptr(0, 0), input.width, input.height, skipLeft, skipRight,
             skipTop, skipBottom);
    return true;
}

}  // namespace cmp
