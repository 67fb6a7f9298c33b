#include "vision/compute/kernels/colour_conversion.h"

#include <algorithm>
#include <cstddef>

#include "vision/compute/kernels/colour_conversion_paths.h"

namespace cmp {

namespace {

template <typename Real>
inline unsigned char channel(Real value) {
    return static_cast<unsigned char>(static_cast<int>(std::min(std::max(value, Real(0)), Real(255))));
}

// Single precision, as the vector forms: products rounded to float, sums in the given order.
inline void pixel(unsigned char* out, int luma, int cb, int cr) {
    const float y = static_cast<float>(luma);
    const float u = static_cast<float>(cb - 128), v = static_cast<float>(cr - 128);
    out[0] = channel(y + kernels::kRedFromV * v);
    out[1] = channel((y - kernels::kGreenFromV * v) - kernels::kGreenFromU * u);
    out[2] = channel(y + kernels::kBlueFromU * u);
}

// Pixels with a chroma sample of their own in their row: all of an even width, all but the last
// of an odd one, whose cell has no sample in a row of `width` bytes; that last pixel takes the
// row's last sample, the one of the pixel before it.
inline int convertedWidth(int width) { return width & ~1; }
inline bool takesTheLastSample(int width) { return width > 1 && (width & 1) != 0; }

}  // namespace

namespace kernels {

void yuvToRgb(Isa isa, unsigned char* rgb, const unsigned char* luma, const unsigned char* cb,
              const unsigned char* cr, int chromaStride, int width, int height) {
    const int count = convertedWidth(width);
    if (count <= 0 || height <= 0) return;
    for (int y = 0; y < height; ++y) {
        unsigned char* out = rgb + static_cast<std::ptrdiff_t>(y) * width * 3;
        const unsigned char* lumaRow = luma + static_cast<std::ptrdiff_t>(y) * width;
        const std::ptrdiff_t chromaRow = static_cast<std::ptrdiff_t>(y >> 1) * chromaStride;
        const unsigned char* cbRow = cb + chromaRow;
        const unsigned char* crRow = cr + chromaRow;
        int x = 0;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
        if (isa == Isa::Avx2) x = avx2::yuvRow(out, lumaRow, cbRow, crRow, count);
        if (isa != Isa::Portable) x += sse2::yuvRow(out + 3 * x, lumaRow + x, cbRow + x, crRow + x, count - x);
#else
        (void)isa;
#endif
        for (; x < count; ++x) pixel(out + 3 * x, lumaRow[x], cbRow[x & ~1], crRow[x & ~1]);
        if (takesTheLastSample(width)) pixel(out + 3 * count, lumaRow[count], cbRow[count - 2], crRow[count - 2]);
    }
}

}  // namespace kernels

void yuv_nv21_to_rgb(unsigned char* rgb, const unsigned char* luma, const unsigned char* chroma,
                     int width, int height) {
    // A pair's Cb and Cr are the even and odd bytes of a chroma row of `width` bytes.
    kernels::yuvToRgb(ostrel::kernels::bestIsa(), rgb, luma, chroma, chroma + 1, width, width, height);
}

void yuv_420_to_rgb(unsigned char* rgb, const unsigned char* luma, const unsigned char* cb,
                    const unsigned char* cr, int width, int height) {
    kernels::yuvToRgb(ostrel::kernels::bestIsa(), rgb, luma, cb, cr, width & ~1, width, height);
}

void yuv_nv21_to_rgb_reference(unsigned char* rgb, const unsigned char* luma,
                               const unsigned char* chroma, int width, int height) {
    const auto product = [](double constant, int value) { return static_cast<float>(constant * value); };
    const int last = takesTheLastSample(width) ? width : convertedWidth(width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < last; ++x) {
            const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(y) * width + x;
            const int cell = std::min(x, convertedWidth(width) - 1) >> 1;
            const unsigned char* pair = chroma + static_cast<std::ptrdiff_t>(y >> 1) * width + 2 * cell;
            const float l = luma[i];
            const int u = pair[0] - 128, v = pair[1] - 128;
            rgb[3 * i] = channel(l + product(1.370705, v));
            rgb[3 * i + 1] = channel((l - product(0.698001, v)) - product(0.337633, u));
            rgb[3 * i + 2] = channel(l + product(1.732446, u));
        }
    }
}

void yuv_420_to_rgb_reference(unsigned char* rgb, const unsigned char* luma,
                              const unsigned char* cb, const unsigned char* cr, int width,
                              int height) {
    const int last = takesTheLastSample(width) ? width : convertedWidth(width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < last; ++x) {
            const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(y) * width + x;
            const int column = std::min(x, convertedWidth(width) - 1) & ~1;
            const std::ptrdiff_t sample = static_cast<std::ptrdiff_t>(y >> 1) * (width & ~1) + column;
            const double l = luma[i], u = cb[sample] - 128.0, v = cr[sample] - 128.0;
            rgb[3 * i] = channel(l + 1.370705 * v);
            rgb[3 * i + 1] = channel(l - 0.698001 * v - 0.337633 * u);
            rgb[3 * i + 2] = channel(l + 1.732446 * u);
        }
    }
}

bool yuv_nv21_to_rgb_CPU(unsigned char* rgb, const unsigned char* luma, const unsigned char* chroma,
                         int width, int height) {
    yuv_nv21_to_rgb(rgb, luma, chroma, width, height);
    return true;
}

bool yuv_420_to_rgb_CPU(unsigned char* rgb, const unsigned char* luma, const unsigned char* cb,
                        const unsigned char* cr, int width, int height) {
    yuv_420_to_rgb(rgb, luma, cb, cr, width, height);
    return true;
}

}  // namespace cmp
