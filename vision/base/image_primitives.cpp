#include "vision/base/image_primitives.h"

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vision/base/image_primitives_kernels.h"

namespace ostrel {

namespace kernels {

namespace {

inline unsigned char grey(unsigned red, unsigned green, unsigned blue) {
    return static_cast<unsigned char>((4899u * red + 9617u * green + 1868u * blue) >> 14);
}

void subsample2xRow(unsigned char* out, const unsigned char* top, const unsigned char* bottom,
                    int from, int outWidth, bool truncating) {
    for (int x = from; x < outWidth; ++x) {
        const unsigned s00 = top[2 * x], s01 = top[2 * x + 1];
        const unsigned s10 = bottom[2 * x], s11 = bottom[2 * x + 1];
        if (truncating) {
            out[x] = static_cast<unsigned char>((((s00 + s01) >> 1) + ((s10 + s11) >> 1)) >> 1);
        } else {
            out[x] = static_cast<unsigned char>(
                (((s00 + s10 + 1u) >> 1) + ((s01 + s11 + 1u) >> 1) + 1u) >> 1);
        }
    }
}

}  // namespace

bool available(Isa isa) {
#if defined(NORVASO_HAVE_SSE2_KERNELS)
    static const bool haveAvx2 = __builtin_cpu_supports("avx2");
    return isa != Isa::Avx2 || haveAvx2;
#else
    return isa == Isa::Portable;
#endif
}

#if defined(NORVASO_HAVE_SSE2_KERNELS)
namespace avx512 {
bool available() {
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return have;
}
}  // namespace avx512
#endif

Isa bestIsa() {
    static const Isa best = available(Isa::Avx2)   ? Isa::Avx2
                            : available(Isa::Sse2) ? Isa::Sse2
                                                   : Isa::Portable;
    return best;
}

namespace {

// The vector parts of one grey conversion (each returns how many pixels it did).
struct GreyParts {
    int channels;
    int (*avx2)(unsigned char*, const unsigned char*, int);
    int (*sse2)(unsigned char*, const unsigned char*, int);
};

void toGrey(Isa isa, const GreyParts& parts, unsigned char* dst, const unsigned char* src, int n) {
    int i = 0;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
    if (isa == Isa::Avx2) i = parts.avx2(dst, src, n);
    if (isa != Isa::Portable) i += parts.sse2(dst + i, src + parts.channels * i, n - i);
#else
    (void)isa;
#endif
    for (src += parts.channels * i; i < n; ++i, src += parts.channels) dst[i] = grey(src[0], src[1], src[2]);
}

#if defined(NORVASO_HAVE_SSE2_KERNELS)
const GreyParts kRgb{3, avx2::rgbToGrey, sse2::rgbToGrey};
const GreyParts kRgba{4, avx2::rgbaToGrey, sse2::rgbaToGrey};
#else
const GreyParts kRgb{3, nullptr, nullptr};
const GreyParts kRgba{4, nullptr, nullptr};
#endif

}  // namespace

void rgbToGrey(Isa isa, unsigned char* dst, const unsigned char* src, int n) {
    toGrey(isa, kRgb, dst, src, n);
}

void rgbaToGrey(Isa isa, unsigned char* dst, const unsigned char* src, int n) {
    toGrey(isa, kRgba, dst, src, n);
}

void subsample2x(Isa isa, unsigned char* dst, const unsigned char* src, int width, int rows,
                 bool truncating) {
    const int outWidth = width / 2;
    for (int y = 0; y < rows / 2; ++y) {
        const unsigned char* top = src + static_cast<std::ptrdiff_t>(2 * y) * width;
        const unsigned char* bottom = top + width;
        unsigned char* out = dst + static_cast<std::ptrdiff_t>(y) * outWidth;
        int done = 0;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
        if (isa != Isa::Portable) done = sse2::subsample2xRow(out, top, bottom, outWidth, truncating);
#else
        (void)isa;
#endif
        subsample2xRow(out, top, bottom, done, outWidth, truncating);
    }
}

void integral(Isa isa, unsigned int* out, const unsigned char* src, int outWidth, int rows) {
    std::memset(out, 0, sizeof(unsigned int) * static_cast<std::size_t>(outWidth));
    const int sourceWidth = outWidth - 1;
    for (int y = 1; y < rows; ++y) {
        const unsigned char* in = src + static_cast<std::ptrdiff_t>(y - 1) * sourceWidth;
        const unsigned int* above = out + static_cast<std::ptrdiff_t>(y - 1) * outWidth + 1;
        unsigned int* row = out + static_cast<std::ptrdiff_t>(y) * outWidth;
        row[0] = 0;
        ++row;
        unsigned int sum = 0;
        int x = 0;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
        if (isa == Isa::Avx2 && avx512::available()) x = avx512::integralRow(row, above, in, sourceWidth, sum);
        if (isa == Isa::Avx2) x += avx2::integralRow(row + x, above + x, in + x, sourceWidth - x, sum);
        if (isa != Isa::Portable)
            x += sse2::integralRow(row + x, above + x, in + x, sourceWidth - x, sum);
#else
        (void)isa;
#endif
        for (; x < sourceWidth; ++x) {
            sum += in[x];
            row[x] = above[x] + sum;
        }
    }
}

}  // namespace kernels

void ir_rgb2grayscale(unsigned char* dst, const unsigned char* src, int n) {
    if (n > 0) kernels::rgbToGrey(kernels::bestIsa(), dst, src, n);
}

void ir_rgba2grayscale(unsigned char* dst, const unsigned char* src, int n) {
    if (n > 0) kernels::rgbaToGrey(kernels::bestIsa(), dst, src, n);
}

void ir_subsample2x(unsigned char* dst, const unsigned char* src, int width, int size) {
    if (width <= 0 || size <= 0) return;
    const int rows = size / width;
    if (width / 2 == 0 || rows < 2) return;
    const bool fastPath = width % 32 == 0 && rows % 4 == 0;
    kernels::subsample2x(kernels::bestIsa(), dst, src, width, rows, fastPath);
}

void ir_subsample3x(unsigned char* dst, const unsigned char* src, int width, int size) {
    if (width < 3 || size < 9) return;
    ir_subsample3x_neon_intrinsics(dst, src, width, size);
}

void ir_subsample3x_neon_intrinsics(unsigned char* dst, const unsigned char* src, int width,
                                    int size) {
    if (width < 3 || size <= 0) return;
    const int rows = size / width;
    const int outWidth = width / 3;
    const auto h = [](unsigned p, unsigned q) { return (p + q) >> 1; };
    // Only complete 3 x 3 blocks: rows / 3 output rows of width / 3 pixels.
    for (int y = 0; y < rows / 3; ++y) {
        const unsigned char* upper = src + static_cast<std::ptrdiff_t>(3 * y) * width;
        const unsigned char* lower = upper + width;
        unsigned char* out = dst + static_cast<std::ptrdiff_t>(y) * outWidth;
        for (int x = 0; x < outWidth; ++x) {
            const unsigned a = upper[3 * x], b = upper[3 * x + 1];
            const unsigned c = lower[3 * x], d = lower[3 * x + 1];
            out[x] = static_cast<unsigned char>(h(h(h(a, h(a, d)), b), c));
        }
    }
}

void ir_integrateImageOCV(unsigned int* out, const unsigned char* src, int outWidth, int outSize) {
    if (outSize <= 0) return;
    if (outWidth < 2) {
        std::memset(out, 0, sizeof(unsigned int) * static_cast<std::size_t>(outSize));
        return;
    }
    const int rows = outSize / outWidth;
    if (rows >= 1) kernels::integral(kernels::bestIsa(), out, src, outWidth, rows);
}

bool ir_getMinMaxValues(const double* values, int count, int width, double& minValue,
                        double& maxValue, int& minX, int& minY, int& maxX, int& maxY) {
    double smallest = DBL_MAX, largest = DBL_MIN;
    int minIndex = 0, maxIndex = 0;
    for (int i = 0; i < count; ++i) {
        const double value = values[i];
        if (value == -1.0) continue;
        if (value < smallest) {
            smallest = value;
            minIndex = i;
        }
        if (value > largest) {
            largest = value;
            maxIndex = i;
        }
    }
    const auto position = [width](int index, int& x, int& y) {
        if (width <= 0) {
            x = index;
            y = 0;
        } else {
            x = index % width;
            y = index / width;
        }
    };
    minValue = smallest;
    maxValue = largest;
    position(minIndex, minX, minY);
    position(maxIndex, maxX, maxY);
    return smallest < DBL_MAX && largest > DBL_MIN;
}

void ir_equalizeHistogram(const unsigned char* src, unsigned char* dst, int n) {
    if (n <= 0) return;
    // Four interleaved histograms keep consecutive equal bytes from serialising on one counter.
    std::uint32_t partial[4][256] = {};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        ++partial[0][src[i]];
        ++partial[1][src[i + 1]];
        ++partial[2][src[i + 2]];
        ++partial[3][src[i + 3]];
    }
    for (; i < n; ++i) ++partial[0][src[i]];
    std::int64_t histogram[256];
    for (int v = 0; v < 256; ++v)
        histogram[v] = std::int64_t{partial[0][v]} + partial[1][v] + partial[2][v] + partial[3][v];

    unsigned char table[256];
    table[0] = 0;
    const std::int64_t nonZero = n - histogram[0];
    std::int64_t cumulative = 0;
    for (int v = 1; v < 256; ++v) {
        cumulative += histogram[v];
        table[v] = nonZero == 0 ? 0 : static_cast<unsigned char>((255 * cumulative) / nonZero);
    }
    for (i = 0; i < n; ++i) dst[i] = table[src[i]];
}

void ir_floodFill(int x, int y, const Layer<unsigned char>& source, Layer<unsigned char>& mask) {
    const int width = source.width < mask.width ? source.width : mask.width;
    const int height = source.height < mask.height ? source.height : mask.height;
    const auto fillable = [&](int px, int py) {
        return px >= 0 && py >= 0 && px < width && py < height && *source.ptr(px, py) == 255 &&
               *mask.ptr(px, py) != 0;
    };
    if (!fillable(x, y)) return;
    struct Point {
        int x, y;
    };
    std::vector<Point> stack;
    *mask.ptr(x, y) = 0;
    stack.push_back({x, y});
    while (!stack.empty()) {
        const Point p = stack.back();
        stack.pop_back();
        for (const Point next : {Point{p.x - 1, p.y}, Point{p.x + 1, p.y}, Point{p.x, p.y - 1},
                                 Point{p.x, p.y + 1}}) {
            if (!fillable(next.x, next.y)) continue;
            *mask.ptr(next.x, next.y) = 0;
            stack.push_back(next);
        }
    }
}

}  // namespace ostrel
